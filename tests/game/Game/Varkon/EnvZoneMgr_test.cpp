// Environment zones: the record read back from tools/level_data.py, the zone search, the
// ambience cross-fade and hand-over on the sound manager's silent emitters, the day and night
// switch, the vehicle rule, the unload and the technique switch on the objects' materials.
#include "Game/Varkon/EnvZoneMgr.h"

#include "Core/PerformanceProfile.h"
#include "Core/StandInCalls.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Lights/LightsManager.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/Player.h"
#include "IO/Audio/SoundManager.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"

#include "../../GameDataKit.h"
#include "../Vehicles/VehicleKit.h"
#include "../World/PresentationKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using presenttest::PartNode;
using quarra::vector3d;

// The two names differ in their first field alone. The last test lists them in this order, so a
// new material's technique 0 should be the one-light name, and a switch shows up as the other
// name.
const char* const kOneLight = "L1_----_----_----_----_----_----";
const char* const kTwoLight = "L2_----_----_----_----_----_----";

// The manager under test works on process-wide singletons: the sound manager, the light zones and
// the day clock. The fixture therefore saves the light zones and the clock, puts known values in
// their place and restores them afterwards. Zones aren't handed to manager_ by the tests; loading
// one makes it join, so a manager has to exist before the first call of Zone().
class EnvZones : public presenttest::Presentation {
protected:
    EnvZones() {
        sound_ = SoundManager::GetInstance();
        sound_->ResetEmitters();
        LightsManager* lights = LightsManager::GetInstance();
        savedZones_ = lights->zones;
        lights->zones.clear();
        // Two light zones are the whole list: any other name, such as "nowhere", has no match
        // here.
        lights->zones.resize(2);
        lights->zones[0].name = "lit";
        lights->zones[1].name = "static";
        lights->zones[1].isStatic = true;
        day_ = DayTime::GetInstance();
        savedClock_ = day_->clockMs;
        // Noon lies well before the switch at 18:00, so a test that never sets the hour hears the
        // day sounds.
        SetHour(12.0f);
        manager_ = std::make_unique<EnvZoneMgr>();
        // Reading the log also empties it, so calls recorded during the set-up aren't counted by a
        // test.
        TakeStandInCalls();
    }
    ~EnvZones() override {
        // The zones go before the manager because deleting a zone takes it off the manager's list.
        // Only then are the singletons put back.
        zones_.clear();
        manager_.reset();
        sound_->ResetEmitters();
        LightsManager::GetInstance()->zones = savedZones_;
        // The day cycle may still have a light zone of this test selected, and the cycle outlives
        // the test, so the selection is dropped here.
        day_->ResetLightZone();
        day_->SelectEnvLightZone(nullptr);
        day_->clockMs = savedClock_;
    }

    // The clock counts milliseconds, so a fraction of an hour gives the minutes: 18.0 is
    // 64,800,000, while 17.98 is about 17:58:48 and 18.02 about 18:01:12, one on each side of the
    // switch to night.
    void SetHour(float hour) { day_->clockMs = int64_t(hour * 3600000.0f); }

    // A zone over the box with those labels and light zone names.
    EnvZone* Zone(const char* name, vector3d low, vector3d high, const char* dayLabel, const char* nightLabel = "",
                  const char* light = "lit") {
        EnvZoneData r;
        r.kind = EnvZone::kTypeId;
        r.name = name;
        r.rotation[0] = 2147483647;
        // The record holds whole units: the casts cut off fractions, so corners should be given as
        // whole numbers.
        r.boxMin[0] = int32_t(low.X), r.boxMin[1] = int32_t(low.Y), r.boxMin[2] = int32_t(low.Z);
        r.boxMax[0] = int32_t(high.X), r.boxMax[1] = int32_t(high.Y), r.boxMax[2] = int32_t(high.Z);
        r.dayAmbience = dayLabel;
        r.nightAmbience = nightLabel;
        r.lightZoneName = light;
        // The fixture owns the zone and the manager's list holds plain pointers. Since each zone
        // is allocated on its own, the returned pointer stays valid when zones_ grows and ends
        // only when its entry is erased or cleared.
        zones_.push_back(std::make_unique<EnvZone>(false));
        zones_.back()->Load(r);
        return zones_.back().get();
    }
    float Gain(const EnvZone* zone) const { return sound_->getEmitterGain(zone->ambienceEmitter); }
    bool Playing(const EnvZone* zone) const { return sound_->isEmitterPlaying(zone->ambienceEmitter); }
    // The plays of the label since the last look.
    static int Plays(const std::string& label) {
        int n = 0;
        // The space after the label is part of the match: without it "amb_a" would also count the
        // plays of "amb_a_night".
        for (const std::string& c : TakeStandInCalls())
            if (c.rfind("sound play " + label + " ", 0) == 0) ++n;
        return n;
    }

