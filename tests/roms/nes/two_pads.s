; Both pads, strobed once through $4016 and read sixteen times each: $4016 gives the
; first pad's A B SELECT START UP DOWN LEFT RIGHT and then 1s, $4017 the second pad's.
; Each frame from the NMI, the bits of the reads (bit 0) go to RES + 0..15 (first pad)
; and RES + 16..31 (second pad); the frame count to RES + 32.
        .include "nes.inc"
        ines_header 1, 0, 0, 0

        .segment "CODE"
reset:  nes_start
        lda #$80
        sta PPUCTRL                     ; NMI on
        lda #$A5
        sta DONE
:       jmp :-

nmi:    pha
        txa
        pha
        lda #1
        sta $4016
        lda #0
        sta $4016
        ldx #0
:       lda $4016
        and #1
        sta RES,x
        lda $4017
        and #1
        sta RES + 16,x
        inx
        cpx #16
        bne :-
        inc RES + 32
        pla
        tax
        pla
        rti

        .segment "VECTORS"
        .word nmi, reset, nmi
