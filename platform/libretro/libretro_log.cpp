#include "platform/libretro/libretro_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

// The real functions behind the redirected ones.
extern "C" int __real_fprintf(FILE* f, const char* fmt, ...);
extern "C" int __real_vfprintf(FILE* f, const char* fmt, va_list args);

namespace {

retro_log_printf_t log_cb = nullptr;
std::string pending[2];  // the unended line of stdout, of stderr

void emit(retro_log_level level, const std::string& line) {
    if (log_cb) log_cb(level, "%s\n", line.c_str());
    else __real_fprintf(stderr, "[triemu] %s\n", line.c_str());
}

// Text for stdout (err false) or stderr: every completed line goes to the log.
void take(bool err, const char* text, std::size_t n) {
    std::string& p = pending[err];
    for (std::size_t i = 0; i < n; i++) {
        if (text[i] != '\n') {
            p += text[i];
            continue;
        }
        emit(err ? RETRO_LOG_ERROR : RETRO_LOG_INFO, p);
        p.clear();
    }
}

int take_format(bool err, const char* fmt, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return n;
    if (std::size_t(n) < sizeof small) {
        take(err, small, std::size_t(n));
    } else {
        std::string text(std::size_t(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), fmt, args);
        take(err, text.data(), std::size_t(n));
    }
    return n;
}

}  // namespace

void libretro_log_open(retro_log_printf_t log) { log_cb = log; }

void libretro_log(retro_log_level level, const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    emit(level, text);
}

void libretro_log_flush() {
    for (int err = 0; err < 2; err++) {
        if (pending[err].empty()) continue;
        emit(err ? RETRO_LOG_ERROR : RETRO_LOG_INFO, pending[err]);
        pending[err].clear();
    }
}

// The stdio calls of the core, redirected by the linker (--wrap=printf and so on); files
// other than stdout and stderr go to the real functions.
extern "C" {
int __wrap_vprintf(const char* fmt, va_list args) { return take_format(false, fmt, args); }

int __wrap_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int n = take_format(false, fmt, args);
    va_end(args);
    return n;
}

int __wrap_vfprintf(FILE* f, const char* fmt, va_list args) {
    if (f == stdout || f == stderr) return take_format(f == stderr, fmt, args);
    return __real_vfprintf(f, fmt, args);
}

int __wrap_fprintf(FILE* f, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int n = __wrap_vfprintf(f, fmt, args);
    va_end(args);
    return n;
}

int __wrap_puts(const char* s) {
    take(false, s, std::char_traits<char>::length(s));
    take(false, "\n", 1);
    return 1;
}

int __wrap_putchar(int c) {
    const char ch = char(c);
    take(false, &ch, 1);
    return static_cast<unsigned char>(ch);
}
}
