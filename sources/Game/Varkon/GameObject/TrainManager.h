#pragma once
// The owner of the city's trains: the path names of "./TrainPath.pyarray" (int32 count, then
// per name an int32 length and its bytes), one train per path found (an engine, two cars and a
// reversed engine at the tail), one train moving at a time (the turn passes on whenever the
// current one turns at a path end), the trains' camera rule each frame and their alignment
// with their paths after the physics step.
//
// Game thread only.
#include "IO/Audio/SoundManager.h"

#include <cstdint>
#include <string>
#include <vector>

class EngineCar;
class LevelObject;
class Path;

class TrainManager {
public:
    static constexpr const char* kPathFile = "./TrainPath.pyarray";
    static constexpr const char* kRideSound = "sfx_monorail_ride_loop";
    // Objects farther from the player than this (squared: 10000 units) make no ride sound.
    static constexpr float kRideSoundRangeSq = 100000000.0f;

    static TrainManager* GetInstance();
    // At process exit: engines that outlive the manager are told they are no longer registered
    // (they would otherwise leave a manager that is gone).
    ~TrainManager();

    // Reads the path file once (until Forget), builds the trains; returns 1.
    int32_t LoadPaths();
    // Rebuilds every train at the start of its path, train 0 current.
    void CreateTrains();
    // Destroys every train with its cars; no train current.
    void RemoveTrains();
    // Per frame before the physics step: the paths drawn while "showPath" is on, every train's
    // camera rule, the current train's step while the in-game switch "useTrain" is on.
    void Update(float dt);
    // Per frame after the physics step: the trains aligned with their paths while "useTrain"
    // is on; then each ride sound follows the nearest moving car or engine near the player
    // (the faster train first at equal distance), or stops when none is left.
    void UpdatePostPhysics();
    // An engine with a path joins the trains (once); the first becomes current.
    void RegisterTrain(EngineCar* train);
    // An engine leaving the world leaves the trains (the current index follows).
    void UnregisterTrain(EngineCar* train);
    // The level's objects are cleared: trains and paths are forgotten (not destroyed: the
    // clearing frees them), and the next LoadPaths reads the file again.
    void Forget();

    // The names of a path file's bytes: a count below 0, a name length below 0 or a name past
    // the end stops the list there (one log line naming the file); a cut name keeps what came,
    // the missing bytes zero.
    static std::vector<std::string> ReadPathNames(const uint8_t* data, int64_t size, const char* file);

    std::vector<Path*> paths;
    std::vector<EngineCar*> trains;
    // One ride sound per path entry (empty until it first plays).
    std::vector<EmitterHandle> rideSounds;
    bool loaded = false;
    int32_t current = -1;

private:
    struct Candidate {
        LevelObject* object;
        float priority;
        float ratio;
    };
    // Kept between frames: the ride sounds choose without allocating.
    std::vector<Candidate> candidates_;
};

// The debug switch "showPath" (off): the train paths drawn as debug lines. (The trains' other
// switch, "useTrain", is the in-game update's.)
extern bool gShowPath;
