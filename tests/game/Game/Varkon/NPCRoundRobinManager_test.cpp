// The update budget of the non-player characters over tables of frames: five distant characters
// A to E sharing a budget of two in rotation, one brought near the camera, the skippable-animation
// test with the listed animations and a playing cinematic, the switch turned off and on, the
// cursor's character removed, registration through the object manager's list 0, the settings'
// debugger page, and negative profile values.
#include "Game/Varkon/NPCRoundRobinManager.h"

#include "Core/PerformanceProfile.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"

#include "../World/LevelObjectKit.h"

#include "quarra/debugger/Tweakable.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using quarra::vector3d;

namespace {

constexpr float kFar = 10000.0f;

class NPCBudget : public leveltest::LevelObjects {
protected:
    NPCBudget() : budget(NPCRoundRobinManager::GetInstance()) {
        saved_ = *budget;
        CameraManager::GetInstance()->SetPosition(vector3d(0, 0, 0));
        npc_ = AddMetaType("npc", 10);
        manager->metaTypes[size_t(npc_)].kindMask |= GameObjectManager::kCharacterBit;
        // Five characters 100 m out, on a circle round the camera, registered as list 0 takes
        // them.
        for (int i = 0; i < 5; ++i) {
            Character* c = new Character(true);
            c->name = std::string(1, char('A' + i));
            c->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
            c->SetMetaType(npc_);
            c->SetPosition(vector3d(i % 2 ? kFar : 0.0f, i % 2 ? 0.0f : kFar, 0.0f));
            manager->AddToList(c, 0);
            npcs[i] = c;
        }
        budget->activated = true;
        budget->testSkippableAnimation = false;
        budget->npcsPerFrame = 2;
        budget->skipDistance = 30.0f;
    }
    ~NPCBudget() override {
        ScriptManager::GetInstance()->SetCinematicPlaying(false);
        manager->ClearAll();
        budget->activated = saved_.activated;
        budget->testSkippableAnimation = saved_.testSkippableAnimation;
        budget->npcsPerFrame = saved_.npcsPerFrame;
        budget->skipDistance = saved_.skipDistance;
    }
    struct Settings {
        bool activated, testSkippableAnimation;
        int32_t npcsPerFrame;
        float skipDistance;
        Settings& operator=(const NPCRoundRobinManager& m) {
            activated = m.activated;
            testSkippableAnimation = m.testSkippableAnimation;
            npcsPerFrame = m.npcsPerFrame;
            skipDistance = m.skipDistance;
            return *this;
        }
    };

    // The letters of the characters flagged to update after one frame's pass.
    std::string Frame() {
        for (Character* c : npcs)
            if (c) c->m_animateThisFrame = false;
        budget->Update();
        std::string out;
        for (Character* c : npcs)
            if (c && c->m_animateThisFrame) out += c->name;
        return out;
    }
    Character& npc(char letter) { return *npcs[letter - 'A']; }

