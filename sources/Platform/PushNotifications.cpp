/*
 * Stores payloads as a tree of texts and dictionaries, reads one text by its path of keys, and
 * lets a replaceable source answer registration requests. Both Set forms replace the whole entry,
 * so a key holds either a text or a dictionary, and Text and Describe tell them apart by the
 * dictionary pointer.
 */
#include "Platform/PushNotifications.h"

#include "Platform/GameDelegate.h"

#include <atomic>

PushPayload& PushPayload::Set(const std::string& key, const std::string& text) {
    entries_[key] = Value{text, nullptr};
    return *this;
}

PushPayload& PushPayload::Set(const std::string& key, const PushPayload& dictionary) {
    // A copy, so later Set calls on the argument do not show up in this payload.
    entries_[key] = Value{std::string(), std::make_shared<PushPayload>(dictionary)};
    return *this;
}

std::string PushPayload::Text(std::initializer_list<const char*> path) const {
    const PushPayload* at = this;
    size_t step = 0;
    for (const char* key : path) {
        if (!at || !key) return std::string();
        auto found = at->entries_.find(key);
        if (found == at->entries_.end()) return std::string();
        // For aps, alert, body the third step returns the text. Had alert been a text, at would be
        // null and the third pass would return an empty string.
        if (++step == path.size()) return found->second.dictionary ? std::string() : found->second.text;
        at = found->second.dictionary.get();
    }
    return std::string();
}

std::string PushPayload::Describe() const {
    std::string out;
    // The map gives the keys sorted: aps holding alert Hi and badge 1 reads aps = (alert = Hi;
    // badge = 1).
    for (const auto& [key, value] : entries_) {
        if (!out.empty()) out += "; ";
        out += key;
        out += " = ";
        // Appended piece by piece: GCC 12's -Wrestrict takes "(" + text for an overlapping
        // copy in Release builds (a false alarm).
        if (value.dictionary) {
            out += '(';
            out += value.dictionary->Describe();
            out += ')';
        } else {
            out += value.text;
        }
    }
    return out;
}

void LinuxPushSource::RegisterForRemoteNotifications(int, GameDelegate& delegate) {
    delegate.didFailToRegisterForRemoteNotificationsWithError("remote notifications are not available on this platform");
}

namespace {
LinuxPushSource g_linuxSource;
std::atomic<PushSource*> g_source{nullptr};
} // namespace

PushSource* GetPushSource() {
    PushSource* source = g_source.load(std::memory_order_acquire);
    return source ? source : &g_linuxSource;
}

void SetPushSource(PushSource* source) {
    g_source.store(source, std::memory_order_release);
}
