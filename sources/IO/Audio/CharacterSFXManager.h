#pragma once
// Characters' voices and reactions: sound sets of one label per sound event (94 columns, column
// 66 the set's name) from "./CharacterSoundFX.gmap", and animation timelines from
// "./timelines.gmap" that start scripts at given times of an animation. A character holds the
// index of its set; its events are played at its position through the sound manager.
#include <cstdint>
#include <string>
#include <vector>

class Character;
class LevelObject;

struct CharacterSoundSet {
    std::string columns[94];
    const std::string& name() const { return columns[66]; }
};

struct AnimationTimeline {
    std::vector<int32_t> timesMs;   // converted from frames at 30 per second
    std::vector<int32_t> scripts;
};

// What an event's play depends on besides the set: filled from the character by
// playCharacterSound, given directly by tests.
struct CharacterSoundContext {
    int32_t set = -1;
    int32_t playerLevel = -1;                  // -1 before the first level
    int32_t rememberedVehicleKind = -1;        // the vehicle event 4 is about; -1 none
    int32_t currentVehicleKind = -1;           // -1 on foot
    // Event 37's condition: the character's linked character (the leader it follows, else the
    // player it is linked to) is in the world with its node, the player, alive, and in a vehicle.
    bool linkedCharacterDrives = false;
    bool positioned = false;
    float position[3] = {};
};

class CharacterSFXManager {
public:
    static constexpr int32_t kColumns = 94;
    static constexpr int32_t kLastEvent = 93;
    static constexpr int32_t kSharedEvent = 90;
    static constexpr int32_t kNameColumn = 66;
    static constexpr int32_t kCarKind = 4;
    static constexpr int32_t kMotorbikeKind = 5;
    static constexpr uint32_t kIdleGapMs = 5000;
    static constexpr const char* kSetsFile = "./CharacterSoundFX.gmap";
    static constexpr const char* kTimelinesFile = "./timelines.gmap";

    // Made on first use, reading both files.
    static CharacterSFXManager* GetInstance();
    static void destroyInstance();
    // Makes the manager the instance (owned from then on), the one before destroyed.
    static void SetInstance(CharacterSFXManager* manager);

    CharacterSFXManager();
    // The same from bytes (a missing file: null or size 0).
    CharacterSFXManager(const void* sets, int32_t setsSize, const void* timelines, int32_t timelinesSize);

    // The first set of that name; -1 when none.
    int32_t findCharacter(const std::string& name) const;
    // The set a character of that name speaks with: the set of the name itself, else the set
    // with the longest name that starts the character's name before a '_' ("Pedestrian_Male"
    // for "Pedestrian_Male_walker_0"); -1 when none.
    int32_t findSetFor(const std::string& characterName) const;
    // The set's label of the event; event 90 the shared label whatever the set. A set outside
    // the table or an event outside 0..93 answers an empty label.
    const std::string& getLabel(int32_t set, int32_t event) const;
    // The label the event plays now for the context (remapping, the "Assassinos" level lines);
    // empty when none.
    std::string labelFor(const CharacterSoundContext& context, int32_t event) const;
    // Plays the event for the context at its position (the idle lines at most one per five
    // seconds, nowMs the device timer); false when nothing played.
    bool playSound(const CharacterSoundContext& context, int32_t event, uint32_t nowMs);
    // The character's event: its set, vehicles and position taken from it.
    bool playCharacterSound(Character* character, int32_t event);
    // The timeline entry crossed between animation times a and b (reverse: played backwards);
    // -1 when none.
    int32_t chooseTimelineEntry(int32_t timeline, int32_t a, int32_t b, bool reverse) const;
    // Starts the script of the crossed entry (at most one per call) with the data.
    void triggerAnimationMapScript(void* data, int32_t timeline, int32_t a, int32_t b, bool reverse);
    // An animation with the timeline stepped from time `before` to `after` (ms from its clip's
    // start) of a clip `length` long, wrapped when it went round its end: the entries crossed
    // start their scripts on the subject, the part up to the end, then the part from the start.
    void playAnimationSound(LevelObject* subject, int32_t timeline, float before, float after, float length,
                            bool wrapped);

    int32_t GetSetCount() const { return int32_t(sets_.size()); }
    int32_t GetTimelineCount() const { return int32_t(timelines_.size()); }
    const AnimationTimeline* GetTimeline(int32_t index) const;
    const std::string& GetSharedLabel() const { return shared_; }
    // The time of the last rate-limited line (0 at start).
    static uint32_t& IdleStamp();
    // Who starts a timeline's scripts: by default the script of the timelines' category, run at
    // once on the data (a LevelObject, its subject), as a behaviour runs its actions.
    using ScriptStarter = void (*)(int32_t script, void* data);
    static ScriptStarter& Starter();

    static std::vector<CharacterSoundSet> ReadSets(const void* data, int32_t size, const char* name, std::string* shared);
    static std::vector<AnimationTimeline> ReadTimelines(const void* data, int32_t size, const char* name);

private:
    std::vector<CharacterSoundSet> sets_;
    std::vector<AnimationTimeline> timelines_;
    std::string shared_;
};
