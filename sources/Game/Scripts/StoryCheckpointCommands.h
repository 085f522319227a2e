#pragma once
// The story's waits at places and in vehicles: reaching a checkpoint (on foot, in any vehicle or
// in a named one), getting into a vehicle, coming down to the ground and aiming at a photo
// target; and the checkpoint test that decides whether the player has reached a checkpoint,
// with the mission's wanted-level, player-level and ground conditions, its task texts and the
// checkpoint's marks and GPS destination.
//
// An object reference that names nothing is never used: the command logs it once, with its
// script, and a checkpoint wait keeps waiting.
#include "Game/Scripts/ScriptCommand.h"

#include <cstdint>

class LevelObject;

namespace storycheckpoint {

// Task texts the checkpoint test shows.
constexpr int32_t kTextTooWanted = 12313;
constexpr int32_t kTextNotWantedEnough = 12314;
constexpr int32_t kTextNeedsVehicle = 12315;
constexpr int32_t kTextOnFootOnly = 12316;
constexpr int32_t kTextLevelTooLow = 12317;
// Checkpoints of these metatypes are reached only in a vehicle, respectively only on foot.
constexpr int32_t kVehicleOnlyMetaType = 100;
constexpr int32_t kFootOnlyMetaType = 155;
// Object kinds the reach does not take out of the world: the shop and the teleport.
constexpr int32_t kShopKind = 21;
constexpr int32_t kTeleportKind = 22;

// The minimap icon and the pause-map entry of the object go (its marker stays). Nothing for null.
void RemoveMapEntries(LevelObject* object);
// The minimap icon on and the pause-map entry added unless it has one.
void AddMapEntries(LevelObject* object);
// Whether the player is at the checkpoint. With apply the mission's conditions are tested too
// and, when they hold, the checkpoint is reached: the player stopped when the checkpoint asks,
// the checkpoint out of the world (not a shop or teleport), the task text cleared, the saved
// objective and the player's pending object forgotten, the GPS destination removed. A shop is
// reached when it has been entered. The pause-map entry and minimap icon follow the result
// (showMarker asks for them). False for anything but a checkpoint, and without a player.
bool TestCheckpointReached(LevelObject* checkpoint, bool apply, int32_t minimumLevel, bool showMarker);

} // namespace storycheckpoint

// Waits until the player reaches the checkpoint with the mission's conditions met. The radius
// replaces the checkpoint's own unless it is negative; show 0 hides the checkpoint.
class StoryWaitCheckpoint : public ScriptCommandOf<StoryWaitCheckpointParams> {
public:
    // No GPS destination for checkpoints of these metatypes.
    static constexpr int32_t kNoGpsMetaTypes[] = {128, 137, 138, 152};

    explicit StoryWaitCheckpoint(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Skip() override;
    void FastForward() override;
    int32_t Update(int32_t elapsedMs) override;
    void Rewind() override;
    void Pause() override;
    void Resume() override;
    // The checkpoint's reference text (the minimap and the map and mission menus show it).
    const char* GetCheckpointName() const { return checkpoint.c_str(); }

private:
    LevelObject* Resolve();
    // Out of the world, off the maps and the GPS; with movePlayer the player is put there.
    void TakeAway(LevelObject* object, bool movePlayer);
    bool reported_ = false;
};

// Waits until the player is at the checkpoint in the named vehicle (a name shorter than two
// characters accepts any), telling the player by objective texts what is still missing.
class StoryWaitCheckpointVehicle : public ScriptCommandOf<StoryWaitCheckpointVehicleParams> {
public:
    explicit StoryWaitCheckpointVehicle(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Rewind() override;

private:
    bool reported_ = false;
};

// Waits until the player sits in the vehicle; with mark, the vehicle is marked with a GPS
// destination until then.
class StoryWaitStolen : public ScriptCommandOf<StoryWaitStolenParams> {
public:
    explicit StoryWaitStolen(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Skip() override;
    void Rewind() override;

private:
    void Unmark();
    bool reported_ = false;
};

// Waits until the player is on foot, or its vehicle touches the ground or the water.
class WaitForPlayerLanding : public ScriptCommandOf<WaitForPlayerLandingParams> {
public:
    explicit WaitForPlayerLanding(Script* owner) : ScriptCommandOf(owner) {}
    int32_t Update(int32_t elapsedMs) override;
};

// Marks the photo target and never ends by itself: a skip, rewind or stop of its script ends it.
// The three photo values are kept for a photo mechanism the game does not have.
class StoryWaitPhoto : public ScriptCommandOf<StoryWaitPhotoParams> {
public:
    explicit StoryWaitPhoto(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t) override { return 0; }
    void Rewind() override;

    int32_t photoTimer = 0;
    int32_t photoAmmo = 0;
    int32_t photoTaken = 0;
};

void RegisterStoryCheckpointCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
