#pragma once
#include "quarra/core/IRefCounted.h"

#include <cstdarg>

namespace quarra {

// Log levels: 0 progress, 1 information, 2 warnings, 3 errors.
enum ELogLevel { ELL_PROGRESS = 0, ELL_INFORMATION = 1, ELL_WARNING = 2, ELL_ERROR = 3, ELL_NONE = 4 };

// The process-wide logger a game installs to receive engine messages. The engine ships none.
class IEngineLogger : public IRefCounted {
public:
    virtual int getLogLevel() const = 0;
    virtual void setLogLevel(int level) = 0;
    virtual void log(const char* text, int level) = 0;
    virtual void log(const char* text, const char* hint, int level) = 0;
    virtual void logv(int level, const char* format, va_list args) = 0;

    // Cleared by the device that adopted the logger when it goes.
    void* device = nullptr;
};

// Installs the logger (a counted reference is kept), or removes it with null.
void setEngineLogger(IEngineLogger* logger);
IEngineLogger* getEngineLogger();

// All of these do nothing without an installed logger; getLogLevel then answers 4.
void printLog(const char* text, int level);
void printLogWithHint(const char* text, const char* hint, int level);
void printLogf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// printLogf at level 1.
void printErrorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setLogLevel(int level);
int getLogLevel();

} // namespace quarra
