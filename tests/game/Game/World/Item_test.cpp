// Item pickups: availability and respawn, spawning with its mapping and scatter, the effects
// of each kind, collectibles with their counter text and save indices, the camera range and the
// item record reader against damaged records.
#include "LevelObjectKit.h"
#include "PresentationKit.h"
#include "../../LogCapture.h"
#include "../../../Quarra/core/EngineTestSupport.h"

#include "Game/AI/WantedLevelManager.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/TextManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Scripts/MissionCommands.h"
#include "Game/Scripts/Script.h"
#include "Game/World/Item.h"
#include "Game/World/Transformation.h"

#include "../../GameDataKit.h"

#include <algorithm>
#include <cstdlib>
#include <random>

using quarra::vector3d;

namespace {

void SetWantedLevel(int32_t level) {
    WantedLevelManager::GetInstance()->SetWantedLevel(level);
}

int32_t GetWantedLevel() {
    return WantedLevelManager::GetInstance()->level;
}

// Gives an empty string when there is no text manager or no such text, because building a
// std::string from a null pointer is undefined. The counter tests append the result to their
// expected "3/5 " text.
std::string Text(int32_t id) {
    TextManager* texts = TextManager::GetInstance();
    const char* text = texts ? texts->GetString(id) : nullptr;
    return text ? text : "";
}

// Builds the record that most tests here start from. `metaType` only shapes the name (78 gives
// "it078"), so the table slot is chosen separately by Template. The fixed values come back in
// expectations: mapIcon 7 in the minimap call, secondValue 40 as the armour absorb share.
ItemData Rec(int32_t metaType, int32_t amount, int32_t period, int32_t weapon = -1, const std::string& sound = "") {
    ItemData r;
    char name[16];
    // The widest int takes 11 characters, so with "it" and the terminator at most 14 of the 16
    // bytes are used.
    std::snprintf(name, sizeof name, "it%03d", int(metaType));
    // Assigns only the base part of the record; the item's own fields are set one by one below.
    static_cast<LevelObjectData&>(r) = leveltest::Common(name, Item::kTypeId, 0x3);
    r.mapIcon = 7;
    r.amount = amount;
    r.respawnPeriod = period;
    r.weaponIndex = weapon;
    r.pickupSound = sound;
    r.secondValue = 40;
    return r;
}

class Items : public leveltest::LevelObjects {
protected:
    // Objects point at their metatypes: the table never moves during a test.
    Items() {
        // The singletons outlive a test, so their state is reset on the way in as well as in the
        // destructor.
        Clear();
        manager->metaTypes.reserve(kMetaTypes);
    }
    // Upper bound for metatype indices in these tests. Template refuses an index of 600 or more,
    // so its resize stays within the reserved capacity and never reallocates the table under
    // objects that point into it.
    static constexpr size_t kMetaTypes = 600;
    ~Items() override {
        Clean();
        Clear();
    }
    // Resets the player record, story, wanted level, camera, HUD, map points and script items. It
    // leaves the manager's object lists and metatype table alone, so tests that loop over cases
    // pair it with manager->ClearAll().
    void Clear() {
        Player::GetInstance()->Reset();
        StoryManager::GetInstance()->Reset();
        SetWantedLevel(0);
        CameraManager::GetInstance()->Reset();
        CHudManager::GetInstance()->Reset();
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        Item::ClearScriptItems();
    }
    // The template of `metaType` (fillers below it).
    void Template(const ItemData& r, int32_t metaType) {
        // A failed ASSERT only returns from this helper; the calling test runs on.
        ASSERT_LT(size_t(metaType), kMetaTypes);
        // Grows and never shrinks: metatype 78 needs a size of 79, and a later call for a lower
        // index keeps the entries above it.
        if (manager->metaTypes.size() <= size_t(metaType)) manager->metaTypes.resize(size_t(metaType) + 1);
        const std::vector<uint8_t> bytes = leveltest::BytesOf(r);
        manager->metaTypes[size_t(metaType)].SetTemplate(bytes.data(), int32_t(bytes.size()));
        manager->IndexMetaTypes();
    }
    // A placed item of the record, in list 0.
    Item* Place(const ItemData& r) {
        const std::vector<uint8_t> bytes = leveltest::BytesOf(r);
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream stream(&buffer, 0);
        LevelObject* o = manager->LoadGameObject(stream);
        // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(o && IsOfType(o->GetTypeRecord(), &Item::kTypeRecord));
        manager->AddToList(o, 0);
        return static_cast<Item*>(o);
    }
    // Writes the template and then places an item of the same record. Calling it again for a
    // metatype replaces that template, and later SpawnPickup calls for the metatype draw on the
    // newest one.
    Item* PlaceKind(int32_t metaType, int32_t amount, int32_t period = 1000) {
        const ItemData r = Rec(metaType, amount, period);
        Template(r, metaType);
        return Place(r);
    }
    // Counts over all lists, so 1 means the object is in exactly one list and 0 that it is in
    // none. Only addresses are compared; `target` itself is never dereferenced.
    int CountInLists(const LevelObject* target) {
        int n = 0;
        for (int i = 0; i < GameObjectManager::kListCount; ++i)
            for (LevelObject* o = manager->GetListHead(i); o; o = o->next) n += o == target;
        return n;
    }
};

// Item models load with the items' factory (whose roots face the camera); other objects' plain
// models with none.
TEST_F(Items, ModelsLoadWithTheItemFactory) {
    ItemData r = Rec(206, 25, 1000);
    r.modelFile = "pickup_health.bdae";
    Template(r, 206);
    // Empties the record of calls, so that the ones taken below come from Place alone and not from
    // setting up the template.
    TakeStandInCalls();
    Place(r);
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "LoadSceneNode pickup_health.bdae factory"), 1);
}

