#pragma once
// STAND-IN: the game's tracking log as the application shell meets it: the text waiting to be
// posted with its pending and in-flight flags, the server it goes to, the reply hook and the
// save on entering the background. The tracking log itself (its events, packages, file and
// reply codes) replaces this file.
#include <cstdint>
#include <mutex>
#include <string>

class TrackingLog {
public:
    static TrackingLog* GetInstance();

    // The text the next post carries and whether it waits to be posted. The shell reads these
    // on the main thread while the game adds events on its own thread.
    bool IsPending() const;
    std::string GetPendingText() const;
    void SetPending(bool pending);
    bool IsInFlight() const;
    void SetInFlight(bool inFlight);
    // Makes text the pending text (what the tracked events do once a package is ready).
    void QueueText(const std::string& text);

    // The tracking-log server the pending text is posted to (zero-terminated).
    const char* GetServerUrl() const;
    // The server's answer to a post: the pending text has been taken.
    void OnServerReply(const char* reply);
    // Writes the log file; here it only counts the saves.
    void Save();
    int32_t SaveCount() const;

private:
    TrackingLog() = default;

    mutable std::mutex mutex_;
    std::string text_;
    bool pending_ = false;
    bool inFlight_ = false;
    int32_t saves_ = 0;
};
