// Signals. SIGTERM (logout, shutdown), SIGHUP (the terminal goes) and SIGINT (Ctrl-C) end
// the program as a quit does: the handler only notes the signal and writes a byte to a
// pipe, which wakes an event loop that waits on it; the loop turns it into a quit request
// at its next check, so the battery RAM is written and recordings closed, and the process
// then ends with 128 + the signal's number. SIGPIPE and SIGXFSZ are ignored, so that a
// write to a closed pipe or past the file size limit fails with its reason (EPIPE, EFBIG)
// and takes the usual failure path instead of ending the process.
#pragma once

// SIGPIPE and SIGXFSZ ignored from now on.
void signals_ignore_write_faults();
// Handlers for SIGTERM, SIGHUP and SIGINT. One that was ignored when the program started
// (nohup, a background job of a shell) stays ignored.
void signals_catch_quit();
// The first of those signals that came, 0 for none.
int signals_quit_number();
// Readable once one has come (the read end of the pipe, non-blocking); -1 before
// signals_catch_quit. signals_drain empties it, so that a loop watching it does not wake again.
int signals_quit_fd();
void signals_drain();
