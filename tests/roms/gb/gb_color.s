; The colour console as a program sees it: a picture with every palette entry, background
; attributes, both video RAM banks and sprite attributes; HDMA; work RAM banks; the timer in
; double speed. Kept in work RAM:
;   $C000-$C006 work RAM banks 1-7 read back at $D000 ($11 x bank)
;   $C008       HDMA5 after a general transfer ($FF)
;   $C009       HDMA5 after an H-blank transfer of 2 blocks started ($01)
;   $C00A-$C00D after 3 frames: HDMA5 ($FF), $8800 and $881F ($A5), $8820 (untouched, 0)
;   $C010       TIMA's steps over a frame at 4096 Hz (68 or 69)
;   $C011       KEY1 after the speed switch ($FE)
;   $C012       the same in double speed (136 to 138)
;   $C013       A at start ($11)
;   $C01F       $55 when done
;   $C040-$C07F the background palettes read back through BCPD, $C080-$C0BF the sprites'
; The picture (tiles 0-3 solid colours 0-3, 4 a corner pixel, 5 stripes of colours 1, 2, 3,
; 6 solid colour 1 in bank 0 and 2 in bank 1): map rows 0-7 use palette = row; columns 0-3
; tile 0-3; 4 tile 6 from bank 1; 5-7 the corner X-, Y- and XY-flipped; 8 solid colour 3
; with priority under sprite 8 + row; 9 colour 0 with priority under sprite row; sprites of
; palette = row. Sprite 16 at column 10 row 0 takes tile 6 from bank 1; sprites 17 and 18
; overlap at column 11 row 0 (17, palette 1 stripes, on top of 18, palette 2 solid).
; Header: colour only ($C0), no bank controller.
        .area   CODE (ABS)

        .org    0x0100
        nop
        jp      start
        .org    0x0143
        .db     0xC0
        .org    0x0147
        .db     0, 0, 0

        .org    0x0150
start:  ld      (0xC013),a
        di
        ld      sp,#0xDFFE
        ld      a,#0x93         ; LCD, sprites, tiles at $8000, master priority
        ldh     (0x40),a

        ; palettes, auto-increment
        ld      a,#0x80
        ldh     (0x68),a
        ld      hl,#bgpal
        ld      b,#64
p1:     ld      a,(hl+)
        ldh     (0x69),a
        dec     b
        jr      nz,p1
        ld      a,#0x80
        ldh     (0x6A),a
        ld      hl,#objpal
        ld      b,#64
p2:     ld      a,(hl+)
        ldh     (0x6B),a
        dec     b
        jr      nz,p2
        ; read back each byte by its index
        ld      hl,#0xC040
        ld      b,#0
r1:     ld      a,b
        ldh     (0x68),a
        ldh     a,(0x69)
        ld      (hl+),a
        ld      a,b
        ldh     (0x6A),a
        push    hl
        ld      de,#0x3F
        add     hl,de
        ldh     a,(0x6B)
        ld      (hl),a
        pop     hl
        inc     b
        ld      a,b
        cp      #64
        jr      nz,r1

        ; tiles 0-6 into bank 0 by a general HDMA of 7 blocks, tile 2 into bank 1's tile 6
        ld      hl,#tiles
        ld      de,#0x8000
        ld      a,#0x06
        call    hdma
        ldh     a,(0x55)
        ld      (0xC008),a
        ld      a,#1
        ldh     (0x4F),a
        ld      hl,#tiles + 32
        ld      de,#0x8060
        xor     a
        call    hdma

        ; map rows 0-7: bank 0 the tiles, bank 1 the attributes (palette = row)
        ld      hl,#0x9800
        ld      c,#0
m1:     ld      de,#maprow
        ld      b,#12
m2:     xor     a
        ldh     (0x4F),a
        ld      a,(de)
        ld      (hl),a
        ld      a,#1
        ldh     (0x4F),a
        push    de
        ld      a,e
        add     a,#12
        ld      e,a
        ld      a,d
        adc     a,#0
        ld      d,a
        ld      a,(de)
        or      c
        ld      (hl+),a
        pop     de
        inc     de
        dec     b
        jr      nz,m2
        ld      de,#20
        add     hl,de
        inc     c
        ld      a,c
        cp      #8
        jr      nz,m1
        xor     a
        ldh     (0x4F),a

        ; sprites 0-7 at column 8, 8-15 at column 9, row = palette; 16-18
        ld      hl,#0xFE00
        ld      c,#0
s1:     ld      a,c             ; Y = 16 + 8 row
        add     a,a
        add     a,a
        add     a,a
        add     a,#16
        ld      (hl+),a
        ld      a,#72           ; X = 8 + 64
        ld      (hl+),a
        ld      a,#5
        ld      (hl+),a
        ld      a,c
        ld      (hl+),a
        inc     c
        ld      a,c
        cp      #8
        jr      nz,s1
        ld      c,#0
s2:     ld      a,c
        add     a,a
        add     a,a
        add     a,a
        add     a,#16
        ld      (hl+),a
        ld      a,#80           ; X = 8 + 72
        ld      (hl+),a
        ld      a,#5
        ld      (hl+),a
        ld      a,c
        ld      (hl+),a
        inc     c
        ld      a,c
        cp      #8
        jr      nz,s2
        ld      de,#sprites
        ld      b,#12
s3:     ld      a,(de)
        ld      (hl+),a
        inc     de
        dec     b
        jr      nz,s3

        ; work RAM banks 1-7
        ld      b,#1
