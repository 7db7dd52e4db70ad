; MMC3 banking as the C library's MMC3 template does it, on CHR ROM.
;
; First a palette clear that starts at $3FE1: 31 writes through the palette mirrors, and
; the 32nd wraps onto pattern address $0000, which is ROM and must stay clear. Then the
; CHR registers with bit 7 of the select set (registers 2-5 at $0000-$0FFF, 0-1 at
; $1000-$1FFF): 1 KB pages 0, 5, 9, 14 at $0000, $0400, $0800, $0C00, the 2 KB pairs 2-3
; and 12-13 at $1000 and $1800. Each page's tile 0 is clear; its other tiles show the page
; number as pixels: plane 0 = the number, plane 1 = $FF (colour 2, or 3 where a bit is set).
;
; Results: RES to RES + 3 = the bytes at $8000 after register 6 = 3, at $A000 after
; register 7 = 5, then at $8000 and $C000 with bit 6 of the select set and register 6 = 4
; (each 8 KB bank starts with its number); RES + 4 = the pattern byte at $0000; RES + 5 =
; the byte at $1010 after a write of $77 there (the copy of page 2 stands for ROM).
; Picture: tile 1 + 64 s of half 0 (s = 0-3) at tile row 10, columns 4, 8, 12, 16; the
; same tiles of half 1 as sprites at x = 32, 64, 96, 128, y = 120-127.
        .include "nes.inc"
        ines_header 4, 2, 4, 0

        .repeat 7, B
        .segment .sprintf("BANK%d", B)
        .byte B
        .endrepeat

        .segment "CODE"
.macro  ppu_addr_x                      ; tile 1 + 64 x at row 10, column 4 + 4 x
        bit PPUSTATUS
        lda #$21
        sta PPUADDR
        txa
        asl a
        asl a
        adc #$44
        sta PPUADDR
        txa
        lsr a
        ror a
        ror a
        ora #1
        sta PPUDATA
.endmacro

reset:  nes_start
        ppu_addr $3FE1
        lda #$0F
        ldx #32
:       sta PPUDATA
        dex
        bne :-

        ldx #0                          ; CHR registers
:       lda chr_select,x
        sta $8000
        lda chr_pages,x
        sta $8001
        inx
        cpx #6
        bne :-
        ppu_peek $0000, RES + 4
        ppu_addr $1010
        lda #$77
        sta PPUDATA
        ppu_peek $1010, RES + 5

        lda #$06                        ; PRG registers
        sta $8000
        lda #3
        sta $8001
        lda $8000
        sta RES
        lda #$07
        sta $8000
        lda #5
        sta $8001
        lda $A000
        sta RES + 1
        lda #$46
        sta $8000
        lda #4
        sta $8001
        lda $8000
        sta RES + 2
        lda $C000
        sta RES + 3

        ppu_addr $3F00
        ldx #0
:       lda palette,x
        sta PPUDATA
        inx
        cpx #32
        bne :-
        ppu_addr $2000                  ; name table clear, then the row of tiles
        lda #0
        ldy #4
        ldx #0
:       sta PPUDATA
        inx
        bne :-
        dey
        bne :-
        ldx #0
:       ppu_addr_x
        inx
        cpx #4
        bne :-
        ldx #0
:       lda sprites,x
        sta $0200,x
        inx
        cpx #16
        bne :-
        lda #$F8
:       sta $0200,x
        inx
        bne :-
        lda #OAM_PAGE
        sta OAMDMA
        nes_show $08, $18               ; sprites from $1000

chr_select: .byte $82, $83, $84, $85, $80, $81
chr_pages:  .byte 0, 5, 9, 14, 2, 13
palette: .byte $21, $11, $16, $2A,  $21, $00, $00, $00,  $21, $00, $00, $00,  $21, $00, $00, $00
         .byte $21, $11, $12, $28,  $21, $00, $00, $00,  $21, $00, $00, $00,  $21, $00, $00, $00
sprites:
        .repeat 4, S
        .byte 119, 1 + 64 * S, 0, 32 + 32 * S
        .endrepeat

        .segment "CHR"
        .repeat 16, P
        .res 16, 0
        .repeat 63
        .res 8, P
        .res 8, $FF
        .endrepeat
        .endrepeat

        nes_vectors reset
