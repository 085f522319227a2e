#pragma once
// How the seven factions regard one another, and a switch per faction. Characters ask it whether
// another character is a friend or a foe when they pick targets, react to threats, take damage
// and share what they see; script commands change relations and switches.
//
// Relations are kept in hundredths: a file value of 1 is 100 here. The table comes from
// "./Factions.array" (a reserved int32, then 7 rows of 7 int32); the file's lower triangle wins,
// since each row also writes its mirror cell. Game thread only.
#include <cstdint>

class FactionsManager {
public:
    enum Faction : int32_t {
        kPlayer = 0,
        kCivilian = 1,
        kPolice = 2,
        kAssassinos = 3,
        kDisciples = 4,
        kSyndicate = 5,
        kZombies = 6,
        kFactionCount = 7,
    };
    static constexpr const char* kFileName = "./Factions.array";

    // Created, then loaded, on first use; lives for the rest of the process.
    static FactionsManager* GetInstance();

    // Reads the table from the file and switches every faction on. A missing or short file
    // leaves the neutral table (see SetDefaults) and a log line.
    void Load(const char* path = kFileName);
    // Every faction neutral towards every other, each one fully friendly with itself.
    void SetDefaults();

    // Indices outside 0..6 answer neutral (neither friendly nor hostile, relation 0).
    bool IsFriendly(int32_t a, int32_t b) const;
    bool IsHostile(int32_t a, int32_t b) const;
    // In whole units, truncated toward zero.
    int32_t GetRelation(int32_t a, int32_t b) const;
    // How a regards b, in whole units; b's view of a stays as it was.
    void SetRelation(int32_t a, int32_t b, int32_t value);
    // One step worse both ways: a friendly or neutral relation loses 1, a hostile one becomes
    // exactly -1. A faction's view of itself never changes.
    void WorsenRelation(int32_t a, int32_t b);
    // "Player", "Civilian", ...; "" for an index outside the table.
    static const char* GetFactionName(int32_t index);
    // Nothing to do: callers touch the manager to have it created and loaded.
    void Touch() {}

    // The per-faction switch: a character of a switched-off faction neither takes over what its
    // friends see nor answers their threats. Out-of-range indices read as off and are not set.
    bool IsEnabled(int32_t faction) const;
    void SetEnabled(int32_t faction, bool enabled);

    // relations[a][b]: how faction a regards faction b, in hundredths.
    int32_t relations[kFactionCount][kFactionCount] = {};
    uint8_t factionEnabled[kFactionCount] = {};

private:
    FactionsManager() { SetDefaults(); }
};
