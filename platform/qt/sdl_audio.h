// SDL2 audio output for the desktop backend: a queue of equal buffers played in order,
// with a done flag per buffer set once it has played (see Platform's audio calls).
#pragma once

#include <cstddef>
#include <cstdint>

class SdlAudio {
public:
    SdlAudio();
    ~SdlAudio();
    bool open(int rate, int buffer_count, std::size_t buffer_bytes);
    bool write(int index, const int16_t* samples);
    bool done(int index);
    void wait(int index, int timeout_ms);
    // `wake` is called on the device thread when buffer `index` has played (index -1: no
    // more); true when it has already, and then nothing is called.
    bool watch(int index, void (*wake)());
    void close();
    // Device callbacks that found nothing to play since the first write (for diagnostics).
    long underruns();

private:
    struct Impl;
    Impl* impl_;
};
