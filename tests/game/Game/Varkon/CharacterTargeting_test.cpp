// Target choice: the threat score of both rules factor by factor, the target test of both rules,
// the candidates a search collects and the best of them (ties, a candidate standing at the eye,
// the player's melee doubling), and the perception cone.
#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"

#include "MovementKit.h"

#include <cmath>

using movekit::Actor;
using quarra::vector3d;

namespace {

// Gives the target tests a known world. The factions, the wanted level, the HUD, the camera and
// the threat tweak are global and outlive a test, so they are put back when it ends. The helpers
// build characters, vehicles and props that are in no search list until a test enlists them;
// scoring and the target test work on them without that.
class Targets : public movekit::Movement {
public:
    // Starts from default relations and an empty HUD and camera, so that nothing left by an
    // earlier test can tip a score or a choice.
    Targets() {
        FactionsManager::GetInstance()->SetDefaults();
        WantedLevelManager::GetInstance()->Reset();
        WantedLevelManager::GetInstance()->storyCharactersHostile = false;
        CHudManager::GetInstance()->Reset();
        CameraManager::GetInstance()->Reset();
        story_ = AddMetaType("story", 0);
        // The script name is what makes characters of this metatype story characters in the cases
        // below.
        manager->metaTypes[size_t(story_)].scriptNames = {7};
        prop_ = AddMetaType("barrel", 43);
        // This bit makes an object of the metatype count as destructible. The shift is done in 64
        // bits to suit the mask.
        manager->metaTypes[size_t(prop_)].kindMask |= 1ull << 3;
    }
    // Objects leave the manager's lists before they are destroyed, so that no list is left with a
    // dead pointer, and the globals are reset last.
    ~Targets() override {
        for (auto& c : actors_) {
            if (c->list) manager->RemoveFromList(c.get());
            // Inventories are borrowed from the weapon manager: the actor gives its own back and
            // then drops the pointer, so it cannot be used or returned twice.
            if (c->m_weapons) WeaponManager::GetInstance()->ReleaseInventory(c->m_weapons);
            c->m_weapons = nullptr;
        }
        for (auto& v : vehicles_)
            if (v->list) manager->RemoveFromList(v.get());
        if (player_) {
            if (player_->list) manager->RemoveFromList(player_.get());
            // Cuts the tie to a vehicle first, then destroys the player here in the body, while
            // the inherited vehicles still exist.
            player_->m_currentVehicle = nullptr;
            player_.reset();
        }
        // Back to 500 percent, the value the score cases take as the default; a static would
        // otherwise carry a test's tweak into the next one.
        Character::s_npcCurrentTargetThreatFactor = 500;
        FactionsManager::GetInstance()->SetDefaults();
        WantedLevelManager::GetInstance()->storyCharactersHostile = false;
        CHudManager::GetInstance()->Reset();
        CameraManager::GetInstance()->Reset();
    }

    // A character of that faction playing its idle (its whole-body channel busy).
    Actor* Person(const char* label, int32_t faction, vector3d at, int32_t metaType = -1) {
        Actor* c = Make(label, metaType, at);
        c->m_faction = faction;
        // A clip on channel 0 with the logical animation Idle makes the character busy. Without a
        // clip, or lying in DownIdle, its score would be cut to a tenth.
        c->m_animator.m_channel[0].clip = 3;
        c->m_animator.m_channel[0].logical = Anim::Idle;
        return c;
    }
    // The user's player at the origin facing -y, faction 0.
    Player* MakePlayer() {
        // Assigning builds the new Player while the old one still lives, so the loops that call
        // this reset player_ at the end of each case.
        player_ = std::make_unique<Player>(false);
        player_->name = "hero";
        player_->sceneNode = new quarra::CEmptySceneNode(-1);
        player_->sceneNode->updateAbsoluteTransformation(1);
        player_->flags |= LevelObject::kFlagActive;
        // The player gets the ordinary pedestrian metatype and not the story one, whose characters
        // follow rules of their own.
        player_->SetMetaType(ped_);
        return player_.get();
    }
    // Puts a weapon into a character's hand. The kind serves as the weapon's key in the inventory
    // and as the selected index, so the inventory's selection and the character's own index must
    // be set together to name the same weapon. A second call with another kind keeps the inventory
    // and switches the selection.
    static Weapon* Arm(Character* c, int32_t kind, int32_t weaponFlags, int32_t range) {
        // An inventory is taken once per character; taking another here would lose the one already
        // held.
        if (!c->m_weapons) c->m_weapons = WeaponManager::GetInstance()->AcquireInventory();
        Weapon* w = WeaponManager::GetInstance()->GetWeapon(kind, *c->m_weapons);
        w->weaponKind = kind;
        w->weaponFlags = weaponFlags;
        w->range = range;
        // The same melee reach for all weapons made here: a foe at 140 lies within it whatever
        // range was passed.
        w->meleeDistance = 150;
        c->m_weapons->selectByIndex = true;
        c->m_weapons->selection = kind;
        c->m_weaponIndex = kind;
        return w;
    }
    // Everything within 20000 units of the origin is in view.
    static void ViewEverything() {
        CameraFrustum f;
        const float r = 20000.0f;
        const vector3d normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        // The six planes and the box below describe the same cube about the origin, so a test
        // against either gives the same answer.
        for (int i = 0; i < 6; ++i) f.planes[i] = quarra::plane3d(normals[i], -r);
        f.box = quarra::box3d(vector3d(-r, -r, -r), vector3d(r, r, r));
        CameraManager::GetInstance()->SetFrustum(f);
    }
    LevelObject* Crate(vector3d at) { return MakePlain(at); }
    LevelObject* Barrel(vector3d at) {
        LevelObject* b = MakePlain(at);
        // The metatype alone sets a barrel apart from a crate: both start as the same plain
        // object.
        b->SetMetaType(prop_);
        return b;
    }
    // A search walks the manager's list, so a candidate must be enlisted to be found there, and
    // the order of enlisting decides ties.
    void Enlist(LevelObject* o) { manager->AddToList(o, 0); }