TEST_F(Items, PeriodZeroIsNeverAvailableAndAPlacedItemReturnsAfterItsPeriod) {
    Item* never = PlaceKind(78, 10, 0);
    EXPECT_FALSE(Item::IsAvailable(never));
    // The pickup of an unavailable item must have no effect: its amount of 10 never reaches the
    // cash checked below.
    Item::Pickup(never, false);
    never->UpdateBy(1000000);
    EXPECT_FALSE(Item::IsAvailable(never));
    EXPECT_EQ(Player::GetInstance()->cash, 0);

    Item* placed = PlaceKind(206, 10, 500);   // health
    Player::GetInstance()->health = 50;
    ASSERT_TRUE(Item::IsAvailable(placed));
    // Health goes from 50 to 60. Unlike a spawned item, a placed one stays in its list when taken
    // and is merely unavailable until its period has run.
    Item::Pickup(placed, false);
    EXPECT_EQ(Player::GetInstance()->health, 60);
    EXPECT_FALSE(Item::IsAvailable(placed));
    EXPECT_EQ(CountInLists(placed), 1);
    // The timer counts up from 0 towards the period, so a zero timer is the mark of an item just
    // taken. The pickup tests below use `respawnTimer == 0` to tell taken from refused.
    EXPECT_EQ(placed->respawnTimer, 0u);
    // One short of the period of 500; the further step of 1 reaches it exactly, and that is enough
    // to bring the item back.
    placed->UpdateBy(499);
    EXPECT_FALSE(Item::IsAvailable(placed));
    TakeStandInCalls();
    placed->UpdateBy(1);
    EXPECT_TRUE(Item::IsAvailable(placed));
    EXPECT_TRUE(placed->flags & Item::kFlagAvailable);
    EXPECT_TRUE(NativeMenuMgr::GetInstance()->HasMapPoint(placed));
    EXPECT_EQ(Calls("Minimap::Add"), std::vector<std::string>{"Minimap::Add it206 7"});
    // A second period adds no second map point.
    placed->respawnTimer = 0;
    // 600 passes the period of 500 again while the map point from the first return is still there,
    // so this return must find it and not add another.
    placed->UpdateBy(600);
    EXPECT_EQ(NativeMenuMgr::GetInstance()->mapPoints.size(), 1u);
}

TEST_F(Items, SpawnMappingTableWhole) {
    const std::vector<std::pair<int, int>> rows = {
        {1, 4},     {2, 3},     {8, 9},     {15, 16},   {51, 52},   {79, 78},   {80, 81},   {176, 179},
        {177, 178}, {194, 195}, {196, 199}, {197, 198}, {200, 201}, {202, 205}, {203, 204}, {245, 246},
        {248, 249}, {268, 269}, {294, 295}, {301, 302}, {309, 310}, {321, 322}, {326, 327}, {333, 334},
        {379, 382}, {380, 381}, {401, 402}, {410, 411}, {416, 418}, {506, 509}, {507, 508}};
    // Starts with every metatype unmapped (-1), so that the loop also proves that metatypes
    // without a row map to themselves: 2 becomes 3, while 3 stays 3.
    std::vector<int> mapped(600, -1);
    for (auto [given, created] : rows) mapped[size_t(given)] = created;
    // Starts at -1 to cover an invalid metatype, which comes back unchanged; the `m >= 0` test
    // keeps it from indexing `mapped`.
    for (int m = -1; m < 600; ++m) {
        // 78 is the one metatype here whose result depends on the amount, so it is checked on its
        // own below: 0 keeps 78, while 50 and -1 give 79.
        if (m == 78) continue;
        const int expected = m >= 0 && mapped[size_t(m)] >= 0 ? mapped[size_t(m)] : m;
        EXPECT_EQ(Item::MapSpawnMetaType(m, 5), expected) << m;
    }
    EXPECT_EQ(Item::MapSpawnMetaType(78, 0), 78);
    EXPECT_EQ(Item::MapSpawnMetaType(78, 50), 79);
    EXPECT_EQ(Item::MapSpawnMetaType(78, -1), 79);
}

TEST_F(Items, SpawnedCashKindsScatterAndFaultyMetatypes) {
    // Both templates are needed, because spawning 78 with an amount other than 0 creates a 79, and
    // spawning 79 creates a 78.
    Template(Rec(78, 10, 1000), 78);
    Template(Rec(79, 10, 1000), 79);
    Item* plain = Item::SpawnPickup(78, vector3d(100, 200, 300), 0, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->metaTypeIndex, 78);
    EXPECT_EQ(plain->flags & 0x201u, 0x201u);
    EXPECT_EQ(plain->list, manager->GetList(1));
    EXPECT_TRUE(Item::IsAvailable(plain));
    Item* drop = Item::SpawnPickup(78, vector3d(0, 0, 0), 50, false);
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->metaTypeIndex, 79);
    // The amount passed in replaces the template's 10.
    EXPECT_EQ(drop->amount, 50);
    // An amount of -1 keeps the one in the template, hence the 10 below.
    Item* fromDrop = Item::SpawnPickup(79, vector3d(0, 0, 0), -1, false);
    ASSERT_TRUE(fromDrop);
    EXPECT_EQ(fromDrop->metaTypeIndex, 78);
    EXPECT_EQ(fromDrop->amount, 10);

    // Scatter: 30 units along the normalised pair of draws, x first, and 75 up.
    std::srand(1234);
    // Each draw lies in -100..100 and is scaled to -1..1. The declarators are evaluated left to
    // right, so x gets the first draw and y the second, in the order the spawn is expected to use.
    const float x = float(std::rand() % 201 - 100) * 0.01f, y = float(std::rand() % 201 - 100) * 0.01f;
    const float len = std::sqrt(x * x + y * y);
    // Seeding again replays the same two draws inside SpawnPickup. Another call of rand between
    // this line and the spawn would shift them and break the expected position. Draws of 0.3 and
    // 0.4, for example, have length 0.5 and move the item by 18 and 24.
    std::srand(1234);
    Item* scattered = Item::SpawnPickup(78, vector3d(100, 200, 300), 0, true);
    ASSERT_TRUE(scattered);
    const vector3d p = scattered->GetPosition();
    EXPECT_NEAR(p.X, 100 + 30 * x / len, 1e-3);
    EXPECT_NEAR(p.Y, 200 + 30 * y / len, 1e-3);
    EXPECT_FLOAT_EQ(p.Z, 375);

    // Out of range and templates that are no items make nothing.
    LevelObjectData notItem = leveltest::Common("prop400", 0);
    const std::vector<uint8_t> bytes = leveltest::BytesOf(notItem);
    // Makes index 400 valid, so that the first refusal below is due to the template's type and not
    // to the range. 100000 lies past the table's end, and the negative indices before its start.
    manager->metaTypes.resize(401);
    manager->metaTypes[400].SetTemplate(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(Item::SpawnPickup(400, vector3d(), -1, false), nullptr);
    EXPECT_EQ(Item::SpawnPickup(100000, vector3d(), -1, false), nullptr);
    EXPECT_EQ(Item::SpawnPickup(-5, vector3d(), -1, false), nullptr);
    EXPECT_EQ(Item::SpawnScriptItem(-1, vector3d()), nullptr);
}

