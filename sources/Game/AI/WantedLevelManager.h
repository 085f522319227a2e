#pragma once
// The player's wanted level (0 to 5 stars) and its heat (0 to 500, a star per 100). Crimes add
// heat from the crime table "./Mayhem.gmap" by the kind of crime and the current level; police
// that see the player keep the level alive; unseen long enough, the stars drain on the HUD and
// then all go at once. It also keeps where the police last saw the player, and offers what
// stories, races, pickups and the player code use to set, raise, drop, freeze, save and restore
// the level.
//
// One process-wide instance, made by the first caller that asks, updated once a frame by the
// in-game state and deleted with it. Game thread only.
#include "Core/Updatable.h"

#include <cstdint>
#include <vector>

class LevelObject;

class WantedLevelManager : public Updatable {
public:
    static constexpr int32_t kMaxLevel = 5;
    static constexpr int32_t kHeatPerLevel = 100;
    static constexpr int32_t kMaxHeat = kMaxLevel * kHeatPerLevel;
    // Values a crime row must hold: heat at levels 0 to 4, and at level 0 before a police witness.
    static constexpr int32_t kRowValues = 6;
    static constexpr int32_t kWitnessedValue = 5;
    // The crime a police officer reports when it takes the player as its target on sight.
    static constexpr int32_t kCrimeSeenByPolice = 15;
    static constexpr const char* kFileName = "./Mayhem.gmap";
    static constexpr int32_t kTutorialTitle = 12578;
    static constexpr int32_t kTutorialText = 12579;

    // Made (reading the crime table) when missing.
    static WantedLevelManager* GetInstance();
    // The instance if one exists; nothing is made.
    static WantedLevelManager* Peek();
    static void Destroy();

    ~WantedLevelManager() override = default;
    void Update(double elapsedMs) override;

    // Reads the crime table: a row count, then per row a value count and the values. A damaged
    // table keeps the rows that fit, with a log line; a missing one adds no heat.
    void LoadCrimeTable(const char* path = kFileName);

    void ReportCrime(int32_t kind);
    // Whether an act against the object is a crime: every act while all acts are crimes,
    // otherwise acts against objects without a name or alias (those scripts hold are exempt).
    bool CountsAsCrime(const LevelObject* object) const;
    // Levels outside 0..5 are clamped to it.
    void SetWantedLevel(int32_t level);
    void RaiseWantedLevel(int32_t level);
    // Takes n stars (stopping at 0) and as much of the escape already made as the drop skips.
    void DropLevels(int32_t n);
    void Reset();
    void SaveHeat() { savedHeat = heat; }
    void RestoreHeat();
    void Freeze() { frozen = true; }
    void Unfreeze() { frozen = false; }
    void SetHold(bool flag) { hold = flag; }
    // -1 keeps the open end (0 or 5).
    void SetLevelRange(int32_t minimum, int32_t maximum);
    void ResetLevelRange();
    void SetHeatReduction(int32_t percent) { heatReduction = percent; }
    void SetAllActsAreCrimes(bool flag) { allActsAreCrimes = flag; }

    int32_t GetLevel() const { return level; }
    int32_t GetHeat() const { return heat; }
    // A police model (on foot or a police vehicle): its metatype's wanted-level list starts with
    // a level.
    static bool IsPolice(const LevelObject* object);
    // The escape time of a level (1..5); level 0 and below give the lose delay, above 5 level 5's.
    double EscapeTimeOf(int32_t level) const;

    int32_t level = 0;
    int32_t heat = 0;
    std::vector<std::vector<int32_t>> crimeTable;
    int32_t savedHeat = 0;
    bool hold = false;
    int32_t timeWanted = 0;
    float speed = 1.0f;
    double loseDelay = 30000.0;
    double escapeTime[kMaxLevel] = {13000.0, 21000.0, 29000.0, 37000.0, 45000.0};
    double loseTimer = 0.0;
    double escapeTimer = 0.0;
    bool escaping = false;
    bool frozen = false;
    bool spotted = false;
    bool allActsAreCrimes = false;
    int32_t heatReduction = 0;
    int32_t minLevel = 0;
    int32_t maxLevel = kMaxLevel;

    // Where the police last saw the player, and whether they are looking for the player; the
    // characters read both.
    float lastKnownPlayerPosition[3] = {};
    bool policeSearching = false;
    // The police know where the player is without seeing the player (a tip, a helicopter): police
    // on the case keep attacking while it is set.
    bool playerLocated = false;
    // STAND-IN until the story's hostility switch lands: every story character takes the player's
    // side as hostile while it is set.
    bool storyCharactersHostile = false;

private:
    WantedLevelManager() { LoadCrimeTable(); }
    // The first police officer, on foot or driving, that witnesses a crime by the player now.
    bool PoliceWitnessExists() const;
    // Level and heat back to 0 with the police no longer searching.
    void Clear();
};
