// What the person at the screen is told beyond the progress lines. The progress lines keep
// their place on stdout; a failure's reason goes to stderr as one line "triemu: <text>", and
// both reasons and events go to the sink, where a window may show them over the picture.
#pragma once

#include <string>

enum ReportKind { REPORT_ERROR = 0, REPORT_EVENT = 1 };

using ReportSink = void (*)(int kind, const std::string& text);

// The reports of the process. Nothing here is saved or reset at an open.
struct Report {
    ReportSink sink = nullptr;  // where reports go besides stderr; null drops them (the Qt window sets one)
    int errors = 0;             // reasons reported so far
    std::string last_error;     // the latest reason, "" before the first
};
extern Report emu_report;

// A failure's reason: "triemu: <text>" on stderr, then the sink. printf-style.
void emu_report_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Something that went as asked ("State saved"): the sink only, nothing on stdout or stderr.
void emu_report_event(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// How many reasons have been reported so far, and the text of the latest ("" before the
// first): a caller that fails can tell whether the failure has given its reason already.
int emu_report_error_count();
const std::string& emu_report_last_error();
