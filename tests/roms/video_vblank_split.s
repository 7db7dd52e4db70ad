; A split screen armed in the vertical blank: the vertical-blank handler sets RCR = $13F,
; past the last displayed row (frame row 303), and BXR = 99, which no row should show. The
; raster interrupt at that count comes later in the same blank and sets the first window
; (BXR = 5, BYR = 0) and RCR = $40 + 100; the one after line 163 sets the second window
; (BXR = 13, BYR = 40). The status that the first raster interrupt reads is kept at $2200.
        .include "video.inc"

        .zeropage
phase:  .res 1                  ; 0: the next raster interrupt sets the first window

        .segment "CODE"
reset:  video_start
        jsr cube_palette
        jsr test_map
        stz phase
        vreg 6, $13F            ; RCR
        vreg 5, $008C           ; background, raster and vertical-blank interrupts
        cli
loop:   bra loop

irq1:   pha
        lda a:VDC_SEL           ; status; the read clears it
        bit #$04
        beq @vbl
        ldx phase
        bne @second
        sta a:$2200
        vreg 7, 5
        vreg 8, 0
        vreg 6, $40 + 100
        inc phase
        bra @vbl
@second:
        vreg 7, 13
        vreg 8, 40
@vbl:   bit #$20
        beq @done
        vreg 7, 99
        vreg 8, 0
        vreg 6, $13F
        stz phase
@done:  pla
        rti
irq:    rti

        .segment "VECTORS"
        .word irq, irq1, irq, irq, reset
