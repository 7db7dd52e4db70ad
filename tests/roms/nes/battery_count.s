; Counts frames in battery RAM: each vertical blank's NMI adds one to the 16-bit count at
; $6000 (low byte first), from whatever the battery file held. The battery file tests read
; it back to see which frame's RAM reached the file.
        .include "nes.inc"
        ines_header 1, 0, 0, 2          ; flags 6 bit 1: battery RAM at $6000-$7FFF

        .segment "CODE"
reset:  nes_start
        lda #$80                        ; NMI at each vertical blank
        sta PPUCTRL
:       jmp :-

nmi:    inc $6000
        bne :+
        inc $6001
:       rti

        .segment "VECTORS"
        .word nmi, reset, nmi
