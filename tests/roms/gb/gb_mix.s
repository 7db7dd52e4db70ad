; A mixed instruction load for the CPU benchmark: loads and stores in the common modes
; ((HL+), (HL-), (DE), absolute, high RAM), 8- and 16-bit arithmetic, INC/DEC, CB shifts,
; rotates and bit operations, compares, conditional jumps, a subroutine, the stack and a
; short copy through work RAM, in an endless loop that keeps a 16-bit pass count in high
; RAM at $FF80-$FF81. Nothing waits on I/O. Every byte it reads it has written first, so a
; run from the reset registers takes the same path whatever memory holds.
;
; Header: $0100 the entry; $0147-$0149 stay 0 (no bank controller, two 16 KB banks, no RAM).
        .area   CODE (ABS)

        .org    0x0100
        nop
        jp      start
        .org    0x0147
        .db     0, 0, 0

        .org    0x0150
start:  di
        ld      sp,#0xDFFE
        xor     a
        ldh     (0x80),a
        ldh     (0x81),a

pass:   ; the pass count
        ldh     a,(0x80)
        inc     a
        ldh     (0x80),a
        jr      nz,fill
        ldh     a,(0x81)
        inc     a
        ldh     (0x81),a

fill:   ; 32 bytes of a pattern at $C000 through (HL+)
        ld      hl,#0xC000
        ld      b,#32
        ldh     a,(0x80)
1$:     ld      (hl+),a
        add     a,#7
        dec     b
        jr      nz,1$

        ; copied to $C100 through (DE)
        ld      hl,#0xC000
        ld      de,#0xC100
        ld      c,#32
2$:     ld      a,(hl+)
        ld      (de),a
        inc     de
        dec     c
        jr      nz,2$

        ; summed backwards through (HL-) into BC
        ld      hl,#0xC11F
        ld      bc,#0
        ld      e,#32
3$:     ld      a,(hl-)
        add     a,c
        ld      c,a
        ld      a,b
        adc     a,#0
        ld      b,a
        dec     e
        jr      nz,3$

        ; 16-bit arithmetic on the sum, kept at $C200
        push    hl
        ld      h,b
        ld      l,c
        add     hl,hl
        add     hl,bc
        inc     hl
        ld      a,l
        ld      (0xC200),a
        ld      a,h
        ld      (0xC201),a
        pop     hl

        ; rotates, shifts and bit operations on the pattern and on registers
        ld      hl,#0xC000
        ld      b,#8
4$:     rlc     (hl)
        ld      a,(hl)
        srl     a
        rr      c
        sla     d
        swap    a
        bit     3,a
        jr      z,5$
        set     6,(hl)
        res     1,c
5$:     inc     l
        dec     b
        jr      nz,4$

        ; compares and the ALU against the copy, a call per byte
        ld      hl,#0xC100
        ld      b,#16
6$:     ld      a,(hl+)
        cp      #0x80
        jp      c,7$
        sub     a,#0x40
        and     a,#0x7F
        jp      8$
7$:     or      a,#0x21
        xor     a,c
8$:     ld      c,a
        call    sub
        dec     b
        jr      nz,6$

        ; a word through the stack and the absolute loads
        ld      a,(0xC200)
        ld      e,a
        ld      a,(0xC201)
        ld      d,a
        push    de
        pop     bc
        ld      a,b
        sbc     a,c
        inc     (hl)
        dec     (hl)
        dec     bc
        jp      pass

; a short leaf with its own stack traffic
sub:    push    bc
        ld      a,c
        rla
        ld      b,a
        ld      a,(hl)
        add     a,b
        ld      (hl),a
        pop     bc
        ret     nz
        inc     c
        ret