    std::unique_ptr<Player> player_;
    // Indices into the manager's metatypes, -1 until the constructor has added them.
    int32_t story_ = -1, prop_ = -1;
};

// One row of the score tables. The candidate is built by a function because it needs the fixture
// and the scorer of its own turn, which do not exist yet when the table is written.
struct ScoreCase {
    const char* what;
    // Changes the scorer and returns the candidate.
    std::function<LevelObject*(Targets&, Character& scorer)> make;
    float score;
};

// A negative value makes the factions hostile, a positive one friendly. The loops restore the
// defaults after each case.
void Relation(int32_t a, int32_t b, int32_t value) {
    FactionsManager::GetInstance()->SetRelation(a, b, value);
}

} // namespace

// The score starts at 1 x 1.5, is multiplied by the factors that apply, and has the relation taken
// off last. Rows change as little as possible, so each expected number is 1.5 times the named
// factors.
TEST_F(Targets, AnAICharactersThreatScoreFactorByFactor) {
    using F = Targets;
    auto them = [](F& f) { return f.Person("them", FactionsManager::kDisciples, {500, 0, 0}); };
    const std::vector<ScoreCase> cases = {
        {"a plain candidate: 1 x 1.5", [&](F& f, Character&) { return them(f); }, 1.5f},
        {"25 health scores 0 before any factor, however it threatens",
         [&](F& f, Character& s) {
             // Without the health rule this candidate would reach 1.5 x 5 x 1.8 = 13.5, being both
             // the scorer's target and aiming back at it.
             Actor* c = them(f);
             c->m_health = 25;
             c->m_target = &s;
             s.m_target = c;
             return c;
         },
         0.0f},
        {"26 health is a full candidate",
         [&](F& f, Character&) {
             Actor* c = them(f);
             c->m_health = 26;
             return c;
         },
         1.5f},
        {"the current target, busy: x 500%",
         [&](F& f, Character& s) { return s.m_target = them(f); }, 7.5f},
        {"the current target with the tweak at 200%",
         [&](F& f, Character& s) {
             // The tweak is a percentage: 1.5 x 200 / 100 = 3.
             Character::s_npcCurrentTargetThreatFactor = 200;
             return s.m_target = them(f);
         },
         3.0f},
        {"the current target lying in DownIdle: x 0.1 instead",
         [&](F& f, Character& s) {
             // Lying down replaces the raise for the current target: 1.5 x 0.1 = 0.15, not 1.5 x 5
             // x 0.1 = 0.75.
             Actor* c = them(f);
             c->m_animator.m_channel[0].logical = Anim::DownIdle;
             return s.m_target = c;
         },
         0.15f},
        {"a candidate playing nothing: x 0.1",
         [&](F& f, Character&) {
             Actor* c = them(f);
             // Here the candidate is not the scorer's target, so the cut to a tenth does not
             // depend on that.
             c->m_animator.m_channel[0].clip = AnimationChannel::kNoClip;
             return c;
         },
         0.15f},
        {"the current target knocked out: 0",
         [&](F& f, Character& s) {
             Actor* c = them(f);
             c->m_isKnockOut = true;
             return s.m_target = c;
         },
         0.0f},
        {"seated: x 0.5",
         [&](F& f, Character&) {
             Actor* c = them(f);
             characterkit::Seat(c, f.MakeVehicle(f.car_, {500, 0, 0}), 0);
             return c;
         },
         0.75f},
        {"the current player: x 2",
         [&](F& f, Character&) {
             Actor* c = them(f);
             SetPlayerObject(c);
             return c;
         },
         3.0f},
        {"the current player, scored by a story character: x 2 x 2",
         [&](F& f, Character& s) {
             // The story metatype goes to the scorer, not to the candidate: 1.5 x 2 for the player
             // and x 2 again for who is asking.
             s.SetMetaType(f.story_);
             Actor* c = them(f);
             SetPlayerObject(c);
             return c;
         },
         6.0f},
        {"a candidate targeting the scorer: x 1.8",
         [&](F& f, Character& s) {
             Actor* c = them(f);
             c->m_target = &s;
             return c;
         },
         2.7f},
        {"a civilian: x 0", [&](F& f, Character&) { return f.Person("civ", FactionsManager::kCivilian, {}); }, 0.0f},
        {"the relation is taken off at the end",
         [&](F& f, Character& s) {
             // Hostility raises the score, since a negative relation is taken off: 1.5 - (-2) =
             // 3.5. In the other rows the relation is 0.
             Relation(s.m_faction, FactionsManager::kDisciples, -2);
             return them(f);
         },
         3.5f},
        {"a vehicle: 0", [&](F& f, Character&) { return f.MakeVehicle(f.car_, {500, 0, 0}); }, 0.0f},
        {"a destructible object: 0", [&](F& f, Character&) { return f.Barrel({500, 0, 0}); }, 0.0f},
        {"anything else scores by its health: a crate has none", [&](F& f, Character&) { return f.Crate({500, 0, 0}); },
         0.0f},
    };
    for (const ScoreCase& k : cases) {
        SCOPED_TRACE(k.what);
        Actor* scorer = Person("scorer", FactionsManager::kAssassinos, {0, 0, 0});
        LevelObject* candidate = k.make(*this, *scorer);
        EXPECT_NEAR(scorer->getTargetScore(candidate), k.score, 1e-5f);
        // A case may have changed the player, the tweak or the relations. All three are global and
        // would shift the scores of the rows after it.
        SetPlayerObject(nullptr);
        Character::s_npcCurrentTargetThreatFactor = 500;
        FactionsManager::GetInstance()->SetDefaults();
    }
}

