#pragma once

namespace kzf {

// Console colour indices as the colour tags name them; the light colours come first so that
// "lred" is found before "red".
enum ConsoleColor : int {
    kColorLightBlack = 0,
    kColorLightBlue,
    kColorLightGreen,
    kColorLightCyan,
    kColorLightRed,
    kColorLightMagenta,
    kColorLightYellow,
    kColorLightWhite,
    kColorBlack,
    kColorBlue,
    kColorGreen,
    kColorCyan,
    kColorRed,
    kColorMagenta,
    kColorYellow,
    kColorWhite,
    kColorNone = 16,
};

constexpr int kConsoleColorDepth = 8;

// The output switch: until set, on when the environment has KZF_CONSOLE=1 (so that lines of
// static initialisation follow it too), else off. While it is off nothing is written, yet
// colour tags are still tracked. The platform object turns it on when the environment has
// KZF_CONSOLE=1.
void SetConsoleOutput(bool on);
bool IsConsoleOutputOn();

// Formats (kzf::VFormat) at most 1022 characters, adds a newline and prints through the
// colour-tag printer.
void Println(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats at most 1023 characters, no newline added, and prints through the colour-tag
// printer. The framework's error messages go this way.
void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The colour-tag printer: writes the text without its "{...}" tags, in chunks of at most 255
// characters, and applies the tags "push:<colour>", "set:<colour>" and "pop" to the colour
// stack ("clear" and the "bg" forms are recognised and ignored). Only the first 32 characters
// of a tag count; an unterminated tag is dropped. No colour codes reach the output.
void PrintTagged(const char* text);

// The push and pop tags for callers that know the colour index.
void LogPushColor(int color);
void LogPopColor();

struct ConsoleColorState {
    int base = kColorNone;
    int depth = 0;
    int stack[kConsoleColorDepth] = {};
};
ConsoleColorState GetConsoleColorState();
// Back to the start state: base colour 16, empty stack.
void ResetConsoleColors();

// Where written chunks go: printf("%s") by default. Returns the previous writer; null
// restores the default.
using ConsoleWriter = void (*)(const char* chunk);
ConsoleWriter SetConsoleWriter(ConsoleWriter writer);

} // namespace kzf
