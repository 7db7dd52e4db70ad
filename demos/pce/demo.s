; triemu demo: a 32 KB HuCard. A night sky with a big tiled title scrolls over hills
; (64 x 32 map, wider than the screen), under a status bar that stays put thanks to a
; raster split. 40 sprites of four sizes move about, one of them steered with the pad,
; and the timer interrupt plays a tune on three tone channels and the noise channel.
;
; Screen: 256 x 224. VRAM words: $0000 map, $1200 font (tile $100 + ASCII),
; $1800 background tiles, $4000 sprite cells, $7F00 sprite attribute table.

        .include "pce_hw.inc"
        .include "demo_data.inc"

BAR_BYR     = 226               ; bar: map rows 28-31 (lines 224-255), shown from line 228
SPLIT_RCR   = 64 + 28           ; the playfield starts 28 lines down
BAR_MAP     = 30 * 64           ; map word of row 30, the counters row
SAT_VRAM    = $7F00
TIMER_RELOAD = 57               ; (57 + 1) x 1024 cycles: about 120 ticks a second
TICKS_PER_STEP = 12

PLAYER_SPEED = 2
PLAYER_XMIN = 32                ; attribute-table units: X 32 and Y 64 are the top left
PLAYER_XMAX = 32 + 256 - 32
PLAYER_YMIN = SPLIT_RCR + 32    ; keeps the orbiting sprites off the bar
PLAYER_YMAX = 64 + 224 - 32

; `pad` bits, 1 = pressed: 0 I, 1 II, 2 SELECT, 3 RUN, 4 up, 5 right, 6 down, 7 left

XFLIP_H     = $08               ; attribute high byte: bit 11 X flip, bit 15 Y flip
YFLIP_H     = $80

        .segment "ZEROPAGE"
vsync:      .res 1              ; set by the vblank interrupt
frame:      .res 2
vdc_stat:   .res 1
pad:        .res 1
scroll_x:   .res 2              ; playfield BXR
pf_byr:     .res 2              ; playfield BYR, written at the split
ptr:        .res 2
tmp:        .res 2
tick:       .res 1              ; music: ticks left in this step
step:       .res 1              ; music: step 0-63
vol:        .res 6              ; per channel volume 0-31
decay:      .res 6              ; per channel volume drop per tick

        .segment "BSS"
satbuf:     .res 512            ; sprite attribute table, 64 x 4 words, uploaded in vblank
obj_kind:   .res N_OBJECTS
obj_xl:     .res N_OBJECTS
obj_xh:     .res N_OBJECTS
obj_yl:     .res N_OBJECTS
obj_yh:     .res N_OBJECTS
obj_dx:     .res N_OBJECTS      ; orbiters: angular speed
obj_dy:     .res N_OBJECTS      ; orbiters: angle
obj_al:     .res N_OBJECTS      ; attribute word, flips change at run time
obj_ah:     .res N_OBJECTS
; "BnCh" 13 37 C0 DE, written byte by byte at start-up so that it is only ever whole in
; the machine's RAM, then a 32-bit frame count bumped in every vertical blank: a timing
; tool outside the emulator finds the counter by the signature.
bench_sig:  .res 8
bench_frames: .res 4

        .segment "CODE"
