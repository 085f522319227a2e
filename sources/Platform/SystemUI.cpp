/*
 * Keeps the status bar and orientation values as independent atomics that setters overwrite and
 * getters return unchecked, and guards the idiom by a mutex because its answer is made of two
 * variables. The language is taken from FillDeviceInfo at each call, and PlatformLog turns
 * printf-style arguments into one tagged console line.
 */
#include "Platform/SystemUI.h"

#include "Utils/DeviceUtils.h"
#include "kzf/console/Console.h"
#include "kzf/console/Format.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace {

std::atomic<int> g_statusBarOrientation{1};
std::atomic<bool> g_statusBarHidden{false};
std::atomic<int> g_deviceOrientation{0};
std::mutex g_idiomMutex;
// Tells an answer replaced by nothing from one never replaced: g_idiom is empty in both cases, but
// only the second gives the phone idiom.
bool g_idiomReplaced = false;
std::optional<int> g_idiom;

} // namespace

namespace SystemUI {

int GetStatusBarOrientation() {
    return g_statusBarOrientation.load(std::memory_order_acquire);
}

void SetStatusBarOrientation(int orientation) {
    g_statusBarOrientation.store(orientation, std::memory_order_release);
}

bool IsStatusBarHidden() {
    return g_statusBarHidden.load(std::memory_order_acquire);
}

void SetStatusBarHidden(bool hidden) {
    g_statusBarHidden.store(hidden, std::memory_order_release);
}

int GetDeviceOrientation() {
    return g_deviceOrientation.load(std::memory_order_acquire);
}

void SetDeviceOrientation(int orientation) {
    g_deviceOrientation.store(orientation, std::memory_order_release);
}

std::optional<int> GetUserInterfaceIdiom() {
    std::lock_guard<std::mutex> guard(g_idiomMutex);
    return g_idiomReplaced ? g_idiom : std::optional<int>(kIdiomPhone);
}

void SetUserInterfaceIdiom(std::optional<int> idiom) {
    std::lock_guard<std::mutex> guard(g_idiomMutex);
    g_idiomReplaced = true;
    g_idiom = idiom;
}

void ResetUserInterfaceIdiom() {
    std::lock_guard<std::mutex> guard(g_idiomMutex);
    g_idiomReplaced = false;
    g_idiom.reset();
}

std::optional<std::string> GetAdvertisingIdentifier() {
    return std::nullopt;
}

std::optional<std::string> GetIdentifierForVendor() {
    return std::nullopt;
}

std::string GetPreferredLanguage() {
    DeviceInfo info;
    FillDeviceInfo(info);
    return info.language.empty() ? std::string("en") : info.language;
}

} // namespace SystemUI

void PlatformLog(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    kzf::VFormat(text, sizeof text, format, args);
    va_end(args);
    // Runs after formatting, so braces that came in through the arguments are replaced as well:
    // "{a}" is logged as "(a)". One character takes the place of one, so the length stays.
    for (char* c = text; *c; ++c) {
        if (*c == '{') *c = '(';
        else if (*c == '}') *c = ')';
    }
    kzf::PrintTagged(text);
}