// The player's rule differs in its numbers: a smaller raise for the current target and only if
// hostile, a flat score for the police, and a score for plain objects that an AI character rates
// at 0.
TEST_F(Targets, ThePlayersThreatScoreFactorByFactor) {
    using F = Targets;
    auto them = [](F& f) { return f.Person("them", FactionsManager::kDisciples, {500, 0, 0}); };
    const std::vector<ScoreCase> cases = {
        {"a plain candidate: 1 x 1.5", [&](F& f, Character&) { return them(f); }, 1.5f},
        {"its hostile target, busy: 1.5 x 1.5",
         [&](F& f, Character& p) {
             // 1 x 1.5 x 1.5 = 2.25, and taking off the relation of -1 makes 3.25.
             Relation(p.m_faction, FactionsManager::kDisciples, -1);
             return p.m_target = them(f);
         },
         3.25f},
        {"its target, friendly: no raise, then x 0",
         [&](F& f, Character& p) {
             // The product is 0 and the relation of 1 is still taken off, so a friend ends below
             // zero, under any neutral candidate.
             Relation(p.m_faction, FactionsManager::kDisciples, 1);
             return p.m_target = them(f);
         },
         -1.0f},
        {"its target lying in DownIdle: 1 x 0.1 x 1.5",
         [&](F& f, Character& p) {
             Actor* c = them(f);
             c->m_animator.m_channel[0].logical = Anim::DownIdle;
             return p.m_target = c;
         },
         0.15f},
        {"its target knocked out: 0",
         [&](F& f, Character& p) {
             Actor* c = them(f);
             c->m_isKnockOut = true;
             return p.m_target = c;
         },
         0.0f},
        {"seated: x 0.5",
         [&](F& f, Character&) {
             Actor* c = them(f);
             characterkit::Seat(c, f.MakeVehicle(f.car_, {500, 0, 0}), 0);
             return c;
         },
         0.75f},
        {"the police score 2 at once, seated or not",
         [&](F& f, Character&) {
             // Sitting would halve the score and a knock-out would make it 0; the 2 stands because
             // neither is applied to the police.
             Actor* c = f.Person("cop", FactionsManager::kPolice, {500, 0, 0});
             characterkit::Seat(c, f.MakeVehicle(f.car_, {500, 0, 0}), 0);
             c->m_isKnockOut = true;
             return c;
         },
         2.0f},
        {"a candidate targeting the player: x 1.8",
         [&](F& f, Character& p) {
             Actor* c = them(f);
             c->m_target = &p;
             return c;
         },
         2.7f},
        {"a civilian: 0", [&](F& f, Character&) { return f.Person("civ", FactionsManager::kCivilian, {}); }, 0.0f},
        {"a vehicle: 0", [&](F& f, Character&) { return f.MakeVehicle(f.car_, {500, 0, 0}); }, 0.0f},
        {"a destructible object: its priority / 100", [&](F& f, Character&) { return f.Barrel({500, 0, 0}); },
         1.0f},
        {"anything else: 1", [&](F& f, Character&) { return f.Crate({500, 0, 0}); }, 1.0f},
    };
    for (const ScoreCase& k : cases) {
        SCOPED_TRACE(k.what);
        Player* p = MakePlayer();
        LevelObject* candidate = k.make(*this, *p);
        EXPECT_NEAR(p->getTargetScore(candidate), k.score, 1e-5f);
        // The player goes at the end of its turn, before the next one is made, and takes its
        // target and weapon state with it.
        player_.reset();
        FactionsManager::GetInstance()->SetDefaults();
    }
}