TEST_F(Items, SpawnedItemTakenIsDestroyedAndScriptItemsClear) {
    Template(Rec(320, 25, 1000), 320);
    Item* spawned = Item::SpawnPickup(320, vector3d(), -1, false);
    ASSERT_TRUE(spawned);
    // The spawn passed -1, so the template's 25 is paid. Nothing else was placed, so two empty
    // lists show that the taken item is gone instead of waiting to return.
    Item::Pickup(spawned, false);
    EXPECT_EQ(Player::GetInstance()->cash, 25);
    EXPECT_EQ(manager->GetListHead(1), nullptr);
    EXPECT_EQ(manager->GetListHead(0), nullptr);

    Item* a = Item::SpawnScriptItem(320, vector3d());
    Item* b = Item::SpawnScriptItem(320, vector3d());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Item::GetScriptItems().size(), 2u);
    Item::Pickup(a, false);   // gone: leaves the script list too
    EXPECT_EQ(Item::GetScriptItems(), std::vector<Item*>{b});
    // Clearing also removes the items themselves: list 1, which still held `b`, is empty
    // afterwards.
    Item::ClearScriptItems();
    EXPECT_TRUE(Item::GetScriptItems().empty());
    EXPECT_EQ(manager->GetListHead(1), nullptr);
}

TEST_F(Items, CameraRangeHidesPlacedAndMarksSpawned) {
    Item* placed = PlaceKind(78, 10);
    placed->SetPosition(vector3d(5001, 0, 0));
    // The visible flag is set by hand on both items, so that the update has something to clear on
    // the placed one and something to leave on the spawned one.
    placed->flags |= Item::kFlagVisible;
    Item* spawned = Item::SpawnPickup(78, vector3d(5001, 0, 0), 0, false);
    ASSERT_TRUE(spawned);
    spawned->flags |= Item::kFlagVisible;
    placed->UpdateBy(16);
    spawned->UpdateBy(16);
    // At 5001 a placed item is hidden and moved to list 1, while a spawned one stays visible and
    // only gets the far flag.
    EXPECT_FALSE(placed->flags & Item::kFlagVisible);
    EXPECT_EQ(placed->list, manager->GetList(1));
    EXPECT_TRUE(spawned->flags & Item::kFlagVisible);
    EXPECT_TRUE(spawned->flags & Item::kFlagFar);
    // At 5000 it is shown again and moves to list 0.
    placed->SetPosition(vector3d(5000, 0, 0));
    placed->UpdateBy(16);
    EXPECT_TRUE(placed->flags & Item::kFlagVisible);
    EXPECT_EQ(placed->list, manager->GetList(0));
    // skipNextUpdate: the next update only clears it.
    placed->skipNextUpdate = true;
    placed->SetPosition(vector3d(9000, 0, 0));
    // At 9000 a normal update would hide the item, so the flag still being set shows that the
    // range check did not run.
    placed->UpdateBy(16);
    EXPECT_FALSE(placed->skipNextUpdate);
    EXPECT_TRUE(placed->flags & Item::kFlagVisible);
}

