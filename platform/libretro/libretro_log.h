// The core's messages through the frontend's log. The core writes its progress lines to
// stdout and a failure's reason to stderr; in the libretro core the linker sends the stdio
// calls that do so (printf, puts, putchar, fprintf to stdout or stderr) here, where they are
// gathered into lines and handed to the frontend: stdout at the info level, stderr at the
// error level. A frontend without a log interface gets them on stderr.
#pragma once

#include <libretro.h>

void libretro_log_open(retro_log_printf_t log);
// One message at `level`, printf-style, without its line break.
void libretro_log(retro_log_level level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Hands on a line begun but not ended ("  Allocate 4 x 16k ROM Bank .." of a short image).
void libretro_log_flush();