// Built like a score row, with a yes or no in place of the number.
struct CanTargetCase {
    const char* what;
    std::function<LevelObject*(Targets&, Character& asker)> make;
    bool can;
};

TEST_F(Targets, AnAICharacterTargetsFoesWithin3000Units) {
    using F = Targets;
    const int32_t foe = FactionsManager::kDisciples;
    // The asker must be hostile towards the foe's faction; by default the two are neutral and the
    // answer would be no at any distance.
    auto hostile = [&](Character& a) { Relation(a.m_faction, foe, -1); };
    const std::vector<CanTargetCase> cases = {
        {"a hostile character at 2999",
         [&](F& f, Character& a) {
             hostile(a);
             return f.Person("foe", foe, {2999, 0, 0});
         },
         true},
        {"a hostile character at 3000",
         [&](F& f, Character& a) {
             // The limit is exclusive: 2999 passes in the row above and 3000 does not.
             hostile(a);
             return f.Person("foe", foe, {3000, 0, 0});
         },
         false},
        {"the player far away",
         [&](F& f, Character& a) {
             hostile(a);
             // At 9000 units the limit of 3000 would refuse anyone else; it is not applied to the
             // current player.
             Actor* p = f.Person("player", foe, {9000, 0, 0});
             SetPlayerObject(p);
             return p;
         },
         true},
        {"a neutral character", [&](F& f, Character&) { return f.Person("other", foe, {100, 0, 0}); }, false},
        {"a neutral one, asked by a story character while every story character is hostile",
         [&](F& f, Character& a) {
             // Two things are needed together: the asker's story metatype and the global switch.
             // The next row sets the switch alone and is refused.
             a.SetMetaType(f.story_);
             WantedLevelManager::GetInstance()->storyCharactersHostile = true;
             return f.Person("other", foe, {100, 0, 0});
         },
         true},
        {"the switch without a story character",
         [&](F& f, Character&) {
             WantedLevelManager::GetInstance()->storyCharactersHostile = true;
             return f.Person("other", foe, {100, 0, 0});
         },
         false},
        {"a friend, even for a hostile story character",
         [&](F& f, Character& a) {
             a.SetMetaType(f.story_);
             WantedLevelManager::GetInstance()->storyCharactersHostile = true;
             // The relation is set from the candidate's side towards the asker, and it outweighs
             // the switch that makes neutrals fair game.
             Relation(foe, a.m_faction, 1);
             return f.Person("friend", foe, {100, 0, 0});
         },
         false},
        {"a foe that may never be targeted",
         [&](F& f, Character& a) {
             hostile(a);
             Actor* c = f.Person("foe", foe, {100, 0, 0});
             c->m_neverTarget = true;
             return c;
         },
         false},
        {"an ignored foe",
         [&](F& f, Character& a) {
             hostile(a);
             Actor* c = f.Person("foe", foe, {100, 0, 0});
             c->m_ignored = true;
             return c;
         },
         false},
        {"a destructible object at 2999", [](F& f, Character&) { return f.Barrel({2999, 0, 0}); }, true},
        {"a destructible object at 3000", [](F& f, Character&) { return f.Barrel({0, 3000, 0}); }, false},
        {"another vehicle", [](F& f, Character&) { return f.MakeVehicle(f.car_, {1000, 0, 0}); }, true},
        {"its own vehicle",
         [](F& f, Character& a) {
             // Another vehicle at 1000 is allowed without any hostility, so the seat taken here is
             // what rules this one out.
             TestVehicle* v = f.MakeVehicle(f.car_, {0, 0, 0});
             characterkit::Seat(&a, v, 0);
             return v;
         },
         false},
        {"a plain object", [](F& f, Character&) { return f.Crate({100, 0, 0}); }, false},
    };
    for (const CanTargetCase& k : cases) {
        SCOPED_TRACE(k.what);
        Actor* asker = Person("asker", FactionsManager::kAssassinos, {0, 0, 0});
        LevelObject* candidate = k.make(*this, *asker);
        EXPECT_EQ(asker->canTarget(candidate), k.can);
        SetPlayerObject(nullptr);
        FactionsManager::GetInstance()->SetDefaults();
        // The switch is global too: left on, it would turn later refusals of story characters into
        // hits.
        WantedLevelManager::GetInstance()->storyCharactersHostile = false;
    }
}

