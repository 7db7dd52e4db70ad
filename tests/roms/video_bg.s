; Background: the test map (tiles in eight palettes) scrolled by BXR = 3 and BYR = $1FE,
; and the colour ports: entries 0..31 read back into RAM $2200, then writes across the end
; of the table ($1FE, $1FF, wrapping to entry 0) read back into RAM $2240.
        .include "video.inc"

        .segment "BSS"
readback: .res 70

        .segment "CODE"
reset:  video_start
        jsr cube_palette
        jsr test_map
        vreg 7, 3
        vreg 8, $01FE
        stz VCE_ALO
        stz VCE_AHI
        clx
@rd:    lda VCE_DLO
        sta readback,x
        inx
        lda VCE_DHI             ; the high-byte read steps the address
        sta readback,x
        inx
        cpx #64
        bne @rd
        jsr wrap_address
        clx
@wr:    lda wrap,x
        sta VCE_DLO
        inx
        lda wrap,x
        sta VCE_DHI
        inx
        cpx #6
        bne @wr
        jsr wrap_address
        ldx #64
@rd2:   lda VCE_DLO
        sta readback,x
        inx
        lda VCE_DHI
        sta readback,x
        inx
        cpx #70
        bne @rd2
        vreg 5, $0080           ; background on
loop:   bra loop

wrap_address:
        lda #$FE
        sta VCE_ALO
        lda #$01
        sta VCE_AHI
        rts

irq:    rti

        .segment "RODATA"
; $1FE = $1FF (high byte $FF: only bit 0 is kept), $1FF = $0DB, entry 0 = 0 again
wrap:   .byte $FF, $FF, $DB, $00, $00, $FE

        .segment "VECTORS"
        .word irq, irq, irq, irq, reset