TEST_F(Items, ApplyTableByMetatype) {
    // One pickup: `before` prepares the state, `taken` says whether the item is used up and
    // `effect` tests the result. A statistic of -1 leaves the counters unchecked; it does not
    // claim that they stayed the same.
    struct Case {
        int metaType;
        int amount;
        std::function<void()> before;
        bool taken;
        std::function<bool()> effect;
        int statistic;   // the counted statistic that grows by one, -1 none
    };
    // The lambdas below capture this pointer. Clear() resets the same instance before each row, so
    // it stays valid through the loop.
    PlayerStandIn* p = Player::GetInstance();
    // Rows come in pairs round a limit. Armour is taken only below the item's amount and is then
    // set to it: 99 becomes 100, while 120 refuses a 50. Health adds and stops at the maximum: 90
    // + 20 gives 100. Powers stop at 5 charges and the stock counter at 10. The wanted level falls
    // by the amount but not below 0: 3 - 2 gives 1, 3 - 5 gives 0. Metatype 100 has no effect and
    // is refused.
    const std::vector<Case> cases = {
        {17, 100, [&] { p->armor = 99; }, true, [&] { return p->armor == 100 && p->armorAbsorb == 40; }, 24},
        {18, 100, [&] { p->armor = 100; }, false, [&] { return p->armor == 100; }, -1},
        {19, 50, [&] { p->armor = 120; }, false, [&] { return p->armor == 120; }, -1},
        {53, 1, [] {}, true, [&] { return p->powers[1].charges == 1; }, 44},
        {181, 1, [] {}, true, [&] { return p->powers[3].charges == 1; }, 45},
        {522, 1, [] {}, true, [&] { return p->powers[2].charges == 1; }, 46},
        {273, 1, [] {}, true, [&] { return p->powers[0].charges == 1; }, 47},
        {273, 1, [&] { p->powers[0].charges = 5; }, false, [&] { return p->powers[0].charges == 5; }, -1},
        {78, 30, [] {}, true, [&] { return p->cash == 30; }, -1},
        {320, 30, [] { StoryManager::GetInstance()->GetMission()->SetState(kMissionRunning); }, true,
         [&] { return p->cash == 30 && StoryManager::GetInstance()->GetMission()->cashCollected == 30.0f; }, -1},
        {206, 20, [&] { p->health = 90; }, true, [&] { return p->health == 100; }, -1},
        {247, 20, [&] { p->health = 100; }, false, [&] { return p->health == 100; }, -1},
        {247, 20, [&] { p->health = 10; }, true, [&] { return p->health == 30; }, 47},
        {336, 1, [&] { p->stockCounter = 9; }, true, [&] { return p->stockCounter == 10; }, 25},
        {336, 1, [&] { p->stockCounter = 10; }, false, [&] { return p->stockCounter == 10; }, -1},
        {367, 2, [] { SetWantedLevel(0); }, false, [] { return GetWantedLevel() == 0; }, -1},
        {367, 2, [] { SetWantedLevel(3); }, true, [] { return GetWantedLevel() == 1; }, -1},
        {367, 5, [] { SetWantedLevel(3); }, true, [] { return GetWantedLevel() == 0; }, 21},
        {100, 5, [] {}, false, [&] { return p->cash == 0; }, -1},
    };
    Achievements* ach = Achievements::GetInstance();
    auto counter = [&](int i) { return ach->GetStatistic(i)->counter; };
    for (const Case& c : cases) {
        Clear();
        ach->Release();
        ach->statistics.assign(Achievements::kStatistics, Statistic());
        // Must follow Clear(), which would undo it, and come before the item is placed: a
        // wanted-level pickup is unavailable while the level is 0.
        c.before();
        Item* item = PlaceKind(c.metaType, c.amount);
        const int32_t wanted = GetWantedLevel();
        const int32_t stat = c.statistic >= 0 ? counter(c.statistic) : 0;
        TakeStandInCalls();
        Item::Pickup(item, false);
        EXPECT_EQ(item->respawnTimer == 0, c.taken) << c.metaType;
        EXPECT_TRUE(c.effect()) << c.metaType;
        // For metatype 367 the expected growth is the record's full amount: the counter rises by 5
        // although the level could only fall from 3 to 0. The other counted kinds add 1.
        if (c.statistic >= 0) {
            // The star-removing pickup counts the stars it takes (5 asked of 3).
            EXPECT_EQ(counter(c.statistic), stat + (c.metaType == 367 ? c.amount : 1)) << c.metaType;
        }
        const std::vector<std::string> flashes = Calls("CHudManager::FlashHealthBar");
        EXPECT_EQ(flashes.size(), c.metaType == 273 && c.taken ? 1u : 0u) << c.metaType;
        (void)wanted;
        // Clear() does not empty the object lists, so this row's item has to be removed before the
        // next row starts.
        manager->ClearAll();
    }
    ach->Release();
}

// With a current player the power, health and armour pickups go to its own powers, health and
// armour; the saved record says the opposite each time and is left alone.
TEST_F(Items, PowerHealthAndArmourPickupsReachTheCurrentPlayer) {
    Player player(false);
    player.m_maxHealth = 300;
    // There are two separate states: `player` is the live object with its m_ fields, `record` the
    // saved one. The rows give them different values, so a pickup that reads or writes the wrong
    // one shows up.
    PlayerStandIn* record = Player::GetInstance();
    // The maximum is the player's 300: 200 + 50 gives 250, 280 + 50 stops at 300, and 300 refuses.
    // Metatypes 53, 522 and 181 charge powers 1, 2 and 3, where 4 charges still take one more and
    // 5 refuse.
    const struct {
        int32_t metaType, amount, health, charges;
        bool taken;
        int32_t healthAfter, chargesAfter;   // charges of the power the metatype charges
        int32_t power;                       // -1: no power
    } rows[] = {
        {206, 50, 200, 0, true, 250, 0, -1},
        {247, 50, 280, 0, true, 300, 0, -1},
        {247, 50, 300, 0, false, 300, 0, -1},
        {53, 1, 300, 0, true, 300, 1, 1},
        {522, 1, 300, 4, true, 300, 5, 2},
        {181, 1, 300, 5, false, 300, 5, 3},
    };
    for (const auto& r : rows) {
        Clear();
        Achievements::GetInstance()->statistics.assign(Achievements::kStatistics, Statistic());
        // Clear() does not reach this local player, so its health and charges are set again for
        // each row.
        player.m_health = r.health;
        for (PlayerPower* power : player.m_powers) power->charges = r.charges;
        // The record is at full health, so a health pickup that consulted it would be refused, and
        // one that wrote to it would be caught by the check of 100 below.
        record->health = record->maxHealth = 100;
        Item* item = PlaceKind(r.metaType, r.amount);
        Item::Pickup(item, false);
        SCOPED_TRACE(r.metaType);
        EXPECT_EQ(item->respawnTimer == 0, r.taken);
        EXPECT_EQ(player.m_health, r.healthAfter);
        if (r.power >= 0) EXPECT_EQ(player.m_powers[r.power]->charges, r.chargesAfter);
        EXPECT_EQ(record->health, 100);
        manager->ClearAll();
    }
    // Armour: the player's own decides whether it is taken and takes the amount, its maximum and
    // the absorb share; the record's 500 would refuse it.
    const struct {
        float armor;
        bool taken;
        float armorAfter;
    } armour[] = {{0.0f, true, 60.0f}, {59.0f, true, 60.0f}, {60.0f, false, 60.0f}};
    // The amount of 60 is a level to reach and not a sum to add: 0 and 59 both end at 60, and 60
    // is already enough to refuse.
    for (const auto& a : armour) {
        SCOPED_TRACE(a.armor);
        player.m_armor = a.armor;
        // Reset for each row, so that the 40 expected after a taken item comes from this pickup
        // and not from the row before.
        player.m_armorAbsorbPercent = 0.0f;
        record->armor = record->armorMax = 500;
        TakeStandInCalls();
        Item* item = PlaceKind(18, 60);
        Item::Pickup(item, false);
        EXPECT_EQ(item->respawnTimer == 0, a.taken);
        EXPECT_EQ(player.m_armor, a.armorAfter);
        EXPECT_EQ(player.m_armorAbsorbPercent, a.taken ? 40.0f : 0.0f);
        if (a.taken) EXPECT_EQ(player.m_armorMax, 60);
        EXPECT_EQ(Calls("CHudManager::BlinkArmorBar").size(), a.taken ? 1u : 0u);
        EXPECT_EQ(record->armor, 500);
        manager->ClearAll();
    }
    Achievements::GetInstance()->Release();
}

