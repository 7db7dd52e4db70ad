; What a GAMEBOY program sees of the CPU's clocks, flags and interrupts, kept in work RAM:
;   $C000       F as XOR A / RRCA / PUSH AF leaves it (0: RRCA clears Z; the C compiler
;               pushes two zero bytes this way)
;   $C001       the deepest nesting of interrupt handlers (1: entry turns interrupts off;
;               the VBlank handler asks for a timer interrupt and waits 8 slices)
;   $C002-$C003 turns of the main loop (INC DE / JR, 20 clocks) in the last whole frame
;   $C004       DIV's steps over that frame (274 or 275 at 16384 Hz: 18 or 19)
;   $C005       TIMA's steps over that frame at TAC 4 (4096 Hz: 68 or 69)
;   $C006       VBlank entries
; High RAM: $FF90 the nesting now, $FF91 and $FF92 DIV and TIMA at the last VBlank.
;
; Header: $0100 the entry; $0147-$0149 stay 0 (no bank controller, two 16 KB banks, no RAM).
        .area   CODE (ABS)

        .org    0x0040
        jp      vblank
        .org    0x0050
        jp      timer

        .org    0x0100
        nop
        jp      start
        .org    0x0147
        .db     0, 0, 0

        .org    0x0150
start:  di
        ld      sp,#0xDFFE
        xor     a
        rrca
        push    af
        pop     bc
        ld      a,c
        ld      (0xC000),a
        xor     a
        ld      (0xC001),a
        ld      (0xC006),a
        ldh     (0x90),a
        ldh     (0x91),a
        ldh     (0x92),a
        ldh     (0x05),a        ; TIMA
        ldh     (0x06),a        ; TMA
        ld      a,#0x04
        ldh     (0x07),a        ; TAC: on, 4096 Hz
        ld      a,#0x05
        ldh     (0xFF),a        ; IE: VBlank and timer
        ldh     (0x04),a        ; DIV cleared
        ld      de,#0
        ei
loop:   inc     de
        jr      loop

vblank: push    af
        push    bc
        push    hl
        call    enter
        ld      a,e
        ld      (0xC002),a
        ld      a,d
        ld      (0xC003),a
        ld      de,#0
        ld      hl,#0xFF91
        ldh     a,(0x04)        ; DIV
        ld      b,a
        sub     a,(hl)
        ld      (0xC004),a
        ld      (hl),b
        inc     l
        ldh     a,(0x05)        ; TIMA
        ld      b,a
        sub     a,(hl)
        ld      (0xC005),a
        ld      (hl),b
        ld      hl,#0xC006
        inc     (hl)
        ld      a,#0x04
        ldh     (0x0F),a        ; IF: a timer request
        ld      b,#20           ; 20 x 16 clocks: past several slice ends
1$:     dec     b
        jr      nz,1$
        ld      hl,#0xFF90
        dec     (hl)
        pop     hl
        pop     bc
        pop     af
        reti

timer:  push    af
        push    hl
        call    enter
        ld      hl,#0xFF90
        dec     (hl)
        pop     hl
        pop     af
        reti

; one level deeper; the deepest kept at $C001
enter:  ldh     a,(0x90)
        inc     a
        ldh     (0x90),a
        ld      hl,#0xC001
        cp      (hl)
        ret     c
        ld      (hl),a
        ret
