; VRAM-to-VRAM transfers: the map names tiles $102/$103, which only the transfers fill:
;   1. tile $100 -> tile $102, both forwards;
;   2. tile $101 -> tile $103 with the source running backwards (word i from word 15 - i);
;   3. map row 0 -> map row 1 with the destination running backwards (row 1 mirrored).
; The status after the transfers is stored at RAM $2200, a second read at $2201.
        .include "video.inc"

        .segment "BSS"
status: .res 2

        .segment "CODE"
reset:  video_start
        jsr cube_palette
        lda #2
        sta tile_lo
        jsr test_map
        vreg 15, $0000          ; DCR: both forwards
        vreg 16, $1000
        vreg 17, $1020
        vreg 18, 15             ; LENR: 16 words; the high byte starts the copy
        vreg 15, $0004          ; source backwards
        vreg 16, $101F
        vreg 17, $1030
        vreg 18, 15
        vreg 15, $0008          ; destination backwards
        vreg 16, $0000
        vreg 17, $003F
        vreg 18, 31
        lda a:VDC_SEL
        sta status
        lda a:VDC_SEL
        sta status + 1
        vreg 5, $0080
loop:   bra loop
irq:    rti

        .segment "VECTORS"
        .word irq, irq, irq, irq, reset