    NPCRoundRobinManager* budget;
    Character* npcs[5] = {};
    int32_t npc_ = -1;
    Settings saved_{};
};

TEST_F(NPCBudget, DistantCharactersShareTheBudgetInRotation) {
    ASSERT_EQ(budget->GetCount(), 5);
    ScriptManager* scripts = ScriptManager::GetInstance();
    struct Step {
        const char* what;
        std::function<void()> before;
        const char* updated;
    };
    const Step steps[] = {
        {"two a frame", [] {}, "AB"},
        {"", [] {}, "CD"},
        {"wrapping past the end", [] {}, "AE"},
        // C near the camera updates on top of the budget, which goes on B and D.
        {"C near", [&] { npc('C').SetPosition(vector3d(2999, 0, 0)); }, "BCD"},
        {"", [] {}, "ACE"},
        {"C at the near distance is far", [&] { npc('C').SetPosition(vector3d(3000, 0, 0)); }, "BC"},
        // With the test on, those beyond the budget update unless they play a listed animation.
        {"skippable test on", [&] { budget->testSkippableAnimation = true; }, "ABCDE"},
        {"D walks, E drives, A plays an unlisted one",
         [&] {
             npc('D').m_animator.m_channel[0].logical = Anim::Walk;
             npc('E').m_animator.m_channel[0].logical = Anim::VehicleDriver;
             npc('A').m_animator.m_channel[0].logical = Anim::VehicleDriver - 1;
         },
         "ABC"},
        {"", [] {}, "ABCD"},
        {"", [] {}, "ABCE"},
        // A cinematic makes no animation skippable.
        {"cinematic", [&] { scripts->SetCinematicPlaying(true); }, "ABCDE"},
        {"", [] {}, "ABCDE"},
        {"cinematic over", [&] { scripts->SetCinematicPlaying(false); }, "ABC"},
        // Off: all of them, and the rotation does not move.
        {"deactivated", [&] { budget->activated = false; }, "ABCDE"},
        {"", [] {}, "ABCDE"},
        {"on again, test off",
         [&] {
             budget->activated = true;
             budget->testSkippableAnimation = false;
         },
         "CD"},
        {"no budget", [&] { budget->npcsPerFrame = 0; }, ""},
        {"budget above the count", [&] { budget->npcsPerFrame = 9; }, "ABCDE"},
        {"two again", [&] { budget->npcsPerFrame = 2; }, "AE"},
    };
    int frame = 1;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(frame++) + " " + s.what);
        s.before();
        EXPECT_EQ(Frame(), s.updated);
    }
}

TEST_F(NPCBudget, RemovingTheCursorsCharacterMovesTheCursorOn) {
    struct Step {
        const char* what;
        std::function<void()> before;
        const char* updated;
        const char* cursorAfter;
    };
    const Step steps[] = {
        {"", [] {}, "AB", "C"},
        // The cursor was on C: it moves to D.
        {"C leaves", [&] { manager->RemoveFromList(&npc('C')); }, "DE", "A"},
        {"three a frame", [&] { budget->npcsPerFrame = 3; }, "ABD", "E"},
        // E, the last, leaves while the cursor is on it: the cursor goes to the head, and the
        // next pass starts at the first.
        {"E leaves", [&] { manager->RemoveFromList(&npc('E')); }, "ABD", "A"},
        {"B leaves", [&] { manager->DestroyInList(&npc('B')); }, "AD", "A"},
        // Someone who is not registered: nothing changes.
        {"C again", [&] { budget->Remove(&npc('C')); }, "AD", "A"},
    };
    int frame = 1;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(frame++) + " " + s.what);
        s.before();
        if (std::string(s.what) == "B leaves") npcs[1] = nullptr;
        EXPECT_EQ(Frame(), s.updated);
        ASSERT_NE(budget->GetCursorObject(), nullptr);
        EXPECT_EQ(budget->GetCursorObject()->name, s.cursorAfter);
    }
    EXPECT_EQ(budget->GetCount(), 2);
    delete &npc('C');
    delete &npc('E');
    npcs[2] = npcs[4] = nullptr;
    EXPECT_EQ(budget->GetCount(), 2);

    // Registered twice, a character takes two removals; deleted while registered twice, it
    // leaves no node for the next pass to read.
    budget->Add(&npc('D'));
    budget->Remove(&npc('D'));
    EXPECT_TRUE(budget->Contains(&npc('D')));
    budget->Add(&npc('D'));
    EXPECT_EQ(budget->GetCount(), 3);
    npc('D').list->Remove(&npc('D'));
    delete &npc('D');
    npcs[3] = nullptr;
    EXPECT_EQ(budget->GetCount(), 1);
    EXPECT_EQ(Frame(), "A");
}

