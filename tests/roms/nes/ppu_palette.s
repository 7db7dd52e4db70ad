; Palettes as C-library programs upload them, and through the $3F20-$3FFF mirrors.
;
; Upload: the address is set to $3F00 once; the backdrop and palette 0's three colours
; are written, then for each further palette one PPUDATA read steps over its entry 0 (a
; mirror of the backdrop) and its three colours are written. The first read after the
; address therefore comes after writes, and must step like any other.
; Mirrors: sprite palettes 6 and 7 are rewritten through $3F39 and $3FFD, the backdrop
; through $3F70 (folding onto $3F00 like $3F10), entries 4 and $14 through $3F44 and
; $3F94. The 32 bytes are then read back through $3F20-$3F3F into RES.
;
; Picture: tile column c shows tile c AND 3 (0 clear, 1-3 solid colour 1-3) in palette
; (y / 32) AND 3; sprite n (n = 0-11) is tile 1 + n MOD 3 in palette n / 3 at x = 16 +
; 20 n, y = 208-215.
        .include "nes.inc"
        ines_header 1, 0, 0, 0

        .segment "CODE"
reset:  nes_start
        ppu_addr $0010                  ; tiles 1-3
        ldx #0
@tile:  lda tiles,x
        sta PPUDATA
        inx
        cpx #48
        bne @tile

        ppu_addr $2000                  ; name table: tile = column AND 3
        ldy #4                          ; 3 x 256 + 192 = 960 bytes
        ldx #0
@nt:    txa
        and #3
        sta PPUDATA
        inx
        cpx #192
        bne :+
        cpy #1
        beq @attr
:       cpx #0
        bne @nt
        dey
        bne @nt
@attr:  ldx #0                          ; attribute row r: palette r AND 3
@at:    txa
        lsr a
        lsr a
        lsr a
        and #3
        tay
        lda attr_byte,y
        sta PPUDATA
        inx
        cpx #64
        bne @at

        ppu_addr $3F00                  ; the library's upload
        lda palette
        sta PPUDATA
        ldx #0
@pal:   lda palette+1,x
        sta PPUDATA
        lda palette+2,x
        sta PPUDATA
        lda palette+3,x
        sta PPUDATA
        txa
        clc
        adc #4
        tax
        cpx #32
        beq @mirror
        lda PPUDATA                     ; step over the next entry 0
        jmp @pal

@mirror: ppu_addr $3F39                 ; $3F19-$3F1B
        ldx #0
:       lda mirror_colours,x
        sta PPUDATA
        inx
        cpx #3
        bne :-
        ppu_addr $3FFD                  ; $3F1D-$3F1F, the end of the range
:       lda mirror_colours,x
        sta PPUDATA
        inx
        cpx #6
        bne :-
        ppu_addr $3F70                  ; folds onto the backdrop
        lda #$2A
        sta PPUDATA
        ppu_addr $3F44                  ; entry 4, not the backdrop
        lda #$2B
        sta PPUDATA
        ppu_addr $3F94                  ; entry $14, not the backdrop
        lda #$2C
        sta PPUDATA

        ppu_addr $3F20                  ; read back through the first mirror
        lda PPUDATA
        ldx #0
:       lda PPUDATA
        sta RES,x
        inx
        cpx #32
        bne :-

        ldx #0                          ; sprites
:       lda sprites,x
        sta $0200,x
        inx
        cpx #48
        bne :-
        lda #$F8                        ; the others below the picture
:       sta $0200,x
        inx
        bne :-
        lda #OAM_PAGE
        sta OAMDMA
        nes_show $00, $18

tiles:  .res 8, $FF                     ; tile 1: colour 1
        .res 8, $00
        .res 8, $00                     ; tile 2: colour 2
        .res 8, $FF
        .res 16, $FF                    ; tile 3: colour 3
attr_byte: .byte $00, $55, $AA, $FF
; as the library keeps it: every entry 0 holds the backdrop, but only the first is written
palette: .byte $21, $01, $02, $03,  $21, $04, $05, $06,  $21, $07, $08, $0A,  $21, $0C, $10, $11
         .byte $21, $12, $13, $14,  $21, $15, $16, $17,  $21, $18, $19, $1A,  $21, $1B, $1C, $20
mirror_colours: .byte $22, $23, $24, $25, $26, $27
sprites:
        .repeat 12, N
        .byte 207, 1 + N .mod 3, N / 3, 16 + 20 * N
        .endrepeat

        nes_vectors reset
