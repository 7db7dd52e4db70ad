; BNROM (mapper 34 with pattern RAM): the written value is the 32 KB bank, ANDed with the
; ROM byte under it (bus conflict).
MAPPER = 34
CHR_BANKS = 0
PRG_SHIFT = 0
CHR_SHIFT = 0
        .include "boards32.inc"
