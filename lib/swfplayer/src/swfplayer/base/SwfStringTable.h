#pragma once
// A table of interned strings: one string object per distinct text (texts compare byte for
// byte), owned by the table and marked interned, so that names can be compared and hashed
// once and kept by pointer. Each player has one; objects without a player use the process's.
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfString.h"

#include <atomic>
#include <cstdint>

namespace swfplayer {

class SwfStringTable {
public:
    SwfStringTable() = default;
    SwfStringTable(const SwfStringTable&) = delete;
    SwfStringTable& operator=(const SwfStringTable&) = delete;
    // Frees every string it interned.
    ~SwfStringTable();

    // The interned string of the text, made on first request; null only when memory is
    // refused.
    SwfString* intern(const char* text, int32_t length);
    SwfString* intern(const char* text);
    SwfString* intern(const SwfString& text);
    int32_t size() const { return strings_.size(); }

private:
    SwfHash<SwfString*, uint8_t, SwfStringExactTraits> strings_;
};

// The process-wide table for objects without a player. It is never freed, so that names held
// by objects that live until the process ends stay valid.
SwfStringTable& swf_global_string_table();

// Moves on whenever interned strings are freed (a table of them ends) or a table of standard
// names may gain an entry: an answer remembered under a name's address holds only while the
// epoch it was found in is the current one.
inline std::atomic<uint32_t> g_swfNameEpoch{0};
inline uint32_t swf_name_epoch() { return g_swfNameEpoch.load(std::memory_order_relaxed); }
inline void swf_advance_name_epoch() { g_swfNameEpoch.fetch_add(1, std::memory_order_relaxed); }

} // namespace swfplayer
