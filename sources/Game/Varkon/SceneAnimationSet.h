#pragma once
// The characters' animation libraries and the animation sets their blend trees play from.
//
// Three process-wide library slots (male, female, the alligator) each hold a handle on a loaded
// scene file; they are loaded once, when the characters load their shared resources, and let go
// together when the application unloads the game data. A SceneAnimationSet binds one slot's
// library to an engine animation set and makes the leaves of a blend tree over it: clip tracks
// (one clip of the library each) and pose tracks (a frozen snapshot of the current pose).
#include "quarra/collada/CAnimationSet.h"
#include "quarra/collada/CColladaSceneNodeAnimatorSet.h"
#include "quarra/collada/CColladaSceneNodeAnimatorSnapshot.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {
class CColladaDatabase;
}

class SceneAnimationSet {
public:
    static constexpr int kSharedTemplateCount = 3;
    static constexpr const char* kLibraryFiles[kSharedTemplateCount] = {
        "./anim_ingame_male.bdae", "./anim_ingame_female.bdae", "./anim_alligator.bdae"};

    // Loads every slot that holds no library yet (a slot whose file does not load stays empty
    // and is logged); the number of slots holding a library afterwards. Game thread.
    static int LoadLibraries();
    // Puts a loaded library into a slot (a slot outside 0 .. 2, or a handle without a file, is
    // ignored); for the start-up and for tests that write their own libraries.
    static void SetLibrary(int slot, const quarra::CColladaDatabase& library);
    // The slot's library, null while it holds none.
    static const quarra::CColladaDatabase* GetLibrary(int slot);
    // Lets go of the three libraries (the application's unloading of the game data). Sets made
    // over them keep their files until they go themselves.
    static void ReleaseSharedTemplates();

    SceneAnimationSet() = default;
    ~SceneAnimationSet();
    SceneAnimationSet(const SceneAnimationSet&) = delete;
    SceneAnimationSet& operator=(const SceneAnimationSet&) = delete;

    // An engine animation set bound to the slot's library, compiled; false (and no set) when
    // the slot holds no library. A set made earlier is let go first.
    bool init(int slot);
    void release();
    bool isReady() const { return set_ != nullptr; }
    int getLibrarySlot() const { return slot_; }
    const quarra::RefPtr<quarra::CAnimationSet>& getAnimationSet() const { return set_; }
    // Clips of the bound library (0 without one).
    int32_t getClipCount() const;

    // A leaf playing one clip of the library; null without a set.
    quarra::RefPtr<quarra::CColladaSceneNodeAnimatorSet> createClipTrack() const;
    // A leaf that holds a snapshot of the pose; null without a set.
    quarra::RefPtr<quarra::CColladaSceneNodeAnimatorSnapshot> createPoseTrack() const;

private:
    quarra::RefPtr<quarra::CAnimationSet> set_;
    int slot_ = -1;
};
