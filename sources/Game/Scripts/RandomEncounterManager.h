#pragma once
// Random encounters: small scripted scenes staged around the player while no mission or
// cinematic runs. The level holds encounter markers (object kind 29, where a scene may happen)
// and spots (parent markers, kind 28, groups of objects laid out around their parent). Every
// 20 seconds, once the last encounter's script has stopped, the manager picks a marker in a ring
// around the player, takes the first encounter of the marker's type, reserves its population
// with the spawn manager and, once there is room, moves the spot onto the marker, activates it
// and starts the encounter's story script.
//
// "./RandomEncounters.gmap": int32 N, then N records of six int32 (EncounterRecord's fields in
// order). A record whose script is -1 is not kept. Game thread only.
#include "quarra/core/EngineString.h"
#include "quarra/debugger/Tweakable.h"

#include <cstdint>
#include <memory>
#include <vector>

class LevelObject;
class Script;

struct EncounterRecord {
    int32_t civilians = 0;
    int32_t parked = 0;
    int32_t vehicles = 0;
    int32_t spotType = 0;
    int32_t markerType = 0;
    int32_t scriptIndex = 0;
};

// Diagnostic switches of the debug page ("Debug random encounter", "Debug marker", "Debug
// spot"); the encounter logic does not read them.
extern bool gDebugRandomEncounter;
extern bool gDebugEncounterMarker;
extern bool gDebugEncounterSpot;

class RandomEncounterDebugPage;

class RandomEncounterManager {
public:
    static constexpr const char* kFile = "./RandomEncounters.gmap";
    static constexpr int32_t kSpotKind = 28;
    static constexpr int32_t kMarkerKind = 29;
    static constexpr int32_t kCycleMs = 20000;
    static constexpr int32_t kRecordBytes = 24;
    // The ring around the player: a marker at least 3500 units from the vehicle centre's inner
    // point, at most 6000 from its outer point, less than 3000 above or below.
    static constexpr float kInnerDistanceSq = 12250000.0f;
    static constexpr float kOuterDistanceSq = 36000000.0f;
    static constexpr int32_t kHeightLimit = 3000;

    static RandomEncounterManager* GetInstance();
    ~RandomEncounterManager();

    // The table from the file, the debug page, and the level's markers and spots: every object
    // of kind 28 or 29 in lists 0, 1, 2 and 4 moves to list 3, and the parent markers there
    // bind their children. A missing file leaves an empty table.
    void Load();
    // The table alone from the file's bytes (the file named for the log lines). N below 1 gives
    // an empty table; a count beyond the records the bytes hold is cut with a log line; a file
    // without a -1 record keeps at most N - 1 records.
    void LoadTable(const uint8_t* bytes, size_t size, const char* file);
    void Update(int32_t elapsedMs);
    void ChooseEncounter();
    // A random candidate marker of list 3 in the ring; null when there is none.
    LevelObject* ChooseMarker();
    void ActivateEncounter();
    void EndEncounter();
    // With endRunning, the chosen encounter ends first; the reservation is released and no
    // update runs until Enable.
    void Disable(int32_t endRunning);
    void Enable() { disabled = false; }

    // The chosen record's script; null without one.
    Script* GetRecordScript(const EncounterRecord* r) const;
    // Back to the start: empty table, nothing chosen, enabled, countdown 0, no page.
    void Reset();
    // The level's objects are about to go: the chosen marker and spot (and the page's marker)
    // are forgotten, without touching them; the table and the countdown stay.
    void ForgetLevel();

    RandomEncounterDebugPage* GetDebugPage() const { return page.get(); }

    int32_t countdown = 0;
    int32_t recordCount = 0;
    int32_t lastSpotType = 0;
    // The marker type of the last chosen encounter: markers of that type are left out of the
    // next choice while another type has a candidate, so the same scene does not come twice in
    // a row where the level offers something else.
    int32_t lastMarkerType = -1;
    bool disabled = false;
    bool pending = false;
    std::vector<EncounterRecord> records;
    LevelObject* marker = nullptr;
    LevelObject* spot = nullptr;
    const EncounterRecord* record = nullptr;

private:
    RandomEncounterManager() = default;
    std::unique_ptr<RandomEncounterDebugPage> page;
};

// The "Random encounter" page of the in-game debugger: diagnostic switches, the record choice
// and test buttons (labels as the tools know them).
class RandomEncounterDebugPage : public quarra::Tweakable {
public:
    explicit RandomEncounterDebugPage(RandomEncounterManager* manager);

    bool debugScript = false;
    bool teleportPlayer = false;
    int32_t selected = 0;
    LevelObject* pageMarker = nullptr;

protected:
    void onValueChanged(const char* name) override;

private:
    void RunSelected();
    void RewindRecord(const EncounterRecord& r);
    // The player onto the object, its debug byte inverted and its node raised by 300.
    void TeleportPlayerTo(LevelObject* object);
    const EncounterRecord* Selected() const;

    RandomEncounterManager* manager;
    quarra::EngineString button;
};