// Being hostile is not enough for the player: a candidate has to be singled out by the aim, a tap
// or its own attack, or stand within melee reach. The loop gives every row a fresh player with a
// gun and a full view, and the row changes what it tests.
TEST_F(Targets, ThePlayerTargetsWhatItSeesAimsAtOrTapsWithinItsRange) {
    using F = Targets;
    const int32_t foe = FactionsManager::kDisciples;
    // The player holds a gun of range 1000 (its melee reach 150).
    const std::vector<CanTargetCase> cases = {
        {"a foe in range, neither aimed at nor tapped",
         [&](F& f, Character&) { return f.Person("foe", foe, {0, -500, 0}); }, false},
        {"the current target under the aim",
         [&](F& f, Character& p) {
             // The aim counts only together with being the current target; the next row has the
             // same aim without the target and is refused.
             Actor* c = f.Person("foe", foe, {0, -500, 0});
             CHudManager::GetInstance()->SetAimedObject(c);
             return p.m_target = c;
         },
         true},
        {"another under the aim", [&](F& f, Character&) {
             Actor* c = f.Person("foe", foe, {0, -500, 0});
             CHudManager::GetInstance()->SetAimedObject(c);
             return c;
         }, false},
        {"a tapped foe",
         [&](F& f, Character&) {
             Actor* c = f.Person("foe", foe, {0, -500, 0});
             CHudManager::GetInstance()->SetTappedObject(c);
             return c;
         },
         true},
        {"a tapped foe beyond the range",
         [&](F& f, Character&) {
             // One unit past the gun's range of 1000: a tap does not lift the range.
             Actor* c = f.Person("foe", foe, {0, -1001, 0});
             CHudManager::GetInstance()->SetTappedObject(c);
             return c;
         },
         false},
        {"a foe that fired, holds a melee weapon and targets the player, out of range",
         [&](F& f, Character& p) {
             Actor* c = f.Person("brawler", foe, {0, -5000, 0});
             // The brawler needs all of this: a fire time other than 0, the player as its target
             // and a melee weapon in hand. Then its 5000 units do not matter against the range of
             // 1000.
             c->m_lastFireTime = 10;
             c->m_target = &p;
             Arm(c, 2, Weapon::kFlagMelee, 100);
             return c;
         },
         true},
        {"the same brawler while the player targets someone else",
         [&](F& f, Character& p) {
             Actor* c = f.Person("brawler", foe, {0, -5000, 0});
             c->m_lastFireTime = 10;
             c->m_target = &p;
             Arm(c, 2, Weapon::kFlagMelee, 100);
             // The exception for brawlers holds while the player has no target of its own; a
             // chosen target is not disturbed.
             p.m_target = f.Person("other", foe, {0, -100, 0});
             return c;
         },
         false},
        {"its own follower, tapped",
         [&](F& f, Character& p) {
             Actor* c = f.Person("follower", foe, {0, -500, 0});
             // The tap and the 500 units would suffice for a stranger; following the player is
             // what rules this one out.
             c->m_followTarget = &p;
             CHudManager::GetInstance()->SetTappedObject(c);
             return c;
         },
         false},
        {"a friend held by a script, tapped",
         [&](F& f, Character& p) {
             // The friendly relation is what this row changes; the tap and the distance alone
             // would let the candidate through.
             Relation(p.m_faction, foe, 1);
             Actor* c = f.Person("scripted", foe, {0, -500, 0});
             CHudManager::GetInstance()->SetTappedObject(c);
             return c;
         },
         false},
        {"a tapped foe outside the view",
         [&](F& f, Character&) {
             Actor* c = f.Person("foe", foe, {0, -500, 0});
             CHudManager::GetInstance()->SetTappedObject(c);
             // Undoes the full view set up by the loop, so the tapped foe in range fails on
             // visibility alone. The loop sets the view again for the next row.
             CameraManager::GetInstance()->Reset();
             return c;
         },
         false},
        {"its own vehicle, tapped",
         [&](F& f, Character& p) {
             TestVehicle* v = f.MakeVehicle(f.car_, {0, 0, 0});
             characterkit::Seat(&p, v, 0);
             CHudManager::GetInstance()->SetTappedObject(v);
             return v;
         },
         false},
        {"a vehicle of flag 0x20 measured to the player's cover position",
         [&](F& f, Character& p) {
             // The vehicle is 5000 from the player and 4700 from the cover position, both beyond
             // the range of 1000; the cover position itself lies 300 from the player, and that is
             // within it.
             TestVehicle* v = f.MakeVehicle(f.car_, {0, -5000, 0});
             v->flags |= 0x20;
             p.m_coverPosition = vector3d(0, -300, 0);
             CHudManager::GetInstance()->SetTappedObject(v);
             return v;
         },
         true},
        {"a foe within the melee reach of a player with a bat",
         [&](F& f, Character& p) {
             // Replaces the gun as the selected weapon. The foe at 140 is inside the reach of 150
             // and needs neither aim nor tap.
             Arm(&p, 3, Weapon::kFlagMelee, 1000);
             return f.Person("foe", foe, {0, -140, 0});
         },
         true},
    };
    for (const CanTargetCase& k : cases) {
        SCOPED_TRACE(k.what);
        Player* p = MakePlayer();
        Arm(p, 12, 0, 1000);
        ViewEverything();
        LevelObject* candidate = k.make(*this, *p);
        EXPECT_EQ(p->canTarget(candidate), k.can);
        player_.reset();
        FactionsManager::GetInstance()->SetDefaults();
        // Drops the aimed and tapped objects, which would otherwise still single out a candidate
        // of an earlier row.
        CHudManager::GetInstance()->Reset();
    }
}

