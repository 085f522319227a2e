/*
 * Keeps one text with its pending and in-flight flags and a save counter, all behind one mutex, so
 * one thread can queue text while another reads or posts it. Each call takes the lock on its own,
 * so state read by one call may have changed by the next.
 */
#include "Game/Persistence/TrackingLog.h"

TrackingLog* TrackingLog::GetInstance() {
    static TrackingLog instance;
    return &instance;
}

bool TrackingLog::IsPending() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return pending_;
}

std::string TrackingLog::GetPendingText() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return text_;
}

void TrackingLog::SetPending(bool pending) {
    std::lock_guard<std::mutex> guard(mutex_);
    pending_ = pending;
}

bool TrackingLog::IsInFlight() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return inFlight_;
}

void TrackingLog::SetInFlight(bool inFlight) {
    std::lock_guard<std::mutex> guard(mutex_);
    inFlight_ = inFlight;
}

void TrackingLog::QueueText(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    text_ = text;
    // An empty text clears the pending flag, so queuing "" withdraws what was waiting; the
    // in-flight flag is left alone.
    pending_ = !text.empty();
}

const char* TrackingLog::GetServerUrl() const {
    // A deployment value; the tracking log's own configuration supplies the real one.
    return "http://tracking.invalid/log.php";
}

void TrackingLog::OnServerReply(const char*) {
    std::lock_guard<std::mutex> guard(mutex_);
    text_.clear();
    pending_ = false;
    inFlight_ = false;
}

void TrackingLog::Save() {
    std::lock_guard<std::mutex> guard(mutex_);
    ++saves_;
}

int32_t TrackingLog::SaveCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return saves_;
}
