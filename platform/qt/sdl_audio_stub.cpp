// Stand-in until the SDL2 audio output lands: no device, so the program runs silent.
// To be replaced by sdl_audio.cpp.
#include "platform/qt/sdl_audio.h"

struct SdlAudio::Impl {};
SdlAudio::SdlAudio() : impl_(nullptr) {}
SdlAudio::~SdlAudio() = default;
bool SdlAudio::open(int, int, std::size_t) { return false; }
bool SdlAudio::write(int, const int16_t*) { return false; }
bool SdlAudio::done(int) { return true; }
void SdlAudio::wait(int, int) {}
void SdlAudio::close() {}
