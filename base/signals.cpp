#include "base/signals.h"

#include <atomic>
#include <initializer_list>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// For the whole process: nothing here is saved or reset at an open.
struct QuitSignal {
    // written by the handler, which may run on any thread (the sound thread included)
    std::atomic<int> number{0};
    int wake_read = -1, wake_write = -1;  // the pipe that wakes the event loop
} quit_signal;
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

void on_quit_signal(int sig) {
    const int saved = errno;
    int none = 0;
    quit_signal.number.compare_exchange_strong(none, sig);
    if (quit_signal.wake_write >= 0) {
        const ssize_t r = ::write(quit_signal.wake_write, "q", 1);  // a full pipe is awake already
        (void)r;
    }
    errno = saved;
}

}  // namespace

void signals_ignore_write_faults() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void signals_catch_quit() {
    if (quit_signal.wake_read < 0) {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            quit_signal.wake_read = fds[0];
            quit_signal.wake_write = fds[1];
        }
    }
    struct sigaction sa = {};
    sa.sa_handler = on_quit_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&sa.sa_mask, sig);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction old = {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &sa, nullptr);
    }
}

int signals_quit_number() { return quit_signal.number.load(); }

int signals_quit_fd() { return quit_signal.wake_read; }

void signals_drain() {
    char buf[64];
    while (quit_signal.wake_read >= 0 && ::read(quit_signal.wake_read, buf, sizeof buf) > 0) {
    }
}
