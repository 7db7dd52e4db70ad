; The smallest program: writes a marker into RAM and loops. Vectors: IRQ2/BRK, IRQ1,
; TIMER, NMI, RESET at $FFF6-$FFFF.
        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #$5A
        sta $00
loop:   bra loop
irq:    rti

        .segment "VECTORS"
        .word irq, irq, irq, irq, reset
