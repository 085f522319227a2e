/*
 * Turns the argument list into one process-wide settings object. The parser walks the arguments
 * once and writes straight into the object that GetLaunchSettings hands out, so options it does
 * not meet keep their earlier values. Readers have to come after the parse to see its result.
 */
#include "Core/LaunchSettings.h"

#include "kzf/console/StringUtils.h"

#include <climits>
#include <cstdlib>

namespace {

// A decimal integer as the C library reads one: leading digits, 0 when there are none, kept
// within 32 bits.
int32_t DecimalValue(const char* text) {
    // strtoll saturates at the 64-bit limits, so the two checks below also cover longer digit
    // strings: "3000000000" becomes 2147483647, and "12px" becomes 12.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

// Fills in a size just where none is set, so an explicit width wins in either order: "-ipad2
// -width 1280" and "-width 1280 -ipad2" both end at 1280 by 768. With two presets the later one
// names the profile, but the size stays that of the first.
void Preset(LaunchSettings& s, const char* profile, int32_t width, int32_t height) {
    s.profileOverride = profile;
    if (s.width == LaunchSettings::kUnset) s.width = width;
    if (s.height == LaunchSettings::kUnset) s.height = height;
}

} // namespace

LaunchSettings& GetLaunchSettings() {
    static LaunchSettings settings;
    return settings;
}

void ParseLaunchOptions(int argc, const char* const* argv) {
    LaunchSettings& s = GetLaunchSettings();
    bool trackMemory = false;
    bool trackWaste = false;
    for (int i = 1; argv && i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || arg[0] != '-') continue;
        const char* name = arg + 1;
        // A following argument with a leading dash counts as the next option, so "-width -5"
        // leaves the width alone.
        const bool hasValue = i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '-';
        // The value, when there is one, is examined next and passed over for having no dash.
        const char* value = hasValue ? argv[i + 1] : nullptr;
        auto is = [name](const char* option) { return kzf::StrCaseCmp(name, option) == 0; };
        if (is("trackMem")) trackMemory = true;
        else if (is("trackwaste") || is("trackwasted")) trackWaste = true;
        else if (is("mute")) s.mute = true;
        else if (is("useZip")) s.useZip = true;
        else if (is("rotate")) s.rotate = true;
        else if (is("design")) s.design = true;
        else if (is("notexstreaming")) s.textureStreaming = false;
        else if (is("iphone3gs")) s.profileOverride = "iphone3gs";
        else if (is("iphone4")) s.profileOverride = "iphone4";
        else if (is("ipad1") || is("ipad")) s.profileOverride = "ipad1";
        else if (is("ipad3")) Preset(s, "ipad3", 2048, 1536);
        else if (is("ipad2")) Preset(s, "ipad2", 1024, 768);
        else if (is("iphone5")) s.profileOverride = "iPhone5";
        else if (is("lgsu660")) Preset(s, "lgsu660", 800, 480);
        else if (is("swfFile")) {
            if (value) s.flashTestFile = value;
        } else if (is("loadCityParts")) {
            if (value) s.cityParts = value;
        } else if (is("lang")) {
            if (value) s.language = value;
        } else if (is("width")) {
            if (value) s.width = DecimalValue(value);
        } else if (is("height")) {
            if (value) s.height = DecimalValue(value);
        } else if (is("hideCursor")) s.hideCursor = true;
        else if (is("deletesave")) s.deleteSave = true;
    }
    // Written even when the loop saw nothing, so a second parse clears both unless their options
    // come again.
    s.memoryTracking = trackMemory;
    s.wasteTracking = trackWaste;
}