// A player that follows another takes over its leader's target and attackers before it looks at
// its own foes. No view, aim or tap is set up here, so none of the follower's answers rest on
// them.
TEST_F(Targets, AFollowerPlayerKeepsToItsLeadersFight) {
    Player* leader = MakePlayer();
    auto follower = std::make_unique<Player>(false);
    follower->sceneNode = new quarra::CEmptySceneNode(-1);
    follower->SetMetaType(ped_);
    // The leader stays the user's player.
    SetPlayerObject(leader);
    follower->m_followTarget = leader;
    follower->m_faction = FactionsManager::kAssassinos;
    Arm(follower.get(), 12, 0, 1000);
    const int32_t foe = FactionsManager::kDisciples;
    Relation(follower->m_faction, foe, -1);
    // Neutral and 9000 away, so neither the character's rule nor the range could admit it; only
    // its being the leader's target does.
    Actor* leadersTarget = Person("a", FactionsManager::kCivilian, {0, -9000, 0});
    leader->m_target = leadersTarget;
    Actor* attacker = Person("b", FactionsManager::kCivilian, {0, -9000, 0});
    attacker->m_target = leader;
    // Twice the square of the range 1000 is 2,000,000. 1415 squared is 2,002,225, just over, and
    // 1414 squared is 1,999,396, just under.
    Actor* farFoe = Person("c", foe, {0, -1415, 0});
    Actor* nearFoe = Person("d", foe, {0, -1414, 0});
    EXPECT_TRUE(follower->canTarget(leadersTarget)) << "the leader's target, however far and neutral";
    EXPECT_TRUE(follower->canTarget(attacker)) << "who attacks the leader";
    EXPECT_FALSE(follower->canTarget(farFoe)) << "beyond twice the range squared";
    EXPECT_TRUE(follower->canTarget(nearFoe)) << "then the character's rule";
    follower->m_followTarget = nullptr;
    EXPECT_FALSE(follower->canTarget(leadersTarget)) << "without a leader the character's rule alone";
    // This player belongs to the test and not to the fixture, whose destructor would not take it
    // off a list.
    if (follower->list) manager->RemoveFromList(follower.get());
    follower.reset();
}

