; AxROM (mapper 7): bits 0-2 the 32 KB bank, bit 4 the one screen; no bus conflicts here
; (an iNES header), so the $FF written over a 1 selects bank 3 (of 4) and screen B.
MAPPER = 7
CHR_BANKS = 0
PRG_SHIFT = 0
CHR_SHIFT = 0
        .include "boards32.inc"
