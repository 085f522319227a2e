#pragma once
// The launch options: process-wide settings that Application::Create fills from the argument
// list before the application exists, read by the subsystems that use them. The platform
// delegate passes no arguments, so they normally keep their defaults; the program's own command
// line may set them.
#include <cstdint>
#include <optional>
#include <string>

struct LaunchSettings {
    static constexpr int32_t kUnset = 0x12345678;

    bool memoryTracking = false;
    bool wasteTracking = false;
    bool mute = false;
    bool useZip = false;
    // Accepted; the start-up turns it on in any case.
    bool rotate = false;
    bool design = false;
    bool textureStreaming = true;
    // Accepted and kept; nothing reads it.
    std::string profileOverride = "default";
    // Copied into the creation settings; kUnset lets the framework measure the screen.
    int32_t width = kUnset;
    int32_t height = kUnset;
    // When not empty the first state is the Flash test movie.
    std::string flashTestFile;
    // Accepted and kept.
    std::optional<std::string> cityParts;
    // Turned into the text system's forced language at start-up.
    std::optional<std::string> language;
    bool hideCursor = false;
    bool deleteSave = false;
};

LaunchSettings& GetLaunchSettings();

// Reads the options from the second argument on: each "-name" is compared without regard to
// case; an option with a value takes the next argument only when there is one and it does not
// begin with '-'. Memory and waste tracking end off unless their option was seen; with fewer
// than two arguments nothing else changes.
void ParseLaunchOptions(int argc, const char* const* argv);