TEST_F(Items, WeaponItemsAreAlwaysHandedToTheWeaponManagerWithTheirAmount) {
    for (int meta : {248, 268, 326, 249, 17}) {
        // The weapon index of 7 is what makes each of these a weapon item, whatever its metatype;
        // even 17, an armour kind in the table above, goes to the weapon manager.
        const ItemData r = Rec(meta, 12, 1000, 7, "pick");
        Template(r, meta);
        Item* item = Place(r);
        // Armour of 500 would refuse metatype 17 with its amount of 12 if the item were handled as
        // armour.
        Player::GetInstance()->armor = 500;   // an armour weapon item is still a weapon
        TakeStandInCalls();
        Item::Pickup(item, true);
        // The recorded call holds the weapon index first and then the amount.
        EXPECT_EQ(Calls("WeaponManager::PickupWeapon"), std::vector<std::string>{"WeaponManager::PickupWeapon 7 12"})
            << meta;
        EXPECT_EQ(Item::GetWeaponId(item), 7);
        manager->ClearAll();
    }
}

TEST_F(Items, PickupSoundPlaysOnceAsOneShot) {
    const ItemData r = Rec(78, 5, 1000, -1, "cash_pickup");
    Template(r, 78);
    Item* item = Place(r);
    TakeStandInCalls();
    Item::Pickup(item, false);
    EXPECT_EQ(Calls("SoundManager::playEx"),
              std::vector<std::string>{"SoundManager::playEx cash_pickup 1.000000 1.000000 0 1"});
    Item* silent = PlaceKind(78, 5);
    TakeStandInCalls();
    Item::Pickup(silent, false);
    EXPECT_TRUE(Calls("SoundManager::playEx").empty());
}

TEST_F(Items, CollectiblesCountTextAndNumberAgainAfterUnload) {
    std::vector<Item*> items;
    for (int i = 0; i < 5; ++i) items.push_back(PlaceKind(157, 0));
    ASSERT_EQ(Item::GetCollectibles(0).size(), 5u);
    // Save indices follow the order of placing, 0 to 4, and do not depend on what has been taken.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Item::GetSaveIndex(items[size_t(i)]), i);
    // Items are taken out of order (0, 3, 1), so "3/5" can only come from counting the collected
    // ones and not from the index of the last.
    Item::Pickup(items[0], false);
    Item::Pickup(items[3], false);
    Item::Pickup(items[1], false);
    EXPECT_EQ(CHudManager::GetInstance()->GetText(8), "3/5 " + Text(12791));
    EXPECT_TRUE(items[1]->collected);
    EXPECT_FALSE(items[2]->collected);
    // A new level numbers from 0 again.
    manager->ClearAll();
    // Removing the objects also empties the group of collectibles; otherwise the next item would
    // get index 5 and not 0.
    EXPECT_TRUE(Item::GetCollectibles(0).empty());
    Item* fresh = PlaceKind(157, 0);
    EXPECT_EQ(Item::GetSaveIndex(fresh), 0);
    // Metatype 159 pays its amount as well and is counted apart from 157: the text is "1/1"
    // although an uncollected 157 is also in the level.
    Item* cash = PlaceKind(159, 40);
    Item::Pickup(cash, false);
    EXPECT_EQ(Player::GetInstance()->cash, 40);
    EXPECT_EQ(CHudManager::GetInstance()->GetText(8), "1/1 " + Text(12790));
}

TEST_F(Items, WantedReductionFreezesWithoutAWantedLevel) {
    Item* placed = PlaceKind(367, 1, 1000);
    EXPECT_FALSE(Item::IsAvailable(placed));
    // Five full periods pass without effect while the wanted level is 0. Once there is a level, a
    // single step of 1 makes the item available, so no fresh period has to run.
    placed->UpdateBy(5000);
    EXPECT_FALSE(Item::IsAvailable(placed));
    SetWantedLevel(2);
    placed->UpdateBy(1);
    EXPECT_TRUE(Item::IsAvailable(placed));
    // The loss of the wanted level takes effect at the item's next update, which withdraws it and
    // clears its available flag.
    SetWantedLevel(0);
    placed->UpdateBy(1);
    EXPECT_FALSE(Item::IsAvailable(placed));
    EXPECT_FALSE(placed->flags & Item::kFlagAvailable);
    // A spawned one goes at once.
    Item* spawned = Item::SpawnPickup(367, vector3d(), -1, false);
    ASSERT_TRUE(spawned);
    spawned->UpdateBy(1);
    // Counts what is left besides the placed item, so that the pointer to the spawned one, which
    // may be destroyed by now, is not used again.
    int others = 0;
    for (int i = 0; i < GameObjectManager::kListCount; ++i)
        for (LevelObject* o = manager->GetListHead(i); o; o = o->next) others += o != placed;
    EXPECT_EQ(others, 0);
}

