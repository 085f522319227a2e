#pragma once
// The mission table file as the mission tests write it: fields in file order, the numbers a
// record's place and kind tell apart. Record i pays 100 (i + 1) cash and 10 (i + 1) respect, ends
// with text 5000 + i, has title text 8000 + i and tracking id 900 + i; a replayable mission names
// its replay "Replay".
#include "Game/Scripts/Mission.h"

#include "../../TableBytes.h"

#include <optional>
#include <string>
#include <vector>

namespace gametest {

struct MissionRow {
    int32_t type, chapter, number, group;
    std::string giver = "Giver";
};

// `count` replaces the record count written first (to write damaged tables).
inline Bytes MissionTableBytes(const std::vector<MissionRow>& rows, std::optional<int32_t> count = std::nullopt) {
    Bytes b;
    Put(b, count.value_or(int32_t(rows.size())));
    int32_t i = 0;
    for (const MissionRow& r : rows) {
        for (int32_t v : {100 * (i + 1), r.chapter, 5000 + i}) Put(b, v);
        PutText(b, r.giver);
        for (int32_t v : {6000 + i, 7000 + i, r.number, r.type}) Put(b, v);
        PutText(b, r.type == kMissionReplayable ? "Replay" : "");
        for (int32_t v : {r.group, 0, 10 * (i + 1), 8000 + i, 900 + i, 9000 + i}) Put(b, v);
        ++i;
    }
    return b;
}

} // namespace gametest
