; GxROM (mapper 66): bits 4-5 the 32 KB PRG bank, bits 0-1 the 8 KB CHR bank; bus conflicts.
MAPPER = 66
CHR_BANKS = 4
PRG_SHIFT = 4
CHR_SHIFT = 0
        .include "boards32.inc"