TEST_F(NPCBudget, ListZeroRegistersAndTheOtherListsDoNot) {
    Character& a = npc('A');
    struct Step {
        const char* what;
        std::function<void()> action;
        bool registered;
        int32_t count;
    };
    const Step steps[] = {
        {"in list 0", [] {}, true, 5},
        {"moved to list 1", [&] { manager->AddToList(&a, 1); }, false, 4},
        {"back to list 0", [&] { manager->AddToList(&a, 0); }, true, 5},
        {"taken out", [&] { manager->RemoveFromList(&a); }, false, 4},
        {"into list 2", [&] { manager->AddToList(&a, 2); }, false, 4},
        {"a deleted character leaves no node", [&] {
             manager->AddToList(&a, 0);
             a.list->Remove(&a);
             delete &a;
             npcs[0] = nullptr;
         },
         false, 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.action();
        if (npcs[0]) EXPECT_EQ(budget->Contains(&a), s.registered);
        EXPECT_EQ(budget->GetCount(), s.count);
    }
    // The frame passes over those left.
    budget->npcsPerFrame = 4;
    EXPECT_EQ(Frame(), "BCDE");
    // An object of list 0 that is no character rides along without a flag.
    auto* box = new LevelObject(true);
    box->SetMetaType(npc_);
    manager->AddToList(box, 0);
    EXPECT_TRUE(budget->Contains(box));
    budget->npcsPerFrame = 1;
    EXPECT_EQ(Frame(), "B");
    // Clearing the lists forgets everyone.
    manager->ClearAll();
    for (Character*& c : npcs) c = nullptr;
    EXPECT_EQ(budget->GetCount(), 0);
    EXPECT_EQ(budget->GetCursorObject(), nullptr);
    budget->Update();
}

TEST_F(NPCBudget, TheProfileAndTheDebuggerPageSetTheFourValues) {
    PerformanceProfile profile;
    profile.npcUpdatesPerFrame = 7;
    profile.npcAnimationSkipDistance = 12.5f;
    budget->activated = false;
    budget->ApplyProfile(profile);
    EXPECT_TRUE(budget->activated);
    EXPECT_TRUE(budget->testSkippableAnimation);
    EXPECT_EQ(budget->npcsPerFrame, 7);
    EXPECT_EQ(budget->skipDistance, 12.5f);
    // Negative values from the data count as 0: a negative distance would square into a near
    // radius round the camera.
    profile.npcUpdatesPerFrame = -3;
    profile.npcAnimationSkipDistance = -200.0f;
    budget->ApplyProfile(profile);
    EXPECT_EQ(budget->npcsPerFrame, 0);
    EXPECT_EQ(budget->skipDistance, 0.0f);
    budget->testSkippableAnimation = false;
    EXPECT_EQ(Frame(), "");
    // Written past the profile (the debugger page), they count as 0 as well.
    budget->npcsPerFrame = -1;
    budget->skipDistance = -200.0f;
    EXPECT_EQ(Frame(), "");

    // The page binds the four settings in place.
    const bool made = !TweakRegistry::GetPage("RoundRobinTweaks");
    if (made) TweakRegistry::CreateAll(nullptr);
    quarra::Tweakable* page = TweakRegistry::GetPage("RoundRobinTweaks");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(quarra::Tweakable::find("Round Robin"), page);
    EXPECT_EQ(page->getBinding("Round Robin Manager Activated"), &budget->activated);
    EXPECT_EQ(page->getBinding("Test Skippable Animation"), &budget->testSkippableAnimation);
    EXPECT_EQ(page->getBinding("Number of NPCs to update per frame"), &budget->npcsPerFrame);
    EXPECT_EQ(page->getBinding("Distance (in meters) For Animation skipping"), &budget->skipDistance);
    EXPECT_TRUE(page->setInt("Number of NPCs to update per frame", 3));
    EXPECT_TRUE(page->setFloat("Distance (in meters) For Animation skipping", 150.0f));
    EXPECT_EQ(Frame(), "ABCDE");
    EXPECT_TRUE(page->setFloat("Distance (in meters) For Animation skipping", 0.0f));
    EXPECT_EQ(Frame(), "ABC");
    if (made) TweakRegistry::DestroyAll();
}

} // namespace
