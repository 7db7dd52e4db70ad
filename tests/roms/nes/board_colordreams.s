; Color Dreams (mapper 11): bits 0-1 the 32 KB PRG bank, bits 4-7 the 8 KB CHR bank; bus
; conflicts.
MAPPER = 11
CHR_BANKS = 4
PRG_SHIFT = 0
CHR_SHIFT = 4
        .include "boards32.inc"
