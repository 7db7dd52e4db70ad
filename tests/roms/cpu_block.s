; The five block transfers. Results at RAM $0200 (BSS) and RES:
;  $0200-$020F TII of SRC              $0210-$021F TDD of $0200-$020F
;  $0220 TIN of SRC: last byte ($0F)   $0222-$0223 TIA of SRC: last pair ($0E, $0F)
;  $0230-$0237 TAI from $0200: 00 01 00 01 ...
;  RES+0 card byte after TII into the card (unchanged)
;  RES+1 a TIN of length 0 (64 KB) onto a fixed byte: the byte read last ($3C)
        .include "cpu_test.inc"

        .segment "BSS"
buf1:   .res 16
buf2:   .res 16
d_tin:    .res 2
d_tia:    .res 14
d_tai:    .res 8

        .segment "RODATA"
src:    .byte $00, $01, $02, $03, $04, $05, $06, $07
        .byte $08, $09, $0A, $0B, $0C, $0D, $0E, $0F

        .segment "CODE"
reset:  cpu_test_start
        tii src, buf1, 16
        tdd buf1+15, buf2+15, 16
        tin src, d_tin, 16
        tia src, d_tia, 16
        tai buf1, d_tai, 8
        tii buf1+1, src, 4  ; into the card: dropped
        lda src
        sta RES+0
        ; TIN of length 0: 65536 reads from $2001 on, the last one is $2000 (RAM 0),
        ; which holds $3C; the fixed destination is RES+1. RAM stands in for the
        ; hardware page meanwhile, so the sweep reads no chip registers.
        lda #$3C
        sta $00
        lda #$F8
        tam #$01
        tin $2001, $2000 + RES + 1, 0
        lda #$FF
        tam #$01
        lda #$A5
        sta DONE
:       bra :-

irq:    rti

        .segment "VECTORS"
        .word irq, irq, irq, irq, reset