reset:  sei
        csh                     ; 7.16 MHz
        cld
        ldx #$FF
        txs
        lda #$FF                ; MPR0: hardware page at $0000
        tam #$01
        lda #$F8                ; MPR1: RAM at $2000
        tam #$02
        lda #1                  ; MPR4-6: card banks 1-3 at $8000-$DFFF
        tam #$10
        lda #2
        tam #$20
        lda #3
        tam #$40
        lda #$07                ; no interrupts until everything is set up
        sta IRQ_DISABLE
        stz IRQ_STATUS
        stz TIMER_CTL
        stz $2000
        tii $2000, $2001, $1FFF
        lda #'B'
        sta bench_sig+0
        lda #'n'
        sta bench_sig+1
        lda #'C'
        sta bench_sig+2
        lda #'h'
        sta bench_sig+3
        lda #$13
        sta bench_sig+4
        lda #$37
        sta bench_sig+5
        lda #$C0
        sta bench_sig+6
        lda #$DE
        sta bench_sig+7

        jsr video_init
        jsr objects_init
        jsr build_sat
        vram_copy SAT_VRAM, satbuf, 512
        jsr psg_init

        lda #TIMER_RELOAD
        sta TIMER_CNT
        lda #1
        sta TIMER_CTL
        vdc_set VDC_RCR, SPLIT_RCR
        vdc_set VDC_SATB, SAT_VRAM
        vdc_set VDC_CR, $00CC   ; background, sprites, vblank and raster interrupts
        lda #$01                ; IRQ1 and timer on, IRQ2 off
        sta IRQ_DISABLE
        cli

main:   lda vsync
        beq main
        stz vsync
        jsr read_pad
        jsr scroll
        jsr move_objects
        jsr build_sat
        bra main

video_init:
        vdc_set VDC_CR, $0000   ; display off while VRAM is filled
        vdc_set VDC_MWR, $0010  ; 64 x 32 tile map
        vdc_set VDC_HSR, $0202
        vdc_set VDC_HDR, $041F  ; 32 tiles: 256 pixels
        vdc_set VDC_VPR, $1702
        vdc_set VDC_VDW, $00DF  ; 224 lines
        vdc_set VDC_VCR, $000B
        vdc_set VDC_DCR, $0010
        vdc_set VDC_BXR, 0
        vdc_set VDC_BYR, BAR_BYR
        stz VCE_CTRL
        vram_copy $0000, bg_map, bg_map_end - bg_map
        vram_copy $1200, font_tiles, font_tiles_end - font_tiles
        vram_copy $1800, bg_tiles, bg_tiles_end - bg_tiles
        vram_copy $4000, sprite_cells, sprite_cells_end - sprite_cells
        stz VCE_ADDR_L
        stz VCE_ADDR_H
        tia colours, VCE_DATA_L, colours_end - colours
        rts

psg_init:
        lda #$FF
        sta PSG_MAIN
        stz PSG_LFO_F
        stz PSG_LFO_C
        ldx #5
@off:   stx PSG_SEL
        stz PSG_CTRL
        stz PSG_BAL
        stz PSG_NOISE
        lda env_decay,x
        sta decay,x
        stz vol,x
        dex
        bpl @off
        cly                     ; waveforms of channels 0-2
@wave:  sty PSG_SEL
        lda #$40                ; DDA on then off with the channel off: wave index 0
        sta PSG_CTRL
        stz PSG_CTRL
        tya
        asl a
        asl a
        asl a
        asl a
        asl a
        tax
        lda #32
        sta tmp
@samp:  lda waves,x
        sta PSG_WAVE
        inx
        dec tmp
        bne @samp
        iny
        cpy #3
        bne @wave
        ldx #5
@bal:   stx PSG_SEL
        lda balance,x
        sta PSG_BAL
        dex
        bpl @bal
        lda #1
        sta tick
        rts

objects_init:
        ldx #N_OBJECTS - 1
@copy:  lda obj_init_kind,x
        sta obj_kind,x
        lda obj_init_xl,x
        sta obj_xl,x
        lda obj_init_xh,x
        sta obj_xh,x
        lda obj_init_yl,x
        sta obj_yl,x
        lda obj_init_yh,x
        sta obj_yh,x
        lda obj_init_dx,x
        sta obj_dx,x
        lda obj_init_dy,x
        sta obj_dy,x
        lda obj_attr_l,x
        sta obj_al,x
        lda obj_attr_h,x
        sta obj_ah,x
        dex
        bpl @copy
        rts