TEST_F(Items, SetTakenAndMakeAvailable) {
    Item* placed = PlaceKind(78, 3);
    Item::SetTaken(placed);
    EXPECT_FALSE(Item::IsAvailable(placed));
    // Brings the item back at once, without any of its period passing.
    Item::MakeAvailable(placed);
    EXPECT_TRUE(Item::IsAvailable(placed));
    Item* spawned = Item::SpawnPickup(78, vector3d(), 0, false);
    // For a spawned item being taken means removal, so list 1, where spawned items start, must
    // hold nothing but possibly the placed one.
    Item::SetTaken(spawned);
    EXPECT_EQ(CountInLists(placed), 1);
    int n = 0;
    for (LevelObject* o = manager->GetListHead(1); o; o = o->next) n += o != placed;
    EXPECT_EQ(n, 0);
}

TEST_F(Items, RecordRoundTripAndBoundedFuzz) {
    const ItemData r = Rec(78, 77, 1234, 9, "snd");
    const std::vector<uint8_t> bytes = leveltest::BytesOf(r);
    {
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream stream(&buffer, 0);
        ItemData back;
        EXPECT_TRUE(back.Read(stream));
        EXPECT_EQ(back.amount, 77);
        EXPECT_EQ(back.respawnPeriod, 1234);
        EXPECT_EQ(back.weaponIndex, 9);
        EXPECT_EQ(back.pickupSound, "snd");
        EXPECT_EQ(back.secondValue, 40);
    }
    // Every cut and a huge sound length read without a crash; cut records say so.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // Each cut gets its own buffer of exactly that size, so a read past the end leaves the
        // allocation instead of finding the rest of the intact record.
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        BufferStream buffer(0, int32_t(part.size()), part.data());
        DataStream stream(&buffer, 0);
        ItemData back;
        EXPECT_FALSE(back.Read(stream)) << cut;
    }
    // The fixed seed gives the same 2000 damaged records on every run, so a failure can be
    // repeated.
    std::mt19937 rng(87);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> damaged = bytes;
        for (int k = 0; k < 4; ++k) damaged[rng() % damaged.size()] = uint8_t(rng());
        BufferStream buffer(0, int32_t(damaged.size()), damaged.data());
        DataStream stream(&buffer, 0);
        ItemData back;
        // The result is not checked: the four random bytes may hit values the reader accepts, so
        // either answer is possible. What counts is that the read returns.
        back.Read(stream);
    }
    std::vector<uint8_t> huge = bytes;
    // Counts back from the end: 12 bytes follow the sound, its text "snd" takes 3, and its length
    // field takes 4.
    const size_t soundAt = bytes.size() - 12 - 3 - 4;
    // Sets the highest byte of the little-endian length, turning 3 into 0x7f000003. That is still
    // positive as a signed int but over two thousand million bytes, so the reader has to compare
    // it with what is left in the stream.
    huge[soundAt + 3] = 0x7f;
    BufferStream buffer(0, int32_t(huge.size()), huge.data());
    DataStream stream(&buffer, 0);
    ItemData back;
    EXPECT_FALSE(back.Read(stream));
    EXPECT_TRUE(back.pickupSound.empty());
}


// The player the pickup check measures from.
class Standing : public Transformation {
public:
    Standing() : Transformation(false) { name = "player"; }
};

class PickupCheck : public Items {
protected:
    PickupCheck() {
        SetPlayerObject(&player);
        // Cash and the weapon test place or spawn items without writing templates themselves, so
        // both metatypes are prepared here.
        Template(Rec(320, 1, 1000), 320);
        Template(Rec(248, 5, 1000, 3), 248);
    }
    // `player` is a member of this fixture, so the global pointer to it must be cleared before it
    // is destroyed.
    ~PickupCheck() override { SetPlayerObject(nullptr); }
    // A check 250 ms of device time after the clock's first call, which starts it.
    static void CheckAfterAQuarterSecond() {
        // Forgets the clock of an earlier check, so that the call at 7000 is a first call again
        // and 7250 comes exactly 250 later.
        GS3DStuff::ResetProximityClocks();
        GS3DStuff::CheckItemPickups(7000);
        GS3DStuff::CheckItemPickups(7250);
    }
    Item* Cash(const vector3d& at, bool spawned) {
        Item* item = spawned ? Item::SpawnPickup(320, at, 1, false) : Place(Rec(320, 1, 1000));
        // Set for both kinds, since a placed item's record carries no position from `at`.
        item->SetPosition(at);
        item->flags |= LevelObject::kFlagActive;
        // Spawned items start in list 1 and placed ones in list 0; this puts both in list 0.
        item->MoveToList(0);
        return item;
    }
    Standing player;
};

TEST_F(PickupCheck, EachRadiusJustInsideAndJustOutside) {
    // On foot the reach is 200 for placed items and 100 for spawned ones; in a vehicle it is 300
    // for both.
    struct Case {
        bool driving, spawned;
        float radius;
    } cases[] = {{false, false, 200}, {false, true, 100}, {true, false, 300}, {true, true, 300}};
    Standing car;
    for (const Case& c : cases) {
        // The radius itself is outside: for 200, an item at 199.5 is taken, while those at 200 and
        // 200.5 are left.
        for (float d : {c.radius - 0.5f, c.radius, c.radius + 0.5f}) {
            Clear();
            SetPlayerObject(&player);
            GetPlayerState().currentVehicle = c.driving ? &car : nullptr;
            Player::GetInstance()->cash = 0;
            // Spawned items are measured 75 lower.
            Cash(vector3d(0, d, c.spawned ? 75.0f : 0.0f), c.spawned);
            GS3DStuff::ResetProximityClocks();
            GS3DStuff::CheckItemPickups(7000);
            // This call comes 249 after the start and must neither take anything nor restart the
            // clock, or the call at 7250 would be only 1 after it.
            GS3DStuff::CheckItemPickups(7249);
            EXPECT_EQ(Player::GetInstance()->cash, 0) << "before 250 ms";
            GS3DStuff::CheckItemPickups(7250);
            EXPECT_EQ(Player::GetInstance()->cash, d < c.radius ? 1 : 0)
                << c.driving << c.spawned << " at " << d;
            manager->ClearAll();
        }
    }
}

