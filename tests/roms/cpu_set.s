; SET forms, decimal arithmetic and the status byte. Results at RES:
;  +0 SET ORA #$0F on ($10) = $F0: $FF    +1 A after it (unchanged $01)
;  +2 SET AND abs: $3C                     +3 SET EOR (zp),Y: $F0
;  +4 SET ADC zp in decimal mode, $19 + $01: $20
;  +5 SET SBC subtracts from A: $04       +6 P pushed by SET PHP (bit 5 set)
;  +7 P pushed by PHP after it (bit 5 clear)
;  +8/+9 decimal sum of 1..20 ($0210 as BCD: $10, $02)
;  +10 decimal SBC $10 - $01: $09         +11 SET ADC zp,X binary overflow: $80
;  +12 swaps: SAX/SAY/SXY chain result    +13 TST #$01,zp of $C0: P bits N V Z
        .include "cpu_test.inc"

T       = $10               ; the SET target byte (X = T)
M       = $20

        .segment "RODATA"
mask:   .byte $3C

        .segment "CODE"
reset:  cpu_test_start
        ldx #T
        lda #$F0
        sta T
        lda #$01
        set
        ora #$0F
        sta RES+1
        lda T
        sta RES+0

        lda #$FF
        sta T
        set
        and mask
        lda T
        sta RES+2

        lda #<mask
        sta M
        lda #>mask
        sta M+1
        ldy #0
        lda #$CC
        sta T
        set
        eor (M),y           ; $CC ^ $3C
        lda T
        sta RES+3

        sed
        clc
        lda #$19
        sta T
        lda #$01
        sta M
        set
        adc M
        cld
        lda T
        sta RES+4

        sec
        lda #$05
        set
        sbc #$01
        sta RES+5

        set
        php
        pla
        sta RES+6
        php
        pla
        sta RES+7

        ; decimal sum of 1..20
        sed
        stz RES+8
        stz RES+9
        lda #$01
        sta M               ; the BCD counter
sum:    clc
        lda RES+8
        adc M
        sta RES+8
        lda RES+9
        adc #0
        sta RES+9
        clc
        lda M
        adc #$01
        sta M
        cmp #$21
        bne sum
        sec
        lda #$10
        sbc #$01
        sta RES+10
        cld

        lda #$70
        sta T
        lda #$10
        sta M+1             ; ADC zp,X reads M+1 - T + X... with X = T
        clv
        clc
        set
        adc M+1-T,x
        lda T
        sta RES+11

        lda #1
        ldx #2
        ldy #3
        sax                 ; A=2 X=1
        say                 ; A=3 Y=2
        sxy                 ; X=2 Y=1
        stx RES+12          ; 2
        tya
        asl a
        asl a
        asl a
        asl a
        ora RES+12
        sta RES+12          ; $12
        ldx #T

        lda #$C0
        sta M
        tst #$01, M
        php
        pla
        and #$C2
        sta RES+13          ; N V Z
        cpu_test_done

irq:    rti

        .segment "VECTORS"
        .word irq, irq, irq, irq, reset
