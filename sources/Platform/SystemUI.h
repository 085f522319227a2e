#pragma once
// The small platform services the delegate and the movie player ask: the status bar, the
// user-interface idiom, the device identifiers, the preferred language, and the log. On this
// platform the status bar is a stored value with nothing to show, the idiom is the phone's,
// the identifiers are unavailable and the preferred language is the locale's.
#include <optional>
#include <string>

namespace SystemUI {

// Interface orientations: 1 portrait, 2 upside down, 3 landscape right, 4 landscape left.
int GetStatusBarOrientation();
void SetStatusBarOrientation(int orientation);
bool IsStatusBarHidden();
void SetStatusBarHidden(bool hidden);

// The device's physical orientation (0 unknown, 1 portrait, 2 upside down, 3 landscape left,
// 4 landscape right, 5 face up, 6 face down): the last one the platform reported, 0 until
// then. This platform has no sensor for it; the shell or a test sets it.
int GetDeviceOrientation();
void SetDeviceOrientation(int orientation);

constexpr int kIdiomPhone = 0;
constexpr int kIdiomTablet = 1;
// The idiom the device answers, or nothing when it does not answer the question.
std::optional<int> GetUserInterfaceIdiom();
// Replaces the answer (a launch option or a test); nothing restores the platform's.
void SetUserInterfaceIdiom(std::optional<int> idiom);
void ResetUserInterfaceIdiom();

// Nothing when the device has no such identifier.
std::optional<std::string> GetAdvertisingIdentifier();
std::optional<std::string> GetIdentifierForVendor();

// The first preferred language of the locale ("en" when the locale names none).
std::string GetPreferredLanguage();

} // namespace SystemUI

// Formats and logs a line of the platform layer. Outside texts may carry braces, which the
// console would take for colour tags; they are logged as parentheses.
void PlatformLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
