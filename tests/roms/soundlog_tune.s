; A tune for the sound log: four tone channels whose pitches and waveforms keep changing
; many times a frame, with no noise, so a recording replays to the same samples.
; PSG at $0800-$080F of the hardware page (MPR0 = $FF after reset): R0 channel select,
; R2/R3 frequency, R4 on/volume, R5 balance, R6 waveform data.
PSG_SEL  = $0800
PSG_MAIN = $0801
PSG_FLO  = $0802
PSG_FHI  = $0803
PSG_CTRL = $0804
PSG_BAL  = $0805
PSG_WAVE = $0806

        .zeropage
step:   .res 1

        .segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        stz step
        lda #$FF
        sta PSG_MAIN
        ldx #3
chan:   stx PSG_SEL             ; channels 3 down to 0: a saw of its own slope each
        lda #$DF                ; on, volume 31
        sta PSG_CTRL
        lda balance,x
        sta PSG_BAL
        cla
        ldy #32
wave:   sta PSG_WAVE
        clc
        adc slope,x
        and #$1F
        dey
        bne wave
        dex
        bpl chan

loop:   inc step
        ldx #3
tone:   stx PSG_SEL
        lda step
        clc
        adc offset,x
        sta PSG_FLO
        lda #1
        sta PSG_FHI
        dex
        bpl tone
        lda #2                  ; one sample of channel 2's waveform per step
        sta PSG_SEL
        lda step
        and #$1F
        sta PSG_WAVE
        ldx #5                  ; about 7000 cycles between steps
delay:  cly
inner:  dey
        bne inner
        dex
        bne delay
        bra loop

irq:    rti

        .segment "RODATA"
balance: .byte $FF, $F8, $8F, $AA
slope:   .byte 1, 2, 3, 5
offset:  .byte $00, $40, $80, $C0

        .segment "VECTORS"
        .word irq, irq, irq, irq, reset
