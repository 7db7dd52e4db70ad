; Counts frames in battery RAM: each time LY reaches 144 (the vertical blank) the 16-bit
; count at $A000 (low byte first) goes up by one, from whatever the battery file held. The
; battery file tests read it back to see which frame's RAM reached the file.
;
; Header: cartridge type 3 (MBC1 with battery), two 16 KB banks, one 8 KB RAM bank.
        .area   CODE (ABS)

        .org    0x0100
        nop
        jp      start
        .org    0x0147
        .db     3, 0, 2

        .org    0x0150
start:  di
        ld      sp,#0xDFFE
        ld      a,#0x0A                 ; RAM on, as a cartridge wants it
        ld      (0x0000),a
frame:  ldh     a,(0x44)                ; wait for line 144
        cp      #144
        jr      nz,frame
        ld      hl,#0xA000
        inc     (hl)
        jr      nz,1$
        inc     hl
        inc     (hl)
1$:     ldh     a,(0x44)                ; and for it to pass
        cp      #144
        jr      z,1$
        jr      frame
