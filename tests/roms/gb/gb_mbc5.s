; MBC5 banking as a program sees it, kept in work RAM:
;   $C000-$C001 the ROM bank at $4000 after open (1), as its bytes at $4200-$4201 name it
;   $C002-$C003 after $00 at $2000 and $3000: bank 0
;   $C004-$C005 after $01 at $3000: bank 256
;   $C006-$C007 bank $112 (274): past the end of a 257-bank file, it mirrors bank 17
;   $C010-$C01F what each RAM bank 0-15 kept of the byte written to it (bank XOR $5A)
;   $C020       $A000 with RAM disabled ($FF)
;   $C021       $55 when done
; Each bank b holds b's low and high byte at $0200-$0201 of the bank: our banks 0 and 1 here,
; the test appends the others. Header: MBC5 with RAM ($1A), 8 MB, 128 KB.
        .area   CODE (ABS)

        .org    0x0100
        nop
        jp      start
        .org    0x0147
        .db     0x1A, 0x08, 0x04

        .org    0x0150
start:  di
        ld      sp,#0xDFFE
        ld      hl,#0xC000
        call    bank_id
        xor     a
        ld      (0x2000),a
        ld      (0x3000),a
        call    bank_id
        ld      a,#1
        ld      (0x3000),a
        call    bank_id
        ld      a,#0x12
        ld      (0x2FFF),a
        call    bank_id

        ld      a,#0x0A         ; RAM on
        ld      (0x0000),a
        ld      b,#0            ; write bank XOR $5A into each bank, then read them all back
fill:   ld      a,b
        ld      (0x4000),a
        xor     #0x5A
        ld      (0xA000),a
        inc     b
        ld      a,b
        cp      #16
        jr      nz,fill
        ld      hl,#0xC010
        ld      b,#0
check:  ld      a,b
        ld      (0x5FFF),a
        ld      a,(0xA000)
        ld      (hl+),a
        inc     b
        ld      a,b
        cp      #16
        jr      nz,check
        xor     a               ; RAM off
        ld      (0x1FFF),a
        ld      a,(0xA000)
        ld      (hl+),a
        ld      a,#0x55
        ld      (hl),a
done:   jr      done

; the bank now at $4000, by its two bytes at $4200, stored at (HL+)
bank_id:
        ld      a,(0x4200)
        ld      (hl+),a
        ld      a,(0x4201)
        ld      (hl+),a
        ret

        .org    0x0200
        .db     0x00, 0x00
        .org    0x4200
        .db     0x01, 0x00
