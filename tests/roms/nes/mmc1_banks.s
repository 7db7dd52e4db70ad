; MMC1 banking as the C library's MMC1 template does it: the serial port is reset by INC
; on a ROM byte that holds $FF, registers are written five bits low bit first, and code
; in PRG banks 0-6 is called through the switchable slot at $8000.
;
; Results: RES + b = what bank b's routine at $8001 returns (b = 0-6); RES + 8 = the byte
; at $8000 after a port left holding two bits is reset by INC and bank 3 selected;
; RES + 9 and RES + 10 = the first pattern bytes of $0000 and $1000 (4 KB pages 5 and 2,
; each page filled with its number).
        .include "nes.inc"
        ines_header 8, 4, 1, 0

        .repeat 7, B                    ; bank b: its number, then a routine returning it
        .segment .sprintf("BANK%d", B)
        .byte B
        lda #B
        rts
        .endrepeat

        .segment "CODE"
reset:  nes_start
        inc reset_byte                  ; the write of the old $FF resets the port
        lda #$1E                        ; 4 KB CHR, 16 KB PRG switched at $8000, vertical
        jsr mmc1_control
        lda #5
        jsr mmc1_chr0
        lda #2
        jsr mmc1_chr1
        ppu_peek $0000, RES + 9
        ppu_peek $1000, RES + 10

        ldx #0
:       txa
        jsr mmc1_prg
        jsr $8001
        sta RES,x
        inx
        cpx #7
        bne :-

        lda #0                          ; two bits of an unfinished write
        sta $E000
        sta $E000
        inc reset_byte
        lda #3
        jsr mmc1_prg
        lda $8000
        sta RES + 8
        nes_show $00, $00

mmc1_control:
        sta $8000
        lsr a
        sta $8000
        lsr a
        sta $8000
        lsr a
        sta $8000
        lsr a
        sta $8000
        rts
mmc1_chr0:
        sta $A000
        lsr a
        sta $A000
        lsr a
        sta $A000
        lsr a
        sta $A000
        lsr a
        sta $A000
        rts
mmc1_chr1:
        sta $C000
        lsr a
        sta $C000
        lsr a
        sta $C000
        lsr a
        sta $C000
        lsr a
        sta $C000
        rts
mmc1_prg:
        sta $E000
        lsr a
        sta $E000
        lsr a
        sta $E000
        lsr a
        sta $E000
        lsr a
        sta $E000
        rts
reset_byte: .byte $FF

        .segment "CHR"
        .repeat 8, P                    ; 4 KB page p filled with p
        .res 4096, P
        .endrepeat

        nes_vectors reset