    SoundManager* sound_ = nullptr;
    DayTime* day_ = nullptr;
    int64_t savedClock_ = 0;
    std::vector<LightZone> savedZones_;
    // Declared before zones_, so that even by member order the zones would be destroyed while the
    // manager still exists.
    std::unique_ptr<EnvZoneMgr> manager_;
    std::vector<std::unique_ptr<EnvZone>> zones_;
};

} // namespace

TEST_F(EnvZones, TheRecordOfTheLevelWriterLoadsWithItsDefaults) {
    // Each case gives the JSON for the record tool and the values expected after loading. A null
    // light means that the zone must end up without a light zone.
    struct Case {
        const char* what;
        std::string json;
        const char* night;
        quarra::color colour0, colour1;
        float wanted;
        const char* light;
    } cases[] = {
        {"every field",
         R"({"type": "envzone", "name": "EnvZone_a", "label": "x", "lightZone": "static", "boxMin": [-10, -20, -30],
             "boxMax": [10, 20, 30], "dayAmbience": "amb_day", "nightAmbience": "amb_night", "wantedFactor": 1.5,
             "colors": [[10, 20, 30, 40], [50, 60, 70, 80], [0, 0, 0, 255]]})",
         "amb_night", quarra::color(10, 20, 30, 40), quarra::color(50, 60, 70, 80), 1.5f, "static"},
        {"no night sound takes the day's, black colours are white, an unknown light zone is none",
         R"({"type": "envzone", "name": "EnvZone_b", "lightZone": "nowhere", "boxMax": [1, 1, 1],
             "dayAmbience": "amb_day"})",
         "amb_day", quarra::color(255, 255, 255, 255), quarra::color(255, 255, 255, 255), 1.0f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kztest::TempDir dir;
        const std::string file = dir.file("zone.bin");
        // The record goes through the real writer instead of being built by hand, so a change of
        // the layout on one side alone makes this test fail.
        ASSERT_TRUE(gametest::RunTool("level_data.py", "record " + kztest::shellQuote(file) + " -", c.json));
        const std::vector<uint8_t> bytes = kztest::readFile(file);
        ASSERT_FALSE(bytes.empty());
        // Read field by field and in place: the same zone either way.
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(inPlace ? "in place" : "by field");
            // Both streams cover the same bytes, which must outlive them. The cast is there
            // because BufferStream takes a non-const pointer.
            leveltest::ByteStream bytesStream(bytes);
            BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
            DataStream stream(inPlace ? static_cast<Stream*>(&buffer) : &bytesStream, 0);
            const size_t before = manager_->zones.size();
            LevelObject* object = CreateObjectFromStream<EnvZone>(stream, 0);
            // Ownership is taken before the first assertion, so a failing ASSERT that leaves the
            // test still deletes the zone and takes it off the manager's list.
            std::unique_ptr<EnvZone> zone(static_cast<EnvZone*>(object));
            ASSERT_EQ(manager_->zones.size(), before + 1) << "a zone joins the manager";
            EXPECT_EQ(zone->dayAmbience, "amb_day");
            EXPECT_EQ(zone->nightAmbience, c.night);
            EXPECT_EQ(zone->colors[0], c.colour0);
            EXPECT_EQ(zone->colors[1], c.colour1);
            // White in both cases, for different reasons: the first record gives an opaque black,
            // the second gives no colours at all.
            EXPECT_EQ(zone->colors[2], quarra::color(255, 255, 255, 255));
            EXPECT_FLOAT_EQ(zone->wantedFactor, c.wanted);
            EXPECT_EQ(zone->lightZone, c.light ? LightsManager::GetInstance()->FindZone(c.light) : nullptr);
            // The upper corner is the strictest point, as it lies on three faces at once.
            EXPECT_TRUE(zone->Contains(zone->boxMax));
            zone.reset();
            EXPECT_EQ(manager_->zones.size(), before) << "and leaves it when deleted";
        }
    }
}