TEST_F(PickupCheck, OnlyTheNearerWeaponReachesTheWeaponManager) {
    // Weapon 4 always lies at 100, and both items are within the reach of 200. At 150 weapon 3 is
    // the farther one, at 50 the nearer. It is placed first both times, so the order of placing
    // cannot explain the result.
    for (float first : {150.0f, 50.0f}) {
        Item* a = Place(Rec(248, 5, 1000, 3));
        a->SetPosition(vector3d(first, 0, 0));
        a->flags |= LevelObject::kFlagActive;
        Item* b = Place(Rec(248, 5, 1000, 4));
        b->SetPosition(vector3d(100, 0, 0));
        b->flags |= LevelObject::kFlagActive;
        TakeStandInCalls();
        CheckAfterAQuarterSecond();
        EXPECT_EQ(Calls("WeaponManager::PickupWeapon"),
                  std::vector<std::string>{std::string("WeaponManager::PickupWeapon ") + (first < 100 ? "3" : "4") + " 5"});
        manager->ClearAll();
    }
}

TEST_F(PickupCheck, ItemsGoneDuringTheWalkSkipNoOther) {
    // Spawned items are destroyed when taken, placed ones move to list 1: every one is taken.
    for (int i = 0; i < 6; ++i) Cash(vector3d(float(i), 0, i % 2 ? 75.0f : 0.0f), i % 2 != 0);
    // One check has to take all six, although each pickup removes the current item from the list
    // being walked. A walk that followed the links of a removed item could lose the rest, and the
    // cash would stay below 6.
    CheckAfterAQuarterSecond();
    EXPECT_EQ(Player::GetInstance()->cash, 6);
    EXPECT_EQ(manager->GetListHead(0), nullptr);
}


TEST_F(Items, TheLevelDataWriterWritesTheSameItemRecord) {
    kztest::TempDir dir;
    const std::string out = dir.file("item.bin");
    std::string printed;
    // The JSON repeats the values that Rec(78, 77, 1234, 9, "snd") sets, including the name, flags
    // 3, map icon 7 and second value 40, so both writers describe the same item.
    ASSERT_TRUE(gametest::RunTool("level_data.py", "record " + kztest::shellQuote(out) + " -",
                                  R"({"type": "item", "name": "it078", "flags": 3, "mapIcon": 7, "rotation": [2147483647, 0, 0, 0],
                                      "item": {"secondValue": 40, "pickupSound": "snd", "amount": 77, "respawnPeriod": 1234, "weaponIndex": 9}})",
                                  &printed))
        << printed;
    // Comparing whole files byte by byte catches any difference in field order, width or string
    // form between the Python writer and the C++ one.
    EXPECT_EQ(kztest::readFile(out), leveltest::BytesOf(Rec(78, 77, 1234, 9, "snd")));
}

} // namespace

namespace {

// A pickup model: an animated node with the glow and muzzle-flash meshes (materials of a
// renderer whose technique 1 is "default") and the glow's node.
using quarra::RefPtr;
struct PickupModel {
    RefPtr<quarra::CMaterialRenderer> renderer = [] {
        mrtest::RendererBuilder b;
        // The order gives the indices: "lit" is 0 and "default" is 1. A material that nobody
        // switches stays at 0, which the drop's muzzle flash relies on below.
        for (const char* technique : {"lit", "default"}) {
            b.beginTechnique(technique);
            b.addPass(nullptr, {});
        }
        return b.build(nullptr, "glow");
    }();
    // Keeps a reference to each node handed out, so the nodes live at least as long as the model.
    std::vector<RefPtr<quarra::ISceneNode>> made;

    RefPtr<quarra::ISceneNode> Make() {
        RefPtr<quarra::ISceneNode> node = presenttest::AnimatedNode("pickup");
        for (const char* name : {"pickup_glow-mesh", "muzzle_flash-mesh", "pickup_glow-node"}) {
            RefPtr<presenttest::PartNode> part(new presenttest::PartNode(name));
            part->materials.push_back(quarra::CMaterial::allocate(renderer.get(), name));
            node->addChild(part.get());
        }
        made.push_back(node);
        return node;
    }
    // `child` must be one of the three names that Make adds; the technique is read from the first
    // material of that node.
    static uint8_t Technique(quarra::ISceneNode* node, const char* child) {
        return node->findNodeByName(child)->getMaterial(0)->getBaseTechnique();
    }
};

} // namespace

