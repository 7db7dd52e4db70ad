; Sprites: all six sizes, each with the four flip combinations, without and with
; priority: 48 sprites on a 640-wide screen over the test map. Sprite n sits at screen
; (8 + 40 (n mod 16), 10 + 70 (n / 16)); size n / 8; flips n mod 4 (bit 0 x, bit 1 y);
; priority bit (n / 4) AND 1; palette 6 + n mod 4. Every sprite names pattern 7, which
; the larger sizes round down to the first cell of their layout. Sprites 48..63 have Y 0.
        .include "video.inc"

SATB     = $7F00
PATTERNS = $4000

        .segment "CODE"
reset:  video_start
        vreg 11, $034F          ; HDR: 640 wide
        jsr cube_palette
        jsr test_map
        vreg 0, PATTERNS
        st0 #2
        tia cells, VDC_LO, 8 * 128
        vreg 0, SATB
        st0 #2
        tia sat, VDC_LO, 64 * 8
        vreg 19, SATB
        vreg 5, $00C0           ; background and sprites on
loop:   bra loop
irq:    rti

        .segment "RODATA"
cells:  sprite_cells
sat:
        .repeat 48, n
        .word 76 + 70 * (n / 16)                    ; Y: top frame row 75 + 70 (n / 16)
        .word 40 + 40 * (n .mod 16)                 ; X: frame column 32 + screen column
        .word (PATTERNS + 7 * 64) / 32
        .word ((n / 8 = 1) * $0100) | ((n / 8 = 2) * $1000) | ((n / 8 = 3) * $1100) | ((n / 8 = 4) * $2000) | ((n / 8 = 5) * $3100) | ((n & 1) * $0800) | (((n >> 1) & 1) * $8000) | (((n >> 2) & 1) * $80) | (6 + (n & 3))
        .endrepeat
        .res 16 * 8, 0

        .segment "VECTORS"
        .word irq, irq, irq, irq, reset
