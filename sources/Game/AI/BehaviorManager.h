#pragma once
// The behaviour table: every behaviour of "Behaviors_pyarray.bin", linked by index after reading
// (so records may name later ones), with the four behaviours the game knows by name. Loaded once
// while the city loads, its action scripts bound after the AI scripts are loaded, destroyed when
// the city is left; never changed in between. Game thread only.
//
// The file is outside data: counts, lengths and indices are bounded by the bytes left, a
// transition naming no valid target or list is dropped, a damaged condition is reported; each
// with a log line naming the file. A damaged file keeps the records read before the damage.
#include "Game/AI/Behavior.h"

#include <cstdint>
#include <memory>

class BehaviorManager {
public:
    static constexpr const char* kFileName = "./Behaviors_pyarray.bin";

    // Reads the table unless it is loaded already.
    static void Load();
    // Binds every behaviour's and transition's action script (AI scripts by index; an index
    // naming no script gives none).
    static void ResolveScripts();
    // The manager, or null before Load and after Destroy.
    static BehaviorManager* GetInstance() { return instance_; }
    // The behaviour at that index; null outside 0..count-1 or without a table.
    static Behavior* GetBehavior(int32_t index);
    // Deletes the table and the manager; the well-known behaviours become null.
    static void Destroy();

    int32_t GetCount() const { return count_; }

    // Found by exact name at load; the last record of a name wins.
    static Behavior* playerBehavior;
    static Behavior* dieBehavior;
    static Behavior* shutdownBehavior;
    static Behavior* characterBehavior;

private:
    BehaviorManager() = default;
    void ReadFile();
    void Link();

    static BehaviorManager* instance_;
    std::unique_ptr<Behavior[]> behaviors_;
    int32_t count_ = 0;
};