TEST_F(Items, SceneNodesGlowAndPlayTheirClipAndADropTurnsIntoCashAtItsNextUpdate) {
    // Technique names are the engine's shared strings.
    kztest::ScopedEngine engine;
    PickupModel model;
    ASSERT_EQ(model.renderer->getTechniqueID("default"), 1);
    // The lambda refers to the local `model`, so the maker has to be taken away again before this
    // test ends.
    SceneNodeManager::GetInstance()->SetModelMaker([&](const std::string&) { return model.Make(); });
    const uint8_t slot = SceneNodeManager::GetInstance()->RegisterFile("pickup.bdae", 2, nullptr);
    for (int32_t meta : {78, 79, 206}) {
        Template(Rec(meta, meta == 206 ? 25 : 0, 1000), meta);
        manager->metaTypes[size_t(meta)].poolSlot = slot;
    }
    TakeStandInCalls();
    Item* health = PlaceKind(206, 25);
    EXPECT_EQ(SceneNodeManager::GetInstance()->GetFreeInstances(slot), 2) << "both preloaded instances wait";
    ASSERT_NE(health->CreateSceneNode(0, nullptr, 0), nullptr);
    presenttest::TestClip* clip = presenttest::ClipOf(health->sceneNode.get());
    ASSERT_NE(clip, nullptr);
    // A placed item's clip loops and has no end callback; only the drop below waits for its clip
    // to finish.
    EXPECT_TRUE(clip->getLoop());
    EXPECT_EQ(clip->EndCallback, nullptr);
    EXPECT_EQ(PickupModel::Technique(health->sceneNode.get(), "pickup_glow-mesh"), 1);
    EXPECT_EQ(PickupModel::Technique(health->sceneNode.get(), "muzzle_flash-mesh"), 1);
    // The glow is not removed from the scene: its node is moved to a height of 10000.
    health->HideGlow();
    const quarra::matrix4& glow = health->sceneNode->findNodeByName("pickup_glow-node")->getRelativeTransformation();
    EXPECT_EQ(glow.getTranslation(), vector3d(0, 0, 10000));

    // A cash drop of 50: its clip plays once; when it ends the drop stays until its next update.
    Item* drop = Item::SpawnPickup(78, vector3d(10, 20, 0), 50, false);
    ASSERT_NE(drop, nullptr);
    ASSERT_EQ(drop->metaTypeIndex, 79);
    quarra::ISceneNode* dropNode = drop->CreateSceneNode(0, nullptr, 0);
    ASSERT_NE(dropNode, nullptr);
    presenttest::TestClip* dropClip = presenttest::ClipOf(dropNode);
    EXPECT_FALSE(dropClip->getLoop());
    // The callback receives the drop itself as user data, which is how the end of the clip is
    // noted on the right item.
    EXPECT_EQ(dropClip->EndCallbackUserData, drop);
    EXPECT_EQ(PickupModel::Technique(dropNode, "pickup_glow-mesh"), 1);
    EXPECT_EQ(PickupModel::Technique(dropNode, "muzzle_flash-mesh"), 0) << "no muzzle flash for a drop";
    dropClip->RunToEnd();
    EXPECT_TRUE(drop->IsDropEnded());
    EXPECT_FALSE(manager->IsPendingDeletion(drop)) << "nothing goes inside the callback";
    EXPECT_EQ(dropClip->EndCallback, nullptr);
    // The update acts on the end noted by the callback: it marks the drop for deletion and puts a
    // cash item with the same amount in its place.
    drop->UpdateBy(16);
    EXPECT_TRUE(manager->IsPendingDeletion(drop));
    // The new item is not returned to anyone, so it is searched for by type and metatype 78 in
    // lists 0 and 1.
    Item* cash = nullptr;
    for (int l = 0; l < 2; ++l)
        for (LevelObject* o = manager->GetListHead(l); o; o = o->next)
            if (o->GetKind() == Item::kTypeId && o->metaTypeIndex == 78) cash = static_cast<Item*>(o);
    ASSERT_NE(cash, nullptr);
    EXPECT_EQ(cash->amount, 50);
    EXPECT_EQ(cash->GetPosition(), vector3d(10, 20, 0));
    EXPECT_TRUE(cash->IsSpawnedItem());
    // Removes the drop that was only marked until now, so that the cash item is taken with its
    // source already gone.
    manager->PurgeDeleted();
    Item::Pickup(cash, false);
    EXPECT_EQ(Player::GetInstance()->cash, 50);
    // Drops the lambda before the `model` it refers to is destroyed.
    SceneNodeManager::GetInstance()->SetModelMaker(nullptr);
}

// The scripts' pick-ups: ItemPlace puts one of its metatype at the named object; rewinding any
// ItemPlace, like ItemRemoveAll, takes away every pick-up scripts placed, and no other. A name
// that resolves to nothing places nothing, with one log line.
TEST_F(Items, ScriptsPlacePickUpsAndTheRewindRemovesEveryOne) {
    Template(Rec(320, 25, 1000), 320);
    Transformation spot(false);
    spot.name = "spot";
    spot.SetPosition(vector3d(100, 0, 50));
    manager->AddToList(&spot, 0);
    // A pickup of the same metatype that no script placed. It has to survive the rewind, which
    // proves that items are removed by who placed them and not by metatype.
    Item* other = Item::SpawnPickup(320, vector3d(), -1, false);
    ASSERT_TRUE(other);
    Script script(2, kStoryScript);
    ItemPlace first(&script), second(&script), lost(&script);
    for (ItemPlace* p : {&first, &second, &lost}) {
        p->id = ItemPlace::kId;
        p->metaType = 320;
        p->object.Assign("spot", 4);
    }
    // Replaces the name set in the loop, so this is the only command whose target cannot be found.
    lost.object.Assign("nowhere", 7);
    first.Start();
    second.Start();
    gametest::LogCapture log;
    lost.Start();
    EXPECT_EQ(log.count("ItemPlace: \"nowhere\" names no object"), 1u) << log.text();
    // Two items for three commands: the one with the unknown name adds nothing.
    ASSERT_EQ(Item::GetScriptItems().size(), 2u);
    for (Item* item : Item::GetScriptItems()) {
        EXPECT_EQ(item->GetPosition(), vector3d(100, 0, 50));
        EXPECT_EQ(CountInLists(item), 1);
    }
    // Rewinding the second command also removes the first one's item, since the list of script
    // items is shared by all commands.
    second.Rewind();
    EXPECT_TRUE(Item::GetScriptItems().empty());
    manager->PurgeDeleted();
    EXPECT_EQ(CountInLists(other), 1) << "not placed by a script: it stays";

    // The command can be started again after a rewind, which gives ItemRemoveAll something to
    // remove.
    first.Start();
    ItemRemoveAll removeAll(&script);
    removeAll.Start();
    EXPECT_TRUE(Item::GetScriptItems().empty());
    // `spot` is a local object, so it must leave the manager's list before it goes out of scope.
    manager->RemoveFromList(&spot);
}