TEST_F(EnvZones, ZoneSearchCrossFadeHandOverNightAndUnload) {
    // The boxes of c, a and b lie side by side along X, from -4000 to 0, 1000 and 5000. Zones a
    // and c share their day sound but not their night sound, which lets one walk cover both a
    // change of sound and a change of zone without one.
    EnvZone* a = Zone("EnvZone_a", {0, 0, 0}, {1000, 1000, 1000}, "amb_a", "amb_a_night");
    EnvZone* b = Zone("EnvZone_b", {1000, 0, 0}, {5000, 1000, 1000}, "amb_b");
    EnvZone* c = Zone("EnvZone_c", {-4000, 0, 0}, {0, 1000, 1000}, "amb_a", "amb_c_night");
    // The box is a single point that no camera position below touches, so this zone can't be
    // picked for containing the camera.
    EnvZone* fallback = Zone("EnvZoneDefault", {0, 0, 0}, {0, 0, 0}, "amb_default");

    // The faces are inside, a hair beyond them is not.
    for (const vector3d& p : {vector3d(0, 500, 500), vector3d(1000, 500, 500), vector3d(500, 0, 500), vector3d(500, 1000, 500),
                              vector3d(500, 500, 0), vector3d(500, 500, 1000), vector3d(1000, 1000, 1000)})
        EXPECT_TRUE(a->Contains(p)) << p.X << " " << p.Y << " " << p.Z;
    // Half a unit is enough to be outside, tried once on each axis.
    for (const vector3d& p : {vector3d(1000.5f, 500, 500), vector3d(500, -0.5f, 500), vector3d(500, 500, 1000.5f)})
        EXPECT_FALSE(a->Contains(p)) << p.X << " " << p.Y << " " << p.Z;

    // The steps are one continuous walk: each starts from the zones, gains and sounds that the
    // step before left, so they can't be reordered or run alone. The play counts cover just the
    // one update of their step.
    struct Step {
        const char* what;
        float hour;
        vector3d camera;
        const EnvZone* current;
        const EnvZone* previous;
        float newGain, oldGain;
        int playsA, playsB, playsNight;
    };
    // The fade runs over 3000 units, measured from the zone that was left. At X = 2500 the camera
    // is 1500 past a's face, so both gains are 0.5. Back at X = 500 it is 500 away from b: 0.167
    // for a and 0.833 for b. Crossing into c then continues from a's 0.167 instead of from 0: ten
    // units on, the new gain is 0.167 + 0.0033 × 0.833 = 0.169 and the old one 0.167 × 0.9967 =
    // 0.166.
    const Step steps[] = {
        {"inside a: its day sound at full", 12.0f, {500, 500, 500}, a, nullptr, 1.0f, 0.0f, 1, 0, 0},
        {"on the face shared with b: still a", 12.0f, {1000, 500, 500}, a, nullptr, 1.0f, 0.0f, 0, 0, 0},
        {"1500 out of a in b: half and half", 12.0f, {2500, 500, 500}, b, a, 0.5f, 0.5f, 0, 1, 0},
        {"3000 out: a stops, b at full", 12.0f, {4000, 500, 500}, b, nullptr, 1.0f, 0.0f, 0, 0, 0},
        {"back in a", 12.0f, {500, 500, 500}, a, b, 0.0f + 500.0f / 3000.0f * 1.0f, 1.0f - 500.0f / 3000.0f, 1, 0, 0},
        // The fade's values go on from a's gain, but both zones' emitter (one) stays at full.
        {"into c of the same day sound: the sound goes on", 12.0f, {-10, 500, 500}, c, a,
         500.0f / 3000.0f + 10.0f / 3000.0f * (1.0f - 500.0f / 3000.0f), 500.0f / 3000.0f * (1.0f - 10.0f / 3000.0f), 0, 0, 0},
        {"far into c", 12.0f, {-3500, 500, 500}, c, nullptr, 1.0f, 0.0f, 0, 0, 0},
        {"17:59 changes nothing", 17.98f, {-3500, 500, 500}, c, nullptr, 1.0f, 0.0f, 0, 0, 0},
        {"18:00: c's night sound once", 18.0f, {-3500, 500, 500}, c, nullptr, 1.0f, 0.0f, 0, 0, 1},
        {"18:01: no second switch", 18.02f, {-3500, 500, 500}, c, nullptr, 1.0f, 0.0f, 0, 0, 0},
        {"outside every box, far from c: the default zone, c stopped at once", 18.02f, {9000, 9000, 9000}, fallback,
         nullptr, 1.0f, 0.0f, 0, 0, 0},
    };
    Player player(false);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        SetHour(s.hour);
        // Emptied before the update, so that the calls taken after it belong to this step.
        TakeStandInCalls();
        manager_->Update(16, s.camera);
        const std::vector<std::string> calls = TakeStandInCalls();
        // Counts in the copy taken above, because a second read of the log would find it empty and
        // just the first label could be counted.
        auto plays = [&](const std::string& label) {
            return int(std::count_if(calls.begin(), calls.end(),
                                     [&](const std::string& x) { return x.rfind("sound play " + label + " ", 0) == 0; }));
        };
        EXPECT_EQ(manager_->currentZone, s.current);
        EXPECT_EQ(manager_->previousZone, s.previous);
        EXPECT_NEAR(manager_->newGain, s.newGain, 1e-5f);
        EXPECT_NEAR(manager_->oldGain, s.oldGain, 1e-5f);
        EXPECT_TRUE(Playing(s.current));
        // When both zones play the same label, the computed gains must not reach the sound. In the
        // step 10 units into c they are about 0.169 and 0.166, yet the sound is expected at 1, as
        // it would otherwise dip although nothing changes for the ear.
        EXPECT_NEAR(Gain(s.current), s.previous && s.previous->playingAmbience == s.current->playingAmbience ? 1.0f : s.newGain,
                    1e-5f);
        // With a shared label the old gain has no sound of its own to check.
        if (s.previous && s.previous->playingAmbience != s.current->playingAmbience)
            EXPECT_NEAR(Gain(s.previous), s.oldGain, 1e-5f);
        EXPECT_EQ(plays("amb_a"), s.playsA);
        EXPECT_EQ(plays("amb_b"), s.playsB);
        EXPECT_EQ(plays("amb_c_night"), s.playsNight);
        // One sound per label at most.
        for (const char* label : {"amb_a", "amb_b", "amb_c_night"}) EXPECT_LE(sound_->PlayingCount(label), 1) << label;
    }
    EXPECT_EQ(sound_->PlayingCount("amb_a"), 0) << "c's day sound gave way to its night sound";
    EXPECT_EQ(sound_->PlayingCount("amb_c_night"), 0);
    EXPECT_EQ(sound_->PlayingCount("amb_default"), 1);

    // Unload: the last zone fills the gap and the zone's sound stops.
    manager_->Update(16, {-3500, 500, 500});
    ASSERT_EQ(manager_->currentZone, c);
    ASSERT_EQ(manager_->zones, (std::vector<EnvZone*>{a, b, c, fallback}));
    // Unloading doesn't delete: the fixture still owns c, and its destructor runs later on a zone
    // that has already left the list.
    c->Unload();
    EXPECT_EQ(manager_->zones, (std::vector<EnvZone*>{a, b, fallback}));
    EXPECT_EQ(sound_->PlayingCount("amb_c_night"), 0);
    // The manager must let go of the zone it was in, or the next update would work with an
    // unloaded one.
    EXPECT_EQ(manager_->currentZone, nullptr);
    a->Unload();
    // This removal shows the order: the last zone, b, would stay last if the list closed up, but
    // here fallback takes a's place and b follows. Removing c above gives the same list either
    // way.
    EXPECT_EQ(manager_->zones, (std::vector<EnvZone*>{fallback, b}));
}

