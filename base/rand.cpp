/*
 * Defines the shared generator; constinit has its table ready before any dynamic initialiser runs.
 */
#include "base/rand.h"

constinit EmuRand emu_rand{1};
