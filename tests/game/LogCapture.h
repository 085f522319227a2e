/*
 * Swaps the console's writer for one that appends each printed chunk to a static text under a
 * mutex, and puts the former writer and on/off state back when destroyed.
 */
#pragma once
// Captures what the console prints (from any thread) while it lives.
#include "kzf/console/Console.h"

#include <mutex>
#include <string>

namespace gametest {

class LogCapture {
public:
    // The on/off state has to be read before output is switched on. The text is shared by all
    // captures, so it is emptied before the writer is installed.
    LogCapture() : wasOn_(kzf::IsConsoleOutputOn()) {
        Text().clear();
        kzf::SetConsoleOutput(true);
        previous_ = kzf::SetConsoleWriter(&Write);
    }
    ~LogCapture() {
        kzf::SetConsoleWriter(previous_);
        kzf::SetConsoleOutput(wasOn_);
    }
    std::string text() const {
        std::lock_guard<std::mutex> guard(Mutex());
        return Text();
    }
    bool contains(const std::string& piece) const { return text().find(piece) != std::string::npos; }
    size_t count(const std::string& piece) const {
        std::string all = text();
        size_t n = 0;
        // Continues after each match, so overlapping ones are not counted: "aa" occurs once in
        // "aaa".
        for (size_t at = all.find(piece); at != std::string::npos; at = all.find(piece, at + piece.size())) ++n;
        return n;
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::string& Text() {
        static std::string text;
        return text;
    }
    static void Write(const char* chunk) {
        std::lock_guard<std::mutex> guard(Mutex());
        Text() += chunk;
    }

    bool wasOn_;
    kzf::ConsoleWriter previous_ = nullptr;
};

} // namespace gametest
