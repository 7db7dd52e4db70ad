; A mixed instruction load for the CPU benchmark: loads and stores in all the common
; modes, arithmetic, shifts, compares, branches, a subroutine call, the stack and a short
; block transfer, in an endless loop that keeps a 24-bit pass count at $00-$02.
        .segment "ZEROPAGE"
count:  .res 3
ptr:    .res 2
acc:    .res 2

        .segment "BSS"
buf:    .res 256
copy:   .res 16

        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        lda #<buf
        sta ptr
        lda #>buf
        sta ptr+1
pass:   ldy #0
inner:  lda (ptr),y
        clc
        adc #3
        sta (ptr),y
        eor acc
        sta buf,y
        asl a
        rol acc+1
        inc acc
        cmp #$40
        bcc :+
        dec acc+1
:       ldx acc
        lda buf,x
        bit acc+1
        bmi :+
        sbc #1
:       iny
        bne inner
        jsr sub
        tii buf, copy, 16
        inc count
        bne pass
        inc count+1
        bne pass
        inc count+2
        bra pass

sub:    pha
        phx
        lda #$5A
        tsb acc
        plx
        pla
        rts

irq:    rti

        .segment "VECTORS"
        .word irq, irq, irq, irq, reset