; Pad: SEL = 1 gives up, right, down, left; SEL = 0 gives I, II, SELECT, RUN.
read_pad:
        lda #$01
        sta PAD_PORT
        lda #$03                ; CLR pulse: a multitap goes back to pad 1
        sta PAD_PORT
        lda #$01
        sta PAD_PORT
        pha
        pla
        nop
        nop
        lda PAD_PORT
        asl a
        asl a
        asl a
        asl a
        sta tmp
        stz PAD_PORT
        pha
        pla
        nop
        nop
        lda PAD_PORT
        and #$0F
        ora tmp
        eor #$FF
        sta pad
        rts

; Scroll one pixel a frame across the 512-pixel map; the playfield bobs up and down.
scroll:
        inc scroll_x
        bne :+
        inc scroll_x+1
:       lda scroll_x+1
        and #$01
        sta scroll_x+1
        lda frame
        tax
        lda sine,x              ; -40..40, quartered
        cmp #$80
        ror a
        cmp #$80
        ror a
        clc
        adc #12 - 1             ; first playfield line 2..22; BYR is one less
        sta pf_byr
        stz pf_byr+1
        rts

; ---- moving objects ------------------------------------------------------------------
; obj_[lo,hi] += sign-extended obj_d (object X); clobbers A, Y
.macro add_delta lo, hi, d
        .local pos
        ldy #0
        lda d,x
        bpl pos
        dey
pos:    clc
        adc lo,x
        sta lo,x
        tya
        adc hi,x
        sta hi,x
.endmacro

; Move by the delta and turn back at [min, min + range - 1]
.macro bounce lo, hi, d, min, range
        .local inside, outside
        add_delta lo, hi, d
        lda lo,x
        sec
        sbc #<(min)
        tay
        lda hi,x
        sbc #>(min)
        bne outside
        cpy #range
        bcc inside
outside:
        lda d,x
        eor #$FF
        inc a
        sta d,x
        add_delta lo, hi, d
inside:
.endmacro

; Move by the delta and wrap around within [low, high]
.macro wrap lo, hi, d, low, high
        .local up, ok
        add_delta lo, hi, d
        lda d,x
        bmi up
        lda lo,x                ; moving on: past high starts again at low
        cmp #<(high + 1)
        lda hi,x
        sbc #>(high + 1)
        bcc ok
        lda #<(low)
        sta lo,x
        lda #>(low)
        sta hi,x
        bra ok
up:     lda lo,x                ; moving back: below low (signed) starts at high
        cmp #<(low)
        lda hi,x
        sbc #>(low)
        bvc :+
        eor #$80
:       bpl ok
        lda #<(high)
        sta lo,x
        lda #>(high)
        sta hi,x
ok:
.endmacro

move_objects:
        clx
@loop:  lda obj_kind,x
        bne :+
        jsr move_player
        bra @next
:       cmp #K_BOUNCE
        bne :+
        jsr move_bounce
        bra @next
:       cmp #K_RISE
        bne :+
        jsr move_rise
        bra @next
:       cmp #K_SWIM
        bne :+
        jsr move_swim
        bra @next
:       jsr move_orbit
@next:  inx
        cpx #N_OBJECTS
        bne @loop
        rts

move_bounce:                    ; 16 x 16, anywhere below the status bar
        bounce obj_xl, obj_xh, obj_dx, 32, 256 - 16 + 1
        bounce obj_yl, obj_yh, obj_dy, SPLIT_RCR, 64 + 224 - 16 - SPLIT_RCR + 1
        rts

move_rise:                      ; 16 x 32, leaves one edge and comes back at the other
        wrap obj_yl, obj_yh, obj_dy, 32, 290
        rts

move_swim:                      ; 32 x 16
        wrap obj_xl, obj_xh, obj_dx, 0, 288
        rts

