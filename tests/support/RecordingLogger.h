#pragma once
// An engine logger that keeps every line, for tests that check messages and levels.
#include "quarra/core/Log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace kztest {

class RecordingLogger : public quarra::IEngineLogger {
public:
    struct Line {
        std::string text;
        std::string hint;
        int level;
    };

    int getLogLevel() const override { return level_; }
    void setLogLevel(int level) override { level_ = level; }
    void log(const char* text, int level) override { add(text ? text : "", "", level); }
    void log(const char* text, const char* hint, int level) override {
        add(text ? text : "", hint ? hint : "", level);
    }
    void logv(int level, const char* format, va_list args) override {
        char buf[4096];
        std::vsnprintf(buf, sizeof buf, format, args);
        add(buf, "", level);
    }

    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> g(m_);
        return lines_;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_);
        lines_.clear();
    }
    // Whether some line contains the text (at the level, when one is given).
    bool contains(const std::string& text, int level = -1) const {
        std::lock_guard<std::mutex> g(m_);
        for (const Line& l : lines_)
            if (l.text.find(text) != std::string::npos && (level < 0 || l.level == level)) return true;
        return false;
    }

private:
    void add(std::string text, std::string hint, int level) {
        std::lock_guard<std::mutex> g(m_);
        lines_.push_back(Line{std::move(text), std::move(hint), level});
    }

    mutable std::mutex m_;
    std::vector<Line> lines_;
    int level_ = 0;
};

// Installs a recording logger for a scope and removes it afterwards.
class ScopedLogger {
public:
    ScopedLogger() : logger_(new RecordingLogger) { quarra::setEngineLogger(logger_.get()); }
    ~ScopedLogger() { quarra::setEngineLogger(nullptr); }
    RecordingLogger* operator->() { return logger_.get(); }
    RecordingLogger& get() { return *logger_; }

private:
    quarra::RefPtr<RecordingLogger> logger_;
};

} // namespace kztest
