; The timer (reload 2: every 7th slice end) and the VDC's vertical-blank interrupt on
; IRQ1, both counted by their handlers. Results at RES:
;  +0/+1 timer interrupts (16 bits)  +2 IRQ1 interrupts  +3 last VDC status read in IRQ1
;  +4 interrupt disable register read back  +5 timer counter register right after start
;  +6 interrupt status register read in the timer handler (TIMER bit set)
        .include "cpu_test.inc"

        .segment "CODE"
reset:  cpu_test_start
        stz RES+0
        stz RES+1
        stz RES+2
        lda #$01
        sta a:$1402         ; disable IRQ2 only
        lda a:$1402
        sta RES+4
        st0 #5              ; VDC CR: vertical-blank interrupt
        st1 #$02
        st2 #$00
        lda #$82            ; reload 2 (7 bits)
        sta a:$0C00
        lda #$01
        sta a:$0C01         ; start
        lda a:$0C00
        sta RES+5
        cli
        lda #$A5
        sta DONE
wait:   bra wait

timer:  pha
        lda a:$1403
        sta RES+6
        sta a:$1403         ; acknowledge
        inc RES+0
        bne :+
        inc RES+1
:       pla
        rti

vdc:    pha
        lda a:$0000         ; status read acknowledges the VDC
        sta RES+3
        inc RES+2
        pla
        rti

irq2:   rti

        .segment "VECTORS"
        .word irq2, vdc, timer, irq2, reset