; Circle the player at radius 40; the flips follow the quarter of the circle.
move_orbit:
        lda obj_dy,x
        clc
        adc obj_dx,x
        sta obj_dy,x
        tay
        lda sine,y
        jsr @centre_y
        tya
        clc
        adc #64
        tay
        lda sine,y
        jsr @centre_x
        lda obj_dy,x
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        tay
        lda obj_attr_h,x
        ora quarter_flips,y
        sta obj_ah,x
        rts
@centre_y:                      ; obj y = player y + 8 + signed A
        stz tmp+1
        ora #0
        bpl :+
        dec tmp+1
:       clc
        adc #8
        bcc :+
        inc tmp+1
:       clc
        adc obj_yl
        sta obj_yl,x
        lda tmp+1
        adc obj_yh
        sta obj_yh,x
        rts
@centre_x:
        stz tmp+1
        ora #0
        bpl :+
        dec tmp+1
:       clc
        adc #8
        bcc :+
        inc tmp+1
:       clc
        adc obj_xl
        sta obj_xl,x
        lda tmp+1
        adc obj_xh
        sta obj_xh,x
        rts

; The pad moves object 0; it faces the way it last went, and button I turns it over.
move_player:
        bbr7 pad, @noleft
        lda #<(-PLAYER_SPEED)
        sta obj_dx
        lda obj_ah
        ora #XFLIP_H
        sta obj_ah
        jsr player_step_x
@noleft:
        bbr5 pad, @noright
        lda #PLAYER_SPEED
        sta obj_dx
        lda obj_ah
        and #<(~XFLIP_H)
        sta obj_ah
        jsr player_step_x
@noright:
        bbr4 pad, @noup
        lda #<(-PLAYER_SPEED)
        sta obj_dy
        jsr player_step_y
@noup:  bbr6 pad, @nodown
        lda #PLAYER_SPEED
        sta obj_dy
        jsr player_step_y
@nodown:
        lda obj_ah
        and #<(~YFLIP_H)
        bbr0 pad, :+
        ora #YFLIP_H
:       sta obj_ah
        rts
player_step_x:
        bounce obj_xl, obj_xh, obj_dx, PLAYER_XMIN, PLAYER_XMAX - PLAYER_XMIN + 1
        rts
player_step_y:
        bounce obj_yl, obj_yh, obj_dy, PLAYER_YMIN, PLAYER_YMAX - PLAYER_YMIN + 1
        rts

; satbuf entry n = Y, X, pattern, attributes of object n
build_sat:
        lda #<satbuf
        sta ptr
        lda #>satbuf
        sta ptr+1
        clx
@obj:   cly
        lda obj_yl,x
        sta (ptr),y
        iny
        lda obj_yh,x
        sta (ptr),y
        iny
        lda obj_xl,x
        sta (ptr),y
        iny
        lda obj_xh,x
        sta (ptr),y
        iny
        lda obj_pat_l,x
        sta (ptr),y
        iny
        lda obj_pat_h,x
        sta (ptr),y
        iny
        lda obj_al,x
        sta (ptr),y
        iny
        lda obj_ah,x
        sta (ptr),y
        lda ptr
        clc
        adc #8
        sta ptr
        bcc :+
        inc ptr+1
:       inx
        cpx #N_OBJECTS
        bne @obj
        rts

; ---- interrupts ----------------------------------------------------------------------
; IRQ1: the VDC. At the raster split the playfield scroll goes in; in the vertical
; blank the bar's scroll, the sprite table and the bar's counters.
vdc_irq:
        pha
        phx
        phy
        lda a:VDC_STATUS
        sta vdc_stat
        bbr2 vdc_stat, @norcr
        vdc_set_var VDC_BXR, scroll_x
        vdc_set_var VDC_BYR, pf_byr
@norcr: bbr5 vdc_stat, @done
        vdc_set VDC_BXR, 0
        vdc_set VDC_BYR, BAR_BYR
        vram_copy SAT_VRAM, satbuf, 512
        vdc_set VDC_MAWR, BAR_MAP + FRAME_COL
        st0 #VDC_VWR
        lda frame+1
        jsr put_hex
        lda frame
        jsr put_hex
        vdc_set VDC_MAWR, BAR_MAP + PAD_COL
        st0 #VDC_VWR
        lda pad
        jsr put_hex
        inc frame
        bne :+
        inc frame+1
