#include "kzf/console/Console.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/console/Format.h"
#include "kzf/thread/SpinLock.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kzf {

namespace {

// -1 until decided: lines printed before the platform object exists (static initialisation)
// follow the environment's KZF_CONSOLE as later ones do.
std::atomic<int> g_output{-1};

bool OutputOn() {
    int on = g_output.load(std::memory_order_relaxed);
    if (on < 0) {
        const char* console = std::getenv("KZF_CONSOLE");
        int fromEnvironment = console && std::strcmp(console, "1") == 0 ? 1 : 0;
        // A switch set meanwhile wins.
        g_output.compare_exchange_strong(on, fromEnvironment, std::memory_order_relaxed);
        on = g_output.load(std::memory_order_relaxed);
    }
    return on == 1;
}

void DefaultWriter(const char* chunk) {
    std::printf("%s", chunk);
}
std::atomic<ConsoleWriter> g_writer{&DefaultWriter};

// Guarded by the console lock.
ConsoleColorState g_colors;

SpinLock& ColorLock() {
    // Before the platform object exists (or after it went) a lock of our own stands in.
    static SpinLock fallback;
    AppPlatform* platform = AppPlatform::Get();
    return platform ? platform->ConsoleLock() : fallback;
}

const char* const kColorNames[16] = {"lblack", "lblue", "lgreen", "lcyan", "lred", "lmagenta", "lyellow", "lwhite",
                                     "black",  "blue",  "green",  "cyan",  "red",  "magenta",  "yellow",  "white"};

enum Command { kPush, kSet, kPop, kClear, kBgPush, kBgSet, kBgPop, kBgClear, kNoCommand };
const char* const kCommands[] = {"push:", "set:", "pop", "clear", "bgpush:", "bgset:", "bgpop", "bgclear"};

// The first colour whose name agrees with the text over the shorter of the two lengths.
int FindColor(const char* text, size_t length, int fallback) {
    for (int i = 0; i < 16; ++i) {
        size_t nameLength = std::strlen(kColorNames[i]);
        size_t n = nameLength < length ? nameLength : length;
        if (std::strncmp(kColorNames[i], text, n) == 0) return i;
    }
    return fallback;
}

void Write(const char* chunk) {
    if (!OutputOn()) return;
    g_writer.load(std::memory_order_acquire)(chunk);
}

void PushColor(int color) {
    SpinLock& lock = ColorLock();
    SpinLockGuard guard(lock);
    if (g_colors.base == kColorNone) g_colors.base = 0;
    if (g_colors.depth < kConsoleColorDepth) g_colors.stack[g_colors.depth++] = color;
}

void SetColor(int color) {
    SpinLockGuard guard(ColorLock());
    if (g_colors.depth > 0) g_colors.stack[g_colors.depth - 1] = color;
    else g_colors.base = color;
}

void PopColor() {
    SpinLockGuard guard(ColorLock());
    if (g_colors.depth > 0) --g_colors.depth;
}

void ApplyTag(const char* tag, size_t length) {
    int command = kNoCommand;
    size_t commandLength = 0;
    for (int i = 0; i < kNoCommand; ++i) {
        size_t n = std::strlen(kCommands[i]);
        if (n <= length && std::strncmp(kCommands[i], tag, n) == 0) {
            command = i;
            commandLength = n;
            break;
        }
    }
    const char* rest = tag + commandLength;
    size_t restLength = length - commandLength;
    switch (command) {
    case kPush: PushColor(FindColor(rest, restLength, 0)); break;
    case kSet: SetColor(FindColor(rest, restLength, kColorNone)); break;
    case kPop: PopColor(); break;
    default: break;   // background commands and unknown tags change nothing
    }
}

} // namespace

void SetConsoleOutput(bool on) {
    g_output.store(on ? 1 : 0, std::memory_order_relaxed);
}

bool IsConsoleOutputOn() {
    return OutputOn();
}

void PrintTagged(const char* text) {
    if (!text) return;
    constexpr size_t kChunk = 255;
    constexpr size_t kTagKept = 32;
    char chunk[kChunk + 1];
    size_t n = 0;
    auto flush = [&] {
        if (n == 0) return;
        chunk[n] = '\0';
        Write(chunk);
        n = 0;
    };
    const char* p = text;
    while (*p) {
        char c = *p++;
        if (c == '{') {
            char tag[kTagKept + 1];
            size_t t = 0;
            while (*p && *p != '}') {
                if (t < kTagKept) tag[t++] = *p;
                ++p;
            }
            if (!*p) break;   // an unterminated tag is dropped
            ++p;
            tag[t] = '\0';
            flush();
            ApplyTag(tag, t);
            continue;
        }
        chunk[n++] = c;
        if (n == kChunk) flush();
    }
    flush();
}

void Println(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // With the console off nothing is written and a line's only effect is its colour tags: a
    // line that cannot hold one is not formatted at all (some are logged every frame).
    if (!OutputOn() && !FormatMayPrintTagOpen(format, args)) {
        va_end(args);
        return;
    }
    char buffer[1024];
    int n = FormatN(buffer, sizeof buffer, 1022, format, args);
    va_end(args);
    buffer[n] = '\n';
    buffer[n + 1] = '\0';
    PrintTagged(buffer);
}

void ReportError(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    VFormat(buffer, sizeof buffer, format, args);
    va_end(args);
    PrintTagged(buffer);
}

void LogPushColor(int color) {
    PushColor(color);
}

void LogPopColor() {
    PopColor();
}

ConsoleColorState GetConsoleColorState() {
    SpinLockGuard guard(ColorLock());
    return g_colors;
}

void ResetConsoleColors() {
    SpinLockGuard guard(ColorLock());
    g_colors = ConsoleColorState();
}

ConsoleWriter SetConsoleWriter(ConsoleWriter writer) {
    return g_writer.exchange(writer ? writer : &DefaultWriter, std::memory_order_acq_rel);
}

} // namespace kzf