w1:     ld      a,b
        ldh     (0x70),a
        swap    a
        or      b
        ld      (0xD000),a
        inc     b
        ld      a,b
        cp      #8
        jr      nz,w1
        ld      hl,#0xC000
        ld      b,#1
w2:     ld      a,b
        ldh     (0x70),a
        ld      a,(0xD000)
        ld      (hl+),a
        inc     b
        ld      a,b
        cp      #8
        jr      nz,w2
        ld      a,#1
        ldh     (0x70),a

        ; an H-blank transfer of 2 blocks to $8800
        ld      hl,#pattern
        ld      de,#0x8800
        ld      a,#0x81
        call    hdma
        ldh     a,(0x55)
        ld      (0xC009),a
        ld      b,#3
        call    frames
        ldh     a,(0x55)
        ld      (0xC00A),a
        ld      a,(0x8800)
        ld      (0xC00B),a
        ld      a,(0x881F)
        ld      (0xC00C),a
        ld      a,(0x8820)
        ld      (0xC00D),a

        ; the timer over a frame, then in double speed
        ld      a,#0x04
        ldh     (0x07),a
        call    timer
        ld      (0xC010),a
        ld      a,#1
        ldh     (0x4D),a
        stop
        nop
        ldh     a,(0x4D)
        ld      (0xC011),a
        call    timer
        ld      (0xC012),a
        ld      a,#0x55
        ld      (0xC01F),a
done:   jr      done

; HDMA from HL to DE, HDMA5 = A
hdma:   push    af
        ld      a,h
        ldh     (0x51),a
        ld      a,l
        ldh     (0x52),a
        ld      a,d
        ldh     (0x53),a
        ld      a,e
        ldh     (0x54),a
        pop     af
        ldh     (0x55),a
        ret

; B frames, each the start of line 144
frames: ldh     a,(0x44)
        cp      #144
        jr      nz,frames
f2:     ldh     a,(0x44)
        cp      #144
        jr      z,f2
        dec     b
        jr      nz,frames
        ret

; TIMA's steps over one frame, in A
timer:  ld      b,#1
        call    frames
        xor     a
        ldh     (0x05),a
        ld      b,#1
        call    frames
        ldh     a,(0x05)
        ret

; the map row's tiles, then its attributes (the row's palette ORed in)
maprow: .db     0, 1, 2, 3, 6, 4, 4, 4, 3, 0, 0, 0
        .db     0, 0, 0, 0, 0x08, 0x20, 0x40, 0x60, 0x80, 0x80, 0, 0
; sprite 16: tile 6 of bank 1; 17 stripes of palette 1 over 18 solid of palette 2
sprites:
        .db     16, 88, 6, 0x08
        .db     16, 96, 5, 0x01
        .db     16, 96, 3, 0x02
; background colour k (palette * 4 + colour): red k, green 31 - k, blue 7k AND 31
bgpal:
        .db     0xE0, 0x03, 0xC1, 0x1F, 0xA2, 0x3B, 0x83, 0x57
        .db     0x64, 0x73, 0x45, 0x0F, 0x26, 0x2B, 0x07, 0x47
        .db     0xE8, 0x62, 0xC9, 0x7E, 0xAA, 0x1A, 0x8B, 0x36
        .db     0x6C, 0x52, 0x4D, 0x6E, 0x2E, 0x0A, 0x0F, 0x26
        .db     0xF0, 0x41, 0xD1, 0x5D, 0xB2, 0x79, 0x93, 0x15
        .db     0x74, 0x31, 0x55, 0x4D, 0x36, 0x69, 0x17, 0x05
        .db     0xF8, 0x20, 0xD9, 0x3C, 0xBA, 0x58, 0x9B, 0x74
        .db     0x7C, 0x10, 0x5D, 0x2C, 0x3E, 0x48, 0x1F, 0x64
; sprite colour k: red 3k AND 31, green 5k AND 31, blue 31 - k
objpal:
        .db     0x00, 0x7C, 0xA3, 0x78, 0x46, 0x75, 0xE9, 0x71
        .db     0x8C, 0x6E, 0x2F, 0x6B, 0xD2, 0x67, 0x75, 0x60
        .db     0x18, 0x5D, 0xBB, 0x59, 0x5E, 0x56, 0xE1, 0x52
        .db     0x84, 0x4F, 0x27, 0x48, 0xCA, 0x44, 0x6D, 0x41
        .db     0x10, 0x3E, 0xB3, 0x3A, 0x56, 0x37, 0xF9, 0x33
        .db     0x9C, 0x2C, 0x3F, 0x29, 0xC2, 0x25, 0x65, 0x22
        .db     0x08, 0x1F, 0xAB, 0x1B, 0x4E, 0x14, 0xF1, 0x10
        .db     0x94, 0x0D, 0x37, 0x0A, 0xDA, 0x06, 0x7D, 0x03
; a transfer's source lies on a 16-byte boundary (tiles: 7 blocks, then the pattern)
        .org    0x0800
tiles:
        .db     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .db     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .db     0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00
        .db     0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00
        .db     0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF
        .db     0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF
        .db     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
        .db     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
        .db     0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .db     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .db     0xCF, 0x3F, 0xCF, 0x3F, 0xCF, 0x3F, 0xCF, 0x3F
        .db     0xCF, 0x3F, 0xCF, 0x3F, 0xCF, 0x3F, 0xCF, 0x3F
        .db     0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00
        .db     0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00
pattern:
        .db     0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5
        .db     0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5
