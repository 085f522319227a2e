#pragma once
// A character rig for the blend tree and animator tests: the generated male library (written
// by tools/animlib into the data folder and put into its slot), animation tables written by
// tools/animation_tables.py, the library's skeleton built as the model, a tree over it, and an
// owner that records what the animator asks of it.
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/AnimatorTree.h"
#include "Game/Varkon/CharacterAnimator.h"
#include "Game/Varkon/SceneAnimationSet.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/scene/CRootSceneNode.h"

#include "CharacterLibrary.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace animatorkit {

using animlib::kIdle;

// Descriptions of the test tables, by index.
enum Desc : int32_t {
    kDescIdle,       // idle, loops
    kDescWalk,       // walk, loops, root motion 7
    kDescRun,        // run, loops
    kDescReload,     // upper body, once
    kDescShoot,      // upper body, once
    kDescDie,        // full body, once
    kDescJump,       // once, root motion 9
    kDescSlide,      // once, root motion 8
    kDescWalkSound,  // walk, loops, sound (timeline) 0
    kDescBadClip,    // clip 500
    kDescMud,        // run clip, loops (walking in the mud)
    kDescStand,      // idle clip, loops, root motion 6
    kDescRunOnce,    // run clip, once
    kDescUpperSound, // reload clip, upper body, sound (timeline) 1
    kDescCount,
};

inline std::string TablesJson() {
    using namespace animlib;
    return R"({"descriptions": [)"
           R"({"clip": 0, "loop": true}, {"clip": 1, "loop": true, "rootMotion": 7}, {"clip": 2, "loop": true},)"
           R"({"clip": 3, "kind": 3}, {"clip": 4, "kind": 3}, {"clip": 19, "kind": 1},)"
           R"({"clip": 17, "rootMotion": 9}, {"clip": 18, "rootMotion": 8}, {"clip": 1, "loop": true, "sound": 0},)"
           R"({"clip": 500}, {"clip": 2, "loop": true}, {"clip": 0, "loop": true, "rootMotion": 6}, {"clip": 2},)"
           R"({"clip": 3, "kind": 3, "sound": 1}],)"
           R"("sets": [{"fill": -1, "entries": {"Idle": 0, "Walk": 1, "Run": 2, "Reload": 3, "Shoot": 4, "Die": 5,)"
           R"("WalkInDaShit": 10, "Walk_Sub": 3}}],)"
           R"("common": {"fill": "keep"}})";
}

