#pragma once
// STAND-IN: the Flash player's context on the video driver as the test movie state meets it:
// the first getOrCreate sets it up with its settings (render width and height, scale) and
// keeps them; later calls return the same context unchanged. The Flash player replaces it.
#include <cstdint>

namespace quarra {
class IVideoDriver;
}

struct PlayerContextSettings {
    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    float scale = 1.0f;
};

class PlayerContext {
public:
    static PlayerContext* getOrCreate(const PlayerContextSettings& settings);
    // The context, or null before the first getOrCreate.
    static PlayerContext* Get();
    // Forgets the context (tests).
    static void Reset();

    const PlayerContextSettings& GetSettings() const { return settings_; }
    quarra::IVideoDriver* GetDriver() const { return driver_; }

private:
    PlayerContextSettings settings_;
    quarra::IVideoDriver* driver_ = nullptr;
};
