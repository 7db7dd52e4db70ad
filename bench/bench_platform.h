// The headless platform for benchmarks: holds the frame skip at 0 (as if chosen from the
// menu), so that the automatic pacing never leaves a frame undrawn.
#pragma once

#include "host/host.h"
#include "platform/headless/headless.h"

class BenchPlatform : public HeadlessPlatform {
public:
    using HeadlessPlatform::HeadlessPlatform;
    void frame_hook() override {
        settings.frame_skip_choice = 0;
        settings.frame_skip = 0;
        HeadlessPlatform::frame_hook();
    }
};