// Descriptions: 0 a looping idle, 1 a locking (full-body) clip, then one of its own for every
// other index: an upper-body clip for the aims, shots, reload, throw and stance layers (and
// those of moreUpper), a once-playing whole-body clip for the others; death and the kicked
// fall take the locking clip. Indices next to each other get different library clips: the
// animator only changes the speed of a request for the clip it plays already. The upper clips
// share one library clip (the shot another) unless distinctUpper gives each its own.
inline std::string EveryIndexTablesJson(std::initializer_list<int32_t> moreUpper = {}, bool distinctUpper = false) {
    constexpr int32_t kUpper[] = {Anim::Aim,   Anim::AimIdle,  Anim::Reload,  Anim::Shoot,
                                  Anim::Throw, Anim::Walk_Sub, Anim::Idle_Sub};
    constexpr int32_t kLocking[] = {Anim::Die, Anim::DownKicked};
    std::string descriptions = R"({"clip": 0, "loop": true}, {"clip": 19, "kind": 1})";
    std::string entries = R"("Idle": 0)";
    int32_t next = 2;
    int32_t upperCount = 0;
    // Entry 0 stays unmapped: indices out of range read it.
    for (int32_t index = 1; index < Anim::kCount; ++index) {
        if (index == Anim::Idle) continue;
        bool upper = false, locking = false;
        for (int32_t u : kUpper) upper |= u == index;
        for (int32_t u : moreUpper) upper |= u == index;
        for (int32_t l : kLocking) locking |= l == index;
        static constexpr int32_t kWholeClips[] = {0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
        int32_t clip = upper ? (index == Anim::Shoot ? 4 : 3) : kWholeClips[index % 17];
        if (upper && distinctUpper) clip = 3 + upperCount++ % 16;
        std::string d = "{\"clip\": " + std::to_string(clip) + (upper ? R"(, "kind": 3})" : "}");
        if (locking) {
            entries += ", \"" + std::to_string(index) + "\": 1";
            continue;
        }
        descriptions += ", " + d;
        entries += ", \"" + std::to_string(index) + "\": " + std::to_string(next++);
    }
    return R"({"descriptions": [)" + descriptions + R"(], "sets": [{"fill": -1, "entries": {)" + entries +
           R"(}}], "common": {"fill": "keep"}})";
}

class Owner : public AnimatorOwner {
public:
    bool animateThisFrame() const override { return animated; }
    bool inCoverStance() const override { return cover; }
    VerticalFollow* verticalFollow() override { return followOn ? &follow : nullptr; }
    bool holdsPosition() const override { return hold; }
    quarra::quaternion rotation() const override { return turn; }
    bool hasPhysics() const override { return physics; }
    quarra::vector2d velocity() const override { return speed; }
    void setVelocity(const quarra::vector2d& v) override { speed = v; }
    void markMoving() override { ++movingMarks; }
    void onWholeBodyAnimationChanged() override { notices.push_back("whole"); }
    void onTransitionEnded() override { notices.push_back("transition"); }
    int32_t maskParameter() const override { return mask; }
    void placeAtSkeletonHolder() override { notices.push_back("placed"); }
    bool isDriving() const override { return driving; }
    const AnimationOwner& animationOwner() const override { return view; }

    bool animated = true, cover = false, followOn = false, hold = false, physics = true, driving = false;
    VerticalFollow follow;
    quarra::quaternion turn;
    quarra::vector2d speed{0, 0};
    int movingMarks = 0;
    int32_t mask = 0;
    std::vector<std::string> notices;
    AnimationOwner view;
};

// The data folder with the tables and the male library, the model and a bound animator.
class Rig : public ::testing::Test {
protected:
    void SetUp() override {
        AnimationManager::destroy();
        ASSERT_TRUE(gametest::RunTool("animation_tables.py", "write " + kztest::shellQuote(app_.data()) + " -", Tables()));
        library_ = animlib::makeCharacterLibrary(0);
        const std::string path = app_.data() + "/" + animlib::characterLibraryFileName(0);
        std::string error;
        ASSERT_TRUE(animlib::saveLibrary(library_, path, &error)) << error;
        quarra::CColladaDatabase database(path.c_str());
        ASSERT_TRUE(database.isLoaded());
        SceneAnimationSet::SetLibrary(0, database);
        ASSERT_TRUE(set_.init(0));
        model_ = database.constructScene(nullptr, 0);
        ASSERT_TRUE(model_);
        ASSERT_TRUE(tree_.build(model_.get(), set_));
        SkeletonBinding binding;
        binding.bind(model_.get(), &set_, &tree_, 0);
        ASSERT_NE(binding.rootBone, nullptr);
        animator_.setBinding(binding);
        if (const AnimationSet* row = AnimationManager::GetInstance()->getSet(0)) animator_.m_set = *row;
    }
    void TearDown() override {
        tree_.destroy();
        set_.release();
        model_ = nullptr;
        SceneAnimationSet::ReleaseSharedTemplates();
        AnimationManager::destroy();
    }

    // The animation tables the rig writes.
    virtual std::string Tables() const { return TablesJson(); }
    // A request as the character fills it from a description.
    static AnimationChannel Request(int32_t description, int32_t logical = -1) {
        const AnimationDescription& d = AnimationManager::GetInstance()->getDescription(description);
        AnimationChannel c;
        c.clip = d.clip;
        c.loop = d.loop;
        c.rootMotion = d.rootMotion;
        c.description = description;
        c.logical = logical;
        return c;
    }
    quarra::ISceneNode* bone(const char* id) const { return model_->findNodeByUID(id).get(); }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
    animlib::Library library_;
    SceneAnimationSet set_;
    quarra::RefPtr<quarra::CRootSceneNode> model_;
    AnimatorTree tree_;
    Owner owner_;
    CharacterAnimator animator_{&owner_};
};

} // namespace animatorkit
