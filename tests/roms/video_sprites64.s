; 64 sprites on one row: sprite n (16 x 16, cell 1, palette n mod 13) at screen column
; 4 (63 - n) and row 100, so each lower-numbered sprite covers all but the leftmost four
; columns of the one before it. Background off.
        .include "video.inc"

SATB     = $7F00
PATTERNS = $4000

        .segment "CODE"
reset:  video_start
        jsr cube_palette
        vreg 0, PATTERNS
        st0 #2
        tia cells, VDC_LO, 8 * 128
        vreg 0, SATB
        st0 #2
        tia sat, VDC_LO, 64 * 8
        vreg 19, SATB
        vreg 5, $0040           ; sprites on
loop:   bra loop
irq:    rti

        .segment "RODATA"
cells:  sprite_cells
sat:
        .repeat 64, n
        .word 166, 32 + 4 * (63 - n), (PATTERNS + 64) / 32, n .mod 13
        .endrepeat

        .segment "VECTORS"
        .word irq, irq, irq, irq, reset