// The command line's values reach the zones' page, which the manager makes itself rather than
// the page registry: the value given for it is set when it is made, and one for another page
// is not.
TEST_F(EnvZones, TheCommandLinesValuesReachThePageTheManagerMakes) {
    // The settings are static members, so a value set here outlives the manager and would shorten
    // or lengthen the fades of later tests.
    const int32_t savedTransition = EnvZoneMgr::transitionTimeInMs;
    TweakRegistry::SetOnCreation("EnvZone", "logCrossFade", "true");
    TweakRegistry::SetOnCreation("EnvZone", "transitionTimeInMs", "1234");
    // The same setting name under another page: if the page name were ignored, 99 could replace
    // 1234.
    TweakRegistry::SetOnCreation("NotTheZones", "transitionTimeInMs", "99");
    // The fixture's manager made its page before these values were given, so a new one is needed.
    // Resetting first also keeps two managers from existing at once, since the assignment alone
    // would build the new one before deleting the old.
    manager_.reset();
    manager_ = std::make_unique<EnvZoneMgr>();
    // Cleared once the page is made, so that managers of later tests start without these values.
    TweakRegistry::ClearOnCreation();
    EXPECT_TRUE(EnvZoneMgr::logCrossFade);
    EXPECT_EQ(EnvZoneMgr::transitionTimeInMs, 1234);
    EnvZoneMgr::logCrossFade = false;
    EnvZoneMgr::transitionTimeInMs = savedTransition;
}

