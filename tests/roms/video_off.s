; Layers switched off: the test map and one sprite (cell 1, palette 6, priority, screen
; 100, 50), colour entry 0 = $03A (screen index 87). The vertical-blank handler counts
; frames: after the 6th only sprites stay on, after the 10th both layers are off.
        .include "video.inc"

SATB     = $7F00
PATTERNS = $4000

        .zeropage
frames: .res 1

        .segment "CODE"
reset:  video_start
        stz frames
        jsr cube_palette
        stz VCE_ALO
        stz VCE_AHI
        lda #$3A
        sta VCE_DLO
        stz VCE_DHI
        jsr test_map
        vreg 0, PATTERNS
        st0 #2
        tia cells, VDC_LO, 8 * 128
        vreg 0, SATB
        vreg 2, 65 + 50 + 1
        vreg 2, 32 + 100
        vreg 2, (PATTERNS + 64) / 32
        vreg 2, $0086
        vreg 19, SATB
        vreg 5, $00C8           ; background, sprites, vertical-blank interrupt
        cli
loop:   bra loop

irq1:   pha
        lda a:VDC_SEL
        inc frames
        lda frames
        cmp #6
        bne @ten
        vreg 5, $0048           ; sprites only
@ten:   cmp #10
        bne @done
        vreg 5, $0008           ; nothing
@done:  pla
        rti
irq:    rti

        .segment "RODATA"
cells:  sprite_cells

        .segment "VECTORS"
        .word irq, irq1, irq, irq, reset
