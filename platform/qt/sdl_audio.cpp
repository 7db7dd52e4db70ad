// SDL2 audio output: the device thread's callback plays the written buffers in order and
// sets each one's done flag once its last byte has gone to the device. When the queue
// runs dry the device gets silence and the miss is counted.
#include "platform/qt/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

struct SdlAudio::Impl {
    SDL_AudioDeviceID device = 0;
    std::size_t buffer_bytes = 0;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<bool> done;       // guarded by lock
    std::deque<int> queue;        // buffers written and not yet played, oldest first
    std::size_t read_offset = 0;  // into the buffer at the queue's head
    long underruns = 0;           // callbacks that found the queue empty after a start
    bool started = false;
    int watched = -1;             // the buffer whose end calls wake
    void (*wake)() = nullptr;
    std::mutex lock;
    std::condition_variable played;

    static void SDLCALL callback(void* user, Uint8* stream, int len);
    void fill(Uint8* stream, std::size_t len);
};

void SDLCALL SdlAudio::Impl::callback(void* user, Uint8* stream, int len) {
    static_cast<Impl*>(user)->fill(stream, std::size_t(len));
}

void SdlAudio::Impl::fill(Uint8* stream, std::size_t len) {
    bool finished = false;
    void (*woken)() = nullptr;
    {
        std::lock_guard<std::mutex> g(lock);
        while (len > 0 && !queue.empty()) {
            const int b = queue.front();
            const std::size_t n = std::min(len, buffer_bytes - read_offset);
            std::memcpy(stream, buffers[std::size_t(b)].data() + read_offset, n);
            stream += n;
            len -= n;
            read_offset += n;
            if (read_offset == buffer_bytes) {
                done[std::size_t(b)] = true;
                queue.pop_front();
                read_offset = 0;
                finished = true;
            }
        }
        if (len > 0 && started) underruns++;
        if (watched >= 0 && done[std::size_t(watched)]) {
            woken = wake;
            watched = -1;
        }
    }
    if (len > 0) std::memset(stream, 0, len);  // signed 16-bit silence
    if (woken) woken();
    if (finished) played.notify_all();
}

SdlAudio::SdlAudio() : impl_(nullptr) {}
SdlAudio::~SdlAudio() { close(); }

bool SdlAudio::open(int rate, int buffer_count, std::size_t buffer_bytes) {
    close();
    // Signals belong to the window toolkit, not to SDL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Only the audio subsystem: a failure here leaves the joystick subsystem as it was.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    Impl* im = new Impl;
    im->buffer_bytes = buffer_bytes;
    im->buffers.assign(std::size_t(buffer_count), std::vector<uint8_t>(buffer_bytes));
    im->done.assign(std::size_t(buffer_count), true);
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;  // 11.6 ms per callback at 44100 Hz: fine-grained done flags
    want.callback = &Impl::callback;
    want.userdata = im;
    SDL_AudioSpec have{};
    im->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts if needed
    if (im->device == 0) {
        delete im;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    impl_ = im;
    SDL_PauseAudioDevice(im->device, 0);
    return true;
}

bool SdlAudio::write(int index, const int16_t* samples) {
    if (!impl_ || index < 0 || std::size_t(index) >= impl_->buffers.size()) return false;
    std::lock_guard<std::mutex> g(impl_->lock);
    const std::size_t i = std::size_t(index);
    if (!impl_->done[i]) return false;  // still queued: the caller must wait for it
    std::memcpy(impl_->buffers[i].data(), samples, impl_->buffer_bytes);
    impl_->done[i] = false;
    impl_->queue.push_back(index);
    impl_->started = true;
    return true;
}

bool SdlAudio::done(int index) {
    if (!impl_ || index < 0 || std::size_t(index) >= impl_->buffers.size()) return true;
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->done[std::size_t(index)];
}

void SdlAudio::wait(int index, int timeout_ms) {
    if (!impl_ || index < 0 || std::size_t(index) >= impl_->buffers.size()) return;
    std::unique_lock<std::mutex> g(impl_->lock);
    impl_->played.wait_for(g, std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0),
                           [&] { return bool(impl_->done[std::size_t(index)]); });
}

bool SdlAudio::watch(int index, void (*wake)()) {
    if (!impl_) return index >= 0;
    std::lock_guard<std::mutex> g(impl_->lock);
    if (index >= 0 && (std::size_t(index) >= impl_->buffers.size() || impl_->done[std::size_t(index)])) {
        impl_->watched = -1;
        return true;
    }
    impl_->watched = index;
    impl_->wake = wake;
    return false;
}

long SdlAudio::underruns() {
    if (!impl_) return 0;
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->underruns;
}

void SdlAudio::close() {
    if (!impl_) return;
    SDL_CloseAudioDevice(impl_->device);  // stops the callback thread, drops the queue
    delete impl_;
    impl_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
