; Benchmark scene: the test map over the whole screen and 64 sprites of 32 x 32 spread
; over it (8 columns x 8 rows, each sprite over background it may hide behind), all drawn
; every frame. The CPU idles.
        .include "video.inc"

SATB     = $7F00
PATTERNS = $4000

        .segment "CODE"
reset:  video_start
        jsr cube_palette
        jsr test_map
        vreg 0, PATTERNS
        st0 #2
        tia cells, VDC_LO, 8 * 128
        vreg 0, SATB
        st0 #2
        tia sat, VDC_LO, 64 * 8
        vreg 19, SATB
        vreg 5, $00C0
loop:   bra loop
irq:    rti

        .segment "RODATA"
cells:  sprite_cells
sat:
        .repeat 64, n
        .word 65 + 28 * (n / 8), 32 + 30 * (n .mod 8), PATTERNS / 32, $1100 | ((n & 1) * $80) | (n & 15)
        .endrepeat

        .segment "VECTORS"
        .word irq, irq, irq, irq, reset
