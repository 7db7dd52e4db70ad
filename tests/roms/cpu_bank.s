; Banking with TAM/TMA on a card of four banks. Results at RES:
;  +0 byte at $4000 with bank 1 mapped     +1 with bank 3 (TAM #$0C: page 2 only)
;  +2 MPR3 after that (unchanged, 0)       +3 TMA #$04: MPR2 (3)
;  +4 bank 4, the zero bank: 0             +5 bank 5 mirrors bank 0: its first byte
;  +6 card byte after STA (unchanged)      +7 card byte after INC (changed in the image)
;  +8 RAM mapped at $6000: byte written there, read from zero page
;  +9 TMA #$00 leaves A alone ($77)        +10 bank 1 byte read again after remapping
        .include "cpu_test.inc"

        .segment "BANK1"
        .byte $B1, $00
        .segment "BANK2"
        .byte $B2, $00
        .segment "BANK3"
        .byte $B3, $00

        .segment "CODE"
reset:  cpu_test_start
        lda #1
        tam #$04            ; page 2 ($4000) = bank 1
        lda $4000
        sta RES+0
        lda #3
        tam #$0C            ; lowest bit: page 2 only
        lda $4000
        sta RES+1
        tma #$08
        sta RES+2
        tma #$04
        sta RES+3
        lda #4
        tam #$04
        lda $4000
        sta RES+4
        lda #5
        tam #$04
        lda $4000
        sta RES+5
        lda #1
        tam #$04
        lda #$99
        sta $4001           ; dropped: card bank
        lda $4001
        sta RES+6
        inc $4001           ; read-modify-write reaches the card image
        lda $4001
        sta RES+7
        lda #$F8
        tam #$08            ; page 3 ($6000) = RAM
        lda #$5C
        sta $6040
        lda $40             ; the same byte through zero page
        sta RES+8
        lda #$77
        tma #$00
        sta RES+9
        lda #2
        tam #$04
        lda #1
        tam #$04
        lda $4000
        sta RES+10
        cpu_test_done

irq:    rti

        .segment "VECTORS"
        .word irq, irq, irq, irq, reset
