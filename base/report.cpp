/*
 * Turns printf-style messages into text and hands them on: an error goes to stderr, is counted and
 * kept as the latest, then reaches the sink; an event reaches the sink alone.
 */
#include "base/report.h"

#include <cstdarg>
#include <cstdio>

Report emu_report;

int emu_report_error_count() { return emu_report.errors; }
const std::string& emu_report_last_error() { return emu_report.last_error; }

static std::string format_text(const char* fmt, va_list args) {
    char small[256];
    va_list copy;
    va_copy(copy, args);
    // The first pass uses up the copy, so args is still fresh for a second. n leaves out the
    // terminator: 255 characters fit in small, 256 take the second pass.
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, n);
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, args);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

void emu_report_error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = format_text(fmt, args);
    va_end(args);
    std::fflush(stdout);  // keep the progress lines before the reason on a shared terminal
    std::fprintf(stderr, "triemu: %s\n", text.c_str());
    emu_report.errors++;
    emu_report.last_error = text;
    // Called last, so a sink that asks for the count or latest text finds this error there.
    if (emu_report.sink) emu_report.sink(REPORT_ERROR, text);
}

void emu_report_event(const char* fmt, ...) {
    if (!emu_report.sink) return;
    va_list args;
    va_start(args, fmt);
    const std::string text = format_text(fmt, args);
    va_end(args);
    emu_report.sink(REPORT_EVENT, text);
}
