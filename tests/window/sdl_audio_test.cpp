// SDL2 audio output on SDL's dummy device, which consumes samples in real time: buffers
// play in the order written, each one's done flag is set once it has played, and a
// device that cannot be had fails alone.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/qt/sdl_audio.h"

namespace {

constexpr std::size_t BYTES = 2048;  // 512 pairs, about 12 ms

TEST(SdlAudio, BuffersPlayInOrderAndReportWhenDone) {
    SdlAudio audio;
    ASSERT_TRUE(audio.open(44100, 3, BYTES)) << SDL_GetError();
    for (int i = 0; i < 3; i++) EXPECT_TRUE(audio.done(i)) << "never written";
    const std::vector<int16_t> samples(BYTES / 2, 100);
    ASSERT_TRUE(audio.write(0, samples.data()));
    ASSERT_TRUE(audio.write(1, samples.data()));
    ASSERT_TRUE(audio.write(2, samples.data()));
    EXPECT_FALSE(audio.write(2, samples.data())) << "a queued buffer is not written over";
    audio.wait(2, 5000);
    EXPECT_TRUE(audio.done(2));
    EXPECT_TRUE(audio.done(0));
    EXPECT_TRUE(audio.done(1));
    ASSERT_TRUE(audio.write(1, samples.data()));  // free again
    audio.wait(1, 5000);
    EXPECT_TRUE(audio.done(1));
    EXPECT_EQ(audio.done(7), true);  // out of range: nothing to wait for
    audio.close();
    EXPECT_FALSE(audio.write(0, samples.data()));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

std::atomic<int> wakes{0};
void count_wake() { wakes++; }

// The emulation thread's wait ends by the call from the device thread: one call when the
// watched buffer has played, none for a buffer already done or once the watch is dropped.
TEST(SdlAudio, AWatchedBufferCallsOnceWhenItHasPlayed) {
    SdlAudio audio;
    ASSERT_TRUE(audio.open(44100, 3, BYTES)) << SDL_GetError();
    EXPECT_TRUE(audio.watch(1, count_wake)) << "never written: done already";
    const std::vector<int16_t> samples(BYTES / 2, 100);
    ASSERT_TRUE(audio.write(0, samples.data()));
    ASSERT_TRUE(audio.write(1, samples.data()));
    ASSERT_TRUE(audio.write(2, samples.data()));
    wakes = 0;
    EXPECT_FALSE(audio.watch(1, count_wake));
    audio.wait(1, 5000);
    audio.wait(2, 5000);
    for (int i = 0; i < 100 && wakes == 0; i++) SDL_Delay(10);  // called as the lock is let go
    EXPECT_EQ(wakes, 1);
    ASSERT_TRUE(audio.write(0, samples.data()));
    EXPECT_FALSE(audio.watch(0, count_wake));
    EXPECT_FALSE(audio.watch(-1, nullptr));
    audio.wait(0, 5000);
    EXPECT_TRUE(audio.done(0));
    EXPECT_EQ(wakes, 1) << "the watch was dropped";
}

TEST(SdlAudio, NoDeviceFailsWithoutDisturbingTheJoystick) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    const char* was = SDL_getenv("SDL_AUDIODRIVER");
    const std::string saved = was ? was : "";
    SDL_setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SdlAudio audio;
    EXPECT_FALSE(audio.open(44100, 3, BYTES));
    SDL_setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
    EXPECT_TRUE(audio.done(0));
    audio.wait(0, 1000);  // returns at once
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