// The default zone is known from the zones' loads and unloads: the frames outside every box
// take it without a search, and follow it when it goes.
TEST_F(EnvZones, TheDefaultZoneFollowsTheZonesLoadedAndGone) {
    const vector3d inA(500, 500, 500), outside(9000, 9000, 9000);
    EnvZone* a = Zone("EnvZone_a", {0, 0, 0}, {1000, 1000, 1000}, "amb_a");
    EnvZone* first = nullptr;
    EnvZone* second = nullptr;
    // The expected zones are given as addresses of the local pointers, because first and second
    // are still null when the table is built and are filled by the steps' own changes. They are
    // read when the step is checked. A null address means that no zone is expected.
    struct Step {
        const char* what;
        std::function<void()> change;
        vector3d camera;
        EnvZone* const* defaultZone;
        EnvZone* const* current;
    } steps[] = {
        {"no default zone: outside every box nothing changes", nullptr, outside, nullptr, nullptr},
        {"a default zone loaded", [&] { first = Zone("EnvZoneDefault", {0, 0, 0}, {0, 0, 0}, "amb_d1"); }, outside, &first, &first},
        {"a second one: the first stays", [&] { second = Zone("EnvZoneDefault_2", {0, 0, 0}, {0, 0, 0}, "amb_d2"); }, outside,
         &first, &first},
        {"the first unloaded: the second takes over", [&] { first->Unload(); }, outside, &second, &second},
        {"into a", nullptr, inA, &second, &a},
        {"the second deleted: a stays the zone outside", [&] { std::erase_if(zones_, [&](auto& z) { return z.get() == second; }); },
         outside, nullptr, &a},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The change comes before the update, so the check sees how the first frame after a load
        // or unload behaves. In the last step second points to a deleted zone, which is why the
        // table no longer refers to it.
        if (s.change) s.change();
        manager_->Update(16, s.camera);
        EXPECT_EQ(manager_->GetDefaultZone(), s.defaultZone ? *s.defaultZone : nullptr);
        EXPECT_EQ(manager_->currentZone, s.current ? *s.current : nullptr);
    }
}