TEST_F(Targets, TheSearchCollectsTheTargetFirstAndKeepsTheFirstOfEqualScores) {
    const int32_t foe = FactionsManager::kDisciples;
    Actor* seeker = Person("seeker", FactionsManager::kAssassinos, {0, 0, 0});
    // With this relation a foe's threat is 1.5 + 1 = 2.5, the same for both sides.
    Relation(seeker->m_faction, foe, -1);
    EXPECT_EQ(seeker->findBestTarget(), nullptr) << "no candidates";
    // Two foes mirrored about the facing (-y): every measure and score alike.
    Actor* left = Person("left", foe, {-500, -1000, 0});
    Actor* right = Person("right", foe, {500, -1000, 0});
    // The friend and the stranger stand much nearer than the foes, so a search that let them in
    // would show it.
    Actor* friendly = Person("friend", FactionsManager::kAssassinos, {0, -100, 0});
    Actor* stranger = Person("stranger", FactionsManager::kZombies, {0, -100, 0});
    for (LevelObject* o : {static_cast<LevelObject*>(seeker), static_cast<LevelObject*>(left),
                           static_cast<LevelObject*>(right), static_cast<LevelObject*>(friendly),
                           static_cast<LevelObject*>(stranger)})
        Enlist(o);
    // The stranger is left without this mark. The friend has it and is still kept out, by its
    // relation.
    for (Actor* c : {left, right}) c->flags |= Character::kObjectTargetable;
    friendly->flags |= Character::kObjectTargetable;
    EXPECT_EQ(seeker->findBestTarget(), left) << "the list's first";
    // The current target is collected first: with its raise switched off it ties and still wins.
    Character::s_npcCurrentTargetThreatFactor = 100;
    // The later one in the list is made the target, so winning the tie cannot come from list
    // order.
    seeker->m_target = right;
    std::vector<Character::TargetCandidate> got;
    seeker->collectTargets(got);
    ASSERT_EQ(got.size(), 2u) << "neither the friend nor the untargetable stranger";
    EXPECT_EQ(got[0].object, right);
    EXPECT_EQ(got[1].object, left);
    EXPECT_FLOAT_EQ(got[0].distanceSq, 500.0f * 500.0f + 1000.0f * 1000.0f);
    // The angle is 1 minus the cosine to the facing: 0 straight ahead, here 1 - 1000 / 1118.03,
    // about 0.106.
    EXPECT_FLOAT_EQ(got[0].angle, 1.0f - 1000.0f / std::sqrt(1250000.0f));
    EXPECT_EQ(seeker->findBestTarget(), right);
    // An AI character also weighs the user's player when it may target it.
    Actor* player = Person("player", foe, {0, -2000, 0});
    SetPlayerObject(player);
    // The same vector is passed again and ends with three entries, not five: a search replaces
    // what it held. The order is the current target, then the player, then the list, and the
    // player was neither marked nor enlisted.
    seeker->collectTargets(got);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].object, player);
    SetPlayerObject(nullptr);
}

TEST_F(Targets, ACandidateAtTheEyeHasNoAngleAndDoesNotPoisonTheChoice) {
    const int32_t foe = FactionsManager::kDisciples;
    Actor* seeker = Person("seeker", FactionsManager::kAssassinos, {0, 0, 0});
    // Gives both foes a threat of 2.5, which adds 2.5 x 0.5 = 1.25 to each. The one at the eye
    // stops at 1.25, the one ahead reaches 3 + 1.25 = 4.25.
    Relation(seeker->m_faction, foe, -1);
    Actor* atEye = Person("at eye", foe, {0, 0, 0});
    Actor* ahead = Person("ahead", foe, {100, -800, 0});
    // The seeker is marked and listed like the others, yet two candidates come back: it does not
    // collect itself. The one at the eye is enlisted before the one ahead, so it is weighed first.
    for (Actor* c : {seeker, atEye, ahead}) {
        c->flags |= Character::kObjectTargetable;
        Enlist(c);
    }
    std::vector<Character::TargetCandidate> got;
    seeker->collectTargets(got);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].object, atEye);
    EXPECT_EQ(got[0].angle, 0.0f);
    EXPECT_EQ(got[0].eyeDistanceSq, 0.0f);
    EXPECT_EQ(got[0].distanceSq, 0.0f);
    // Its measures count as none (ratios 0), so only its threat counts: 2.5 x 0.5, against the
    // other's three full ratios (1/3 + 2/3 + 2) and the same threat. A direction taken to a
    // point on the eye would make its score no number, which no later score beats.
    EXPECT_EQ(seeker->findBestTarget(), ahead);
}

