/*
 * Passes log calls on to one replaceable logger. The global pointer owns a reference and is read
 * and swapped under a spin lock, while the logger itself is called with the lock released, so a
 * logger that logs again does not deadlock on it. With no logger set, messages are dropped.
 */
#include "quarra/core/Log.h"

#include "kzf/thread/SpinLock.h"

namespace quarra {

namespace {

kzf::SpinLock g_loggerLock;
IEngineLogger* g_logger = nullptr;

// A reference held across the call, so that a logger removed meanwhile stays alive.
RefPtr<IEngineLogger> CurrentLogger() {
    kzf::SpinLockGuard guard(g_loggerLock);
    return RefPtr<IEngineLogger>(g_logger);
}

} // namespace

void setEngineLogger(IEngineLogger* logger) {
    // Grabbing before the old reference is dropped keeps the logger alive when the same one is set
    // again.
    if (logger) logger->grab();
    IEngineLogger* old;
    {
        kzf::SpinLockGuard guard(g_loggerLock);
        old = g_logger;
        g_logger = logger;
    }
    // Dropped outside the lock, since this may destroy the logger.
    if (old) old->drop();
}

IEngineLogger* getEngineLogger() {
    kzf::SpinLockGuard guard(g_loggerLock);
    // No reference is added for the caller.
    return g_logger;
}

void printLog(const char* text, int level) {
    if (auto logger = CurrentLogger()) logger->log(text, level);
}

void printLogWithHint(const char* text, const char* hint, int level) {
    if (auto logger = CurrentLogger()) logger->log(text, hint, level);
}

void printLogf(int level, const char* format, ...) {
    if (auto logger = CurrentLogger()) {
        va_list args;
        va_start(args, format);
        logger->logv(level, format, args);
        va_end(args);
    }
}

void printErrorf(const char* format, ...) {
    if (auto logger = CurrentLogger()) {
        va_list args;
        va_start(args, format);
        logger->logv(ELL_INFORMATION, format, args);
        va_end(args);
    }
}

void setLogLevel(int level) {
    if (auto logger = CurrentLogger()) logger->setLogLevel(level);
}

int getLogLevel() {
    if (auto logger = CurrentLogger()) return logger->getLogLevel();
    return ELL_NONE;
}

} // namespace quarra
