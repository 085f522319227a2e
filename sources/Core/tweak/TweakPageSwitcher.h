#pragma once
// STAND-IN: the tweak-page switcher as the input translation meets it: it receives key records
// (keys 41 to 51 choose and close tweak pages). It only keeps the most recent records; the
// switcher itself (its pages and the keys' actions) replaces this file.
#include <cstddef>
#include <cstdint>
#include <vector>

// A key the frame's input translation saw: type 204 (down) or 205 (released), the time in
// milliseconds, the character and the key code.
struct TweakKeyRecord {
    int32_t type = 0;
    int64_t time = 0;
    int32_t character = 0;
    int32_t code = 0;
};

class TweakPageSwitcher {
public:
    static constexpr size_t kKept = 256;

    static TweakPageSwitcher* GetInstance();

    void OnKey(const TweakKeyRecord& record);

    // The records received, oldest first (at most the last kKept).
    const std::vector<TweakKeyRecord>& GetRecords() const { return records_; }
    void ClearRecords() { records_.clear(); }

private:
    TweakPageSwitcher() = default;

    std::vector<TweakKeyRecord> records_;
};