// The candidates are written by hand and go straight to the choice, so positions and the target
// test play no part. With a gun the crate wins by 3.5 to 2.25; with the doubling the foe wins by
// 4.5 to 3.5.
TEST_F(Targets, ThePlayerOnFootWithAMeleeWeaponDoublesCharacterScores) {
    Player* p = MakePlayer();
    Actor* foe = Person("foe", FactionsManager::kDisciples, {0, -800, 0});
    LevelObject* crate = Crate({0, -400, 0});
    // The crate is best on every measure (ratios 1): 3 + 1 x 0.5. The foe has half of each:
    // 1.5 + 1.5 x 0.5 = 2.25, doubled 4.5.
    const std::vector<Character::TargetCandidate> candidates = {{crate, 1.0f, 1.0f, 0.1f},
                                                                {foe, 2.0f, 2.0f, 0.2f}};
    struct Case {
        const char* what;
        int32_t weaponFlags;
        bool seated, inCover;
        LevelObject* best;
    } cases[] = {
        {"a gun", 0, false, false, crate},
        {"a melee weapon on foot", Weapon::kFlagMelee, false, false, foe},
        {"a melee weapon in cover", Weapon::kFlagMelee, false, true, crate},
        {"a melee weapon seated", Weapon::kFlagMelee, true, false, crate},
    };
    TestVehicle* car = MakeVehicle(car_, {0, 0, 0});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The same kind each time, so the weapon stays in place and only its flags differ between
        // the cases.
        Arm(p, 5, k.weaponFlags, 1000);
        p->m_inCover = k.inCover;
        if (k.seated) characterkit::Seat(p, car, 0);
        EXPECT_EQ(p->chooseTarget(candidates), k.best);
        // The player and the car serve all the cases, so the seat is undone from every side: the
        // character's vehicle, its seated flag and the seat's occupant.
        p->m_currentVehicle = nullptr;
        p->m_stateFlags &= ~Character::kStateSeated;
        car->GetSeat(0)->occupant = nullptr;
    }
}

TEST_F(Targets, ThePerceptionConeByRadiiAndHalfAngle) {
    struct Case {
        const char* what;
        vector3d at;
        // Lifts the angle test only: a point behind at 500 becomes perceived, one at 1001 stays
        // beyond the outer radius.
        bool always;
        bool perceived;
    } cases[] = {
        {"behind, within the inner radius", {0, 199, 0}, false, true},
        {"behind, between the radii", {0, 500, 0}, false, false},
        {"behind, between the radii, always perceiving", {0, 500, 0}, true, true},
        {"ahead inside the half-angle", {-300, -500, 0}, false, true},
        {"ahead outside the half-angle", {-600, -500, 0}, false, false},
        {"ahead beyond the outer radius", {0, -1001, 0}, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Actor* c = Person("watcher", 3, {0, 0, 0});
        c->sceneNode->updateAbsoluteTransformation(1);
        // Within 200 the facing does not matter. From there to 1000 the point must lie within 45
        // degrees of the facing: {-300, -500} is about 31 degrees off and seen, {-600, -500} about
        // 50 and not.
        c->m_guardProximityRadius = 200;
        c->m_guardDetectionRadius = 1000.0f;
        c->m_guardDetectionAngle = 45.0f;
        c->m_alwaysPerceive = k.always;
        EXPECT_EQ(c->perceives(MakePlain(k.at)), k.perceived);
    }
}

TEST_F(Targets, ThePlayersSearchLooksAlongTheCameraOverTheLevelsList) {
    Player* p = MakePlayer();
    // The player stands 2000 behind the camera, so distances from the eye and from the player
    // cannot be mistaken for each other: 500 and 2500 to the same foe.
    p->SetPosition(vector3d(0, 2000, 0));
    // The range is 3000 here because the foe is 2500 from the player; the 1000 of the other tests
    // would rule it out.
    Arm(p, 12, 0, 3000);
    ViewEverything();
    CameraManager::GetInstance()->SetPosition(vector3d(0, 0, 0));
    CameraManager::GetInstance()->SetTarget(vector3d(0, -100, 0));
    const int32_t foe = FactionsManager::kDisciples;
    Actor* tapped = Person("tapped", foe, {0, -500, 0});
    Actor* untouched = Person("untouched", foe, {300, -500, 0});
    for (Actor* c : {tapped, untouched}) {
        c->flags |= Character::kObjectTargetable;
        Enlist(c);
    }
    CHudManager::GetInstance()->SetTappedObject(tapped);
    // The player is in no list itself, so the candidates below cannot come from a list reached
    // through it.
    ASSERT_EQ(p->list, nullptr);
    std::vector<Character::TargetCandidate> got;
    p->collectTargets(got);
    ASSERT_EQ(got.size(), 1u) << "only what the player may target";
    EXPECT_EQ(got[0].object, tapped);
    EXPECT_FLOAT_EQ(got[0].eyeDistanceSq, 500.0f * 500.0f) << "measured from the camera";
    EXPECT_FLOAT_EQ(got[0].distanceSq, 2500.0f * 2500.0f) << "and from the player";
    EXPECT_NEAR(got[0].angle, 0.0f, 1e-6f) << "straight along the camera";
    EXPECT_EQ(p->findBestTarget(), tapped);
}
