; The MBC3 clock as a program sees it, counted in frames of emulated time (60 frames are
; 1.0046 seconds), kept in work RAM:
;   $C000-$C004 the clock latched 150 frames after it was set to day 511, 23:59:58: the day
;               carried over into day 0 at 00:00:00 (seconds, minutes, hours, day low,
;               day high: $00 $00 $00 $00 $80, the carry set)
;   $C005       the seconds 120 frames later without a new latch (still 0)
;   $C006       the same after $01 alone at $6000 (no latch without $00 first: 0)
;   $C007       the same after $00, $01 (2)
;   $C008-$C009 the seconds and day high after 120 frames halted ($02 and $C0)
;   $C00A       RAM bank 3 read back after bank 0 was written ($33)
;   $C00F       $55 when done
; Header: MBC3 with clock, RAM and battery ($10), 32 KB of ROM, 32 KB of RAM.
        .area   CODE (ABS)

        .org    0x0100
        nop
        jp      start
        .org    0x0147
        .db     0x10, 0x00, 0x03

        .org    0x0150
start:  di
        ld      sp,#0xDFFE
        ld      a,#0x0A         ; RAM and clock on
        ld      (0x0000),a
        ld      c,#0x0C         ; halt while setting it
        ld      a,#0x40
        call    set
        ld      c,#0x08
        ld      a,#58
        call    set
        ld      c,#0x09
        ld      a,#59
        call    set
        ld      c,#0x0A
        ld      a,#23
        call    set
        ld      c,#0x0B
        ld      a,#0xFF
        call    set
        ld      c,#0x0C         ; day bit 8, running
        ld      a,#0x41
        call    set
        ld      a,#0x01
        call    set

        ld      b,#150
        call    wait
        call    latch
        ld      hl,#0xC000
        ld      c,#0x08
regs:   ld      a,c
        ld      (0x4000),a
        ld      a,(0xA000)
        ld      (hl+),a
        inc     c
        ld      a,c
        cp      #0x0D
        jr      nz,regs

        ld      b,#120
        call    wait
        ld      a,#0x08
        ld      (0x4000),a
        ld      a,(0xA000)
        ld      (hl+),a         ; $C005
        ld      a,#0x01
        ld      (0x6000),a
        ld      a,(0xA000)
        ld      (hl+),a         ; $C006
        call    latch
        ld      a,#0x08
        ld      (0x4000),a
        ld      a,(0xA000)
        ld      (hl+),a         ; $C007

        ld      c,#0x0C         ; halt, the carry kept
        ld      a,#0xC0
        call    set
        ld      b,#120
        call    wait
        call    latch
        ld      a,#0x08
        ld      (0x4000),a
        ld      a,(0xA000)
        ld      (hl+),a         ; $C008
        ld      a,#0x0C
        ld      (0x4000),a
        ld      a,(0xA000)
        ld      (hl+),a         ; $C009

        ld      a,#3
        ld      (0x4000),a
        ld      a,#0x33
        ld      (0xA000),a
        xor     a
        ld      (0x4000),a
        ld      a,#0x11
        ld      (0xA000),a
        ld      a,#3
        ld      (0x4000),a
        ld      a,(0xA000)
        ld      (hl+),a         ; $C00A
        ld      a,#0x55
        ld      (0xC00F),a
done:   jr      done

; clock register C := A
set:    push    af
        ld      a,c
        ld      (0x4000),a
        pop     af
        ld      (0xA000),a
        ret

latch:  xor     a
        ld      (0x6000),a
        inc     a
        ld      (0x7FFF),a
        ret

; B frames: each one the end of line 143 and the start of 144
wait:   ldh     a,(0x44)
        cp      #144
        jr      nz,wait
wait2:  ldh     a,(0x44)
        cp      #144
        jr      z,wait2
        dec     b
        jr      nz,wait
        ret
