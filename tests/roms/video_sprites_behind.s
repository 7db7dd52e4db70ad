; Sprite priority between sprites: over the test map, sprite 0 (cell 1, palette 8) lacks
; priority and lies on sprite 1 (cell 2, palette 9, priority), which it covers wholly, and
; on the left half of sprite 2 (cell 3, palette 10, priority). Sprite 0 wins every pixel of
; its box, so there the background shows wherever it is opaque and sprites 1 and 2 nowhere.
; Sprite 3 (cell 4, palette 11) lacks priority and lies alone at screen column 100, row 80.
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
        tia sat, VDC_LO, 4 * 8
        vreg 19, SATB
        vreg 5, $00C0           ; background and sprites on
loop:   bra loop
irq:    rti

        .segment "RODATA"
cells:  sprite_cells
; Y is frame row + 1 (picture row 0 is frame row 65), X is screen column + 32
sat:    .word 65 + 50 + 1, 32 + 40, (PATTERNS + 64) / 32, $0008
        .word 65 + 50 + 1, 32 + 40, (PATTERNS + 128) / 32, $0089
        .word 65 + 50 + 1, 32 + 48, (PATTERNS + 192) / 32, $008A
        .word 65 + 80 + 1, 32 + 100, (PATTERNS + 256) / 32, $000B

        .segment "VECTORS"
        .word irq, irq, irq, irq, reset