TEST_F(EnvZones, AVehicleWithoutTheAmbienceFlagSilencesTheZones) {
    EnvZone* a = Zone("EnvZone_a", {0, 0, 0}, {1000, 1000, 1000}, "amb_a");
    Zone("EnvZone_b", {1000, 0, 0}, {5000, 1000, 1000}, "amb_b");
    Player player(false);
    TestVehicle closed, open;
    closed.m_animationSetIndex = -1;
    open.m_animationSetIndex = 0;
    ASSERT_FALSE(VehicleHasAmbience(&closed));
    ASSERT_TRUE(VehicleHasAmbience(&open));
    // Two updates are needed to have both sounds running: the first makes b the current zone, the
    // second moves 500 units away from it into a, so b is still fading out as the previous zone.
    manager_->Update(16, {1500, 500, 500});
    manager_->Update(16, {500, 500, 500});
    ASSERT_EQ(manager_->currentZone, a);
    ASSERT_TRUE(Playing(manager_->previousZone));

    // The manager is told about getting in and out by explicit calls, which a step makes through
    // its action. Steps without one check that plain updates neither start a sound in the closed
    // vehicle nor stop one in the open vehicle.
    struct Step {
        const char* what;
        Vehicle* vehicle;
        std::function<void(EnvZoneMgr*)> action;
        vector3d camera;
        bool current, previous;
    } steps[] = {
        {"getting into a closed vehicle stops both", &closed, [](EnvZoneMgr* m) { m->StopAllAmbience(); }, {500, 500, 500}, false,
         false},
        {"the frames in it start nothing", &closed, nullptr, {500, 500, 500}, false, false},
        {"a zone change in it starts nothing", &closed, nullptr, {1500, 500, 500}, false, false},
        {"getting out plays the current zone", nullptr, [](EnvZoneMgr* m) { m->PlayCurrentAmbience(); }, {1500, 500, 500},
         true, false},
        {"an open vehicle keeps it", &open, nullptr, {1500, 500, 500}, true, false},
        {"and a zone change in it starts the new one", &open, nullptr, {500, 500, 500}, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The vehicle pointer and the state flags change together, so the player never shows one
        // without the other.
        player.m_currentVehicle = s.vehicle;
        if (s.vehicle)
            player.m_stateFlags |= 0x800100u;
        else
            player.m_stateFlags &= ~0x800100u;
        if (s.action) s.action(manager_.get());
        manager_->Update(16, s.camera);
        // The current zone is read even in the silent steps: stopping the sounds must not forget
        // the zone, and a zone change inside the closed vehicle must still be followed, as getting
        // out plays the zone the camera is in by then.
        EXPECT_EQ(Playing(manager_->currentZone), s.current);
        EXPECT_EQ(manager_->previousZone && Playing(manager_->previousZone), s.previous);
    }
    // The vehicles are declared after the player and so are destroyed before it; the pointer must
    // not outlast them.
    player.m_currentVehicle = nullptr;
}

TEST_F(EnvZones, AZoneChangeSwitchesThePlayerAndTheObjectsToItsLightZonesTechniques) {
    const std::vector<const char*> names = {kOneLight, kTwoLight};
    quarra::RefPtr<quarra::CMaterialRenderer> multi = presenttest::Renderer("Multilight-fx", names, {});
    // Gives an object a model with one material at technique 0 and returns the node, so the test
    // can read the material back after each zone change.
    auto object = [&](LevelObject* o) {
        quarra::RefPtr<PartNode> node(new PartNode("model"));
        node->materials.push_back(quarra::CMaterial::allocate(multi.get()));
        node->materials.back()->setTechnique(0);
        o->sceneNode = node;
        return node;
    };
    LevelObject placed(false), player(false);
    const quarra::RefPtr<PartNode> placedNode = object(&placed), playerNode = object(&player);
    // This is the level's object list, not the fixture's manager_. The player object is registered
    // by its own call and not put in the list, so the two nodes check two separate ways to reach a
    // material.
    manager->AddToList(&placed, 0);
    SetPlayerObject(&player);
    // Reads the name through the material's own renderer, so the check doesn't depend on technique
    // indices.
    auto technique = [](const quarra::RefPtr<PartNode>& node) {
        return std::string(node->materials[0]->getRenderer()->getTechnique(node->materials[0]->getBaseTechnique())->Name.c_str());
    };
    const LightZone* lit = LightsManager::GetInstance()->FindZone("lit");
    const LightZone* staticZone = LightsManager::GetInstance()->FindZone("static");
    // All three zones play the same sound, which leaves the light zone as the difference that
    // matters between them.
    Zone("EnvZone_lit", {0, 0, 0}, {1000, 1000, 1000}, "amb_a", "", "lit");
    Zone("EnvZone_static", {1000, 0, 0}, {2000, 1000, 1000}, "amb_a", "", "static");
    Zone("EnvZone_unknown", {2000, 0, 0}, {3000, 1000, 1000}, "amb_a", "", "nowhere");

    // The third step separates what is kept from what is taken anew: the objects stay at two
    // lights and the day cycle stays on the static zone, yet the level for spawning objects falls
    // back to 0.
    struct Step {
        const char* what;
        vector3d camera;
        const char* technique;
        const LightZone* light;
        int32_t spawnLevel;
    } steps[] = {
        {"a lit zone", {500, 500, 500}, kOneLight, lit, 0},
        {"a static zone: two lights", {1500, 500, 500}, kTwoLight, staticZone, 1},
        {"an unknown light zone keeps the lighting and the techniques", {2500, 500, 500}, kTwoLight, staticZone, 0},
        {"back to a lit zone", {500, 500, 500}, kOneLight, lit, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        manager_->Update(16, s.camera);
        EXPECT_EQ(technique(placedNode), s.technique);
        EXPECT_EQ(technique(playerNode), s.technique);
        EXPECT_EQ(day_->GetLightZone(), s.light);
        EXPECT_EQ(GetCurrentZoneMultilightLevel(), s.spawnLevel) << "what a spawning object takes";
    }
    // Both objects live on this test's stack, so the global list and the player pointer must let
    // go of them before it returns.
    manager->RemoveFromList(&placed);
    SetPlayerObject(nullptr);
}
