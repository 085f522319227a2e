// STAND-IN: see the header.
#include "Game/Scripts/StoryStandIns.h"

#include "Game/Scripts/HeldObjectWatch.h"
#include "Game/Scripts/ObjectiveMarks.h"
#include "Game/Varkon/NPC.h"

#include <algorithm>
#include <vector>

namespace storystandin {

namespace {

// Holds plain pointers it doesn't own; ForgetObject has to drop an object from both lists and from
// the player's pending object before its memory goes, or later lookups would compare against a
// stale address.
class Flags : public HeldObjectWatch {
public:
    void ForgetObject(const LevelObject* object) override {
        Erase(missionTargets, object);
        Erase(beatenTargets, object);
        if (player.pendingObject == object) player.pendingObject = nullptr;
    }
    static void Erase(std::vector<const LevelObject*>& list, const LevelObject* object) {
        list.erase(std::remove(list.begin(), list.end(), object), list.end());
    }
    // Erasing first keeps an object in the list at most once, so setting the flag twice still
    // needs just one clear.
    static void Set(std::vector<const LevelObject*>& list, const LevelObject* object, bool on) {
        Erase(list, object);
        if (on) list.push_back(object);
    }
    static bool Has(const std::vector<const LevelObject*>& list, const LevelObject* object) {
        return object && std::find(list.begin(), list.end(), object) != list.end();
    }

    std::vector<const LevelObject*> missionTargets;
    std::vector<const LevelObject*> beatenTargets;
    PlayerStoryBytes player;
};

Flags& State() {
    static Flags flags;
    return flags;
}

} // namespace

void SetMissionTarget(LevelObject* object, bool on, bool showMarker) {
    if (!object) return;
    // Recorded before the character branch, so IsMissionTarget answers for non-player characters
    // as well as for props and vehicles.
    Flags::Set(State().missionTargets, object, on);
    // A non-player character carries its own mark, which also makes it a target the player's
    // hits reach: left untargetable, a story target refused every shot and held its mission.
    if (NPC* npc = AsNPC(object)) {
        npc->setMissionTarget(on, showMarker);
        return;
    }
    // Without showMarker the flag changes alone: clearing it this way leaves a marker that is
    // already up.
    if (!showMarker) return;
    if (on) MarkObjectForPlayer(object, 0);
    else UnmarkObjectForPlayer(object);
}

bool IsMissionTarget(const LevelObject* object) {
    return Flags::Has(State().missionTargets, object);
}

void SetBeatenTarget(LevelObject* character, bool on) {
    if (character) Flags::Set(State().beatenTargets, character, on);
}

bool IsBeatenTarget(const LevelObject* character) {
    return Flags::Has(State().beatenTargets, character);
}

PlayerStoryBytes& GetPlayerStoryBytes() {
    return State().player;
}

// Empties the records alone: markers and the characters' own target marks stay as they are. The
// player's block is overwritten in place, so references from GetPlayerStoryBytes stay valid.
void ForgetAll() {
    State().missionTargets.clear();
    State().beatenTargets.clear();
    State().player = PlayerStoryBytes();
}

} // namespace storystandin