:       inc bench_frames
        bne :+
        inc bench_frames+1
        bne :+
        inc bench_frames+2
        bne :+
        inc bench_frames+3
:       lda #1
        sta vsync
@done:  ply
        plx
        pla
        rti

; Two hex digits of A as bar tiles at the VRAM write address
put_hex:
        pha
        lsr a
        lsr a
        lsr a
        lsr a
        jsr @digit
        pla
        and #$0F
@digit: tax
        lda hex_digits,x        ; tile $100 + ASCII: the low byte is the code
        sta a:VDC_DL
        lda #(P_BAR << 4) | (FONT_BASE >> 8)
        sta a:VDC_DH
        rts

; Timer: one music tick. The VDC may interrupt the tune, so the split stays on time.
timer_irq:
        stz IRQ_STATUS
        pha
        phx
        phy
        cli
        jsr music_tick
        ply
        plx
        pla
        rti

other_irq:
        rti

; ---- the tune ------------------------------------------------------------------------
music_tick:
        dec tick
        bne envelope
        lda #TICKS_PER_STEP
        sta tick
        ldy step
        lda song_lead,y
        ldx #0
        jsr note_on
        ldy step
        lda song_bass,y
        ldx #1
        jsr note_on
        ldy step
        lda song_arp,y
        ldx #2
        jsr note_on
        ldy step
        lda song_drums,y
        jsr drum
        lda step
        inc a
        and #63
        sta step
envelope:                       ; volumes fall to each channel's floor
        ldy #3
@next:  ldx env_chan,y
        lda vol,x
        cmp env_floor,x
        beq @write
        bcc @write
        sbc decay,x
        bcc @clamp
        cmp env_floor,x
        bcs @store
@clamp: lda env_floor,x
@store: sta vol,x
@write: stx PSG_SEL
        lda vol,x
        ora #$80
        sta PSG_CTRL
        dey
        bpl @next
        rts

; A = note index (0 hold, 1 silence), X = channel
note_on:
        beq @hold
        stx PSG_SEL
        cmp #1
        beq @off
        tay
        lda period_l,y
        sta PSG_FREQ_L
        lda period_h,y
        sta PSG_FREQ_H
        lda env_peak,x
        sta vol,x
@hold:  rts
@off:   stz vol,x
        rts

; A = 0 nothing, 1 closed hat, 2 snare; on channel 5's noise
drum:   beq @none
        ldx #5
        stx PSG_SEL
        tay
        lda drum_noise - 1,y
        sta PSG_NOISE
        lda drum_peak - 1,y
        sta vol+5
        lda drum_decay - 1,y
        sta decay+5
@none:  rts

        .segment "RODATA"
hex_digits:     .byte "0123456789ABCDEF"
quarter_flips:  .byte 0, XFLIP_H, XFLIP_H | YFLIP_H, YFLIP_H
;                     lead bass arp  -    -    noise
balance:        .byte $FF, $FF, $BF, $00, $00, $EE
env_peak:       .byte 31,  30,  20,  0,   0,   0
env_floor:      .byte 12,  16,  0,   0,   0,   0
env_decay:      .byte 1,   1,   2,   0,   0,   4
env_chan:       .byte 0, 1, 2, 5
;                     hat  snare
drum_noise:     .byte $86, $8C
drum_peak:      .byte 22,  30
drum_decay:     .byte 5,   2

        .segment "VECTORS"
        .word other_irq         ; $FFF6 IRQ2 / BRK
        .word vdc_irq           ; $FFF8 IRQ1
        .word timer_irq         ; $FFFA timer
        .word other_irq         ; $FFFC NMI
        .word reset             ; $FFFE reset
