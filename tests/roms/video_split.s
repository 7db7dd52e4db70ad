; Raster split: the test map with BXR = BYR = 0 above the split, RCR = $40 + 100 (after
; line 163), and the raster handler sets BXR = 13 and BYR = 40 for the rows below; the
; vertical-blank handler sets both back to 0 for the next frame.
        .include "video.inc"

        .segment "CODE"
reset:  video_start
        jsr cube_palette
        jsr test_map
        vreg 6, $40 + 100       ; RCR
        vreg 5, $008C           ; background, raster and vertical-blank interrupts
        cli
loop:   bra loop

irq1:   pha
        lda a:VDC_SEL           ; status; the read clears it
        bit #$04
        beq @vbl
        vreg 7, 13
        vreg 8, 40
@vbl:   bit #$20
        beq @done
        vreg 7, 0
        vreg 8, 0
@done:  pla
        rti
irq:    rti

        .segment "VECTORS"
        .word irq, irq1, irq, irq, reset
