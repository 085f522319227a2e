// Shops: the current shop by distance, the garage's price and its texts, revealing, the
// visited bits and the shops' numbers, unloading the current shop; the stock file with its
// writer and damaged forms; the stock lists' contents, the random extra weapon, every kind of
// purchase with its tracking events, the shown weapons and the try-on reaction.
#include "PresentationKit.h"

#include "Game/Achievements/Achievements.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/GSCarRentalMenu.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Vehicles/VehicleState.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/Shop.h"
#include "kzot/TrackingManager.h"

#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include "quarra/core/Timer.h"

#include <json/reader.h>
#include <json/value.h>

#include <cstdlib>
#include <memory>
#include <random>

using quarra::vector3d;

namespace {

// The fixture for the shops. It puts the singletons back before and after each test, lays out the
// metatypes at fixed indices, puts a player into list 0 and sets up a tracker whose events can be
// read back as short strings.
class Shops : public presenttest::Presentation {
protected:
    Shops() {
        // The singletons outlive a test, so the state of an earlier one is cleared before anything
        // is built.
        Clear();
        tracker_ = kzot::TrackingManager::Create("1.4.1c", 1, 1);
        kzot::EventDefinition purchase;
        purchase.parameters = {"a", "b", "c", "d", "e", "f"};
        // The parameter letters given here are the keys that Events reads back: a to f for event
        // 9175, a and b for 20975.
        tracker_->SetDefinition(9175, purchase);
        kzot::EventDefinition generic;
        generic.parameters = {"a", "b"};
        tracker_->SetDefinition(20975, generic);
        // Fillers up to the shop kinds 148, 150 and 151, whose names the shops' names start with.
        manager->metaTypes.reserve(160);
        while (manager->metaTypes.size() < 148) AddMetaType("filler");
        // The order of these four fixes their indices after 148 fillers: shopB is 148, other 149,
        // garage 150 and shopA 151. The entry "other" keeps the place between shopB and garage.
        AddMetaType("shopB");
        AddMetaType("other");
        AddMetaType("garage");
        AddMetaType("shopA");
        // This is a Transformation and not a Player, so prices and purchases go by the record from
        // Player::GetInstance() until a test creates a Player.
        player = new Transformation(true);
        player->name = "player";
        manager->AddToList(player, 0);
        SetPlayerObject(player);
        Player::GetInstance()->level = 4;
        // The visited masks.
        Achievements::GetInstance()->statistics.resize(Achievements::kStatistics);
        // Drops the calls recorded during the set-up, so that a test sees its own.
        TakeStandInCalls();
    }
    ~Shops() override {
        StateMachine::GetInstance()->Clear();
        // Clean and Clear come before Destroy, so the tracker is still there while objects and
        // singletons are taken down.
        Clean();
        Clear();
        kzot::TrackingManager::Destroy();
    }
    void Clear() {
        Player::GetInstance()->Reset();
        ShopManager::GetInstance()->Reset();
        StoryManager::GetInstance()->Reset();
        ScriptManager::GetInstance()->Clear();
        vehicle::ForgetAll();
        Achievements::GetInstance()->Release();
        CHudManager::GetInstance()->Reset();
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        // Some tests move the clock; it starts from 0 again for the next one.
        quarra::Timer::setTime(0);
    }

    // Makes a shop the way a level does: a trigger record is filled, turned into bytes and read
    // back by LoadGameObject, so name, radius and script take the real loading path. The position
    // is cut to whole units.
    Shop* MakeShop(const std::string& name, const vector3d& at, int32_t radius, int32_t script = -1) {
        TriggerData r;
        // Fills the part of the record that is shared by level objects; the trigger's own fields
        // are set one by one after it.
        static_cast<LevelObjectData&>(r) = leveltest::Common(name, Shop::kTypeId, 0x3);
        r.position[0] = int32_t(at.X);
        r.position[1] = int32_t(at.Y);
        r.position[2] = int32_t(at.Z);
        r.radius = radius;
        r.scriptIndex = script;
        const std::vector<uint8_t> bytes = leveltest::BytesOf(r);
        // The stream takes a pointer to writable bytes, hence the cast. bytes has to live until
        // the object is loaded, which it does as a local of this function.
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream stream(&buffer, 0);
        LevelObject* o = manager->LoadGameObject(stream);
        // The type is checked here because the return below casts without a check of its own.
        EXPECT_TRUE(o && o->GetTypeRecord() == &Shop::kTypeRecord);
        manager->AddToList(o, 0);
        return static_cast<Shop*>(o);
    }
    void PlayerAt(const vector3d& at) { static_cast<Transformation*>(player)->position = at; }
    // The player in a car at `at` with that health, maximum and repair price.
    LevelObject* DriveTo(const vector3d& at, int32_t health, int32_t maxHealth, int32_t repairPrice) {
        // The car is made on the first call and reused, so later calls in a test move the same
        // vehicle and give it new values.
        if (!car) {
            car = new Transformation(true);
            car->name = "car";
            manager->AddToList(car, 0);
        }
        static_cast<Transformation*>(car)->position = at;
        // The player moves with the car, so the two are never at different distances from a shop.
        PlayerAt(at);
        GetPlayerState().currentVehicle = car;
        // The flag 0x800000 goes with being in the vehicle; the case on foot sets 0x100 without
        // it.
        GetPlayerState().stateFlags = 0x100 | 0x800000;
        VehicleStandInState& v = vehicle::State(car);
        v.health = health;
        v.maxHealth = maxHealth;
        v.repairPrice = repairPrice;
        return car;
    }
    GSCarRentalMenu* TopMenu() const {
        GameState* top = StateMachine::GetInstance()->GetTopState();
        // Null means that no state is on the stack or that the top one is of another kind. The
        // kind test is what makes the cast valid.
        return top && top->IsKindOf(GSCarRentalMenuRtti()) ? static_cast<GSCarRentalMenu*>(top) : nullptr;
    }

    // The tracked events since the last call, as "id:a,b,...".
    std::vector<std::string> Events() {
        std::vector<std::string> out;
        for (const kzot::CollectedEvent& e : tracker_->TakeCollected()) {
            Json::Value root;
            std::string errors;
            std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
            EXPECT_TRUE(reader->parse(e.text.data(), e.text.data() + e.text.size(), &root, &errors)) << e.text;
            std::string line = std::to_string(e.eventId) + ":";
            const char* keys = e.eventId == 9175 ? "abcdef" : "ab";
            // Joins the values in key order, for example "9175:0,9010,1,5,300,700", where the
            // third value is the item's tracking value, the fifth its price and the sixth the cash
            // that is left.
            for (const char* k = keys; *k; ++k) line += (k == keys ? "" : ",") + root["data"][std::string(1, *k)].asString();
            out.push_back(line);
        }
        return out;
    }
    // Replaces the ShopStock.gmap in the application's data folder. A stock reads the file when it
    // is loaded, so this has to run before Load.
    void WriteStock(const std::string& json) {
        std::string out;
        ASSERT_TRUE(gametest::RunTool("city_data.py",
                                      "shopstock " + kztest::shellQuote(app_.data() + "/ShopStock.gmap") + " -", json,
                                      &out))
            << out;
    }

    LevelObject* player = nullptr;
    LevelObject* car = nullptr;
    kzot::TrackingManager* tracker_ = nullptr;
};

// --- shops ------------------------------------------------------------------------------------

TEST_F(Shops, TheNearerShopBecomesCurrentAndTheOtherIsLeft) {
    Shop* far = MakeShop("plain_far", {300, 0, 0}, 500);
    Shop* near = MakeShop("plain_near", {200, 0, 0}, 500);
    Shop* outside = MakeShop("plain_outside", {900, 0, 0}, 500);
    PlayerAt({0, 0, 0});
    // The player is 900 away and the radius is 500, so the shop does not become current although
    // no other shop competes.
    outside->Update();
    EXPECT_EQ(GetPlayerState().currentShop, nullptr) << "without a current shop the radius decides";
    far->Update();
    EXPECT_EQ(GetPlayerState().currentShop, far);
    // Set by hand, because becoming current does not enter a shop; without it the check that the
    // shop is left would prove nothing.
    far->entered = true;
    // The near shop is 200 away and the current one 300, so it takes over.
    near->Update();
    EXPECT_EQ(GetPlayerState().currentShop, near);
    EXPECT_FALSE(far->IsEntered()) << "the shop left behind is told";
    EXPECT_FALSE(near->IsEntered()) << "becoming current does not enter";
    // Updating the farther shop again does not win the place back: 300 is not nearer than 200.
    far->Update();
    EXPECT_EQ(GetPlayerState().currentShop, near);
    // Unloading the current shop clears the player's pointer.
    manager->DestroyInList(near);
    EXPECT_EQ(GetPlayerState().currentShop, nullptr);
}

TEST_F(Shops, TheGaragePricesTheRepairAndOpensTheMenu) {
    struct Case {
        const char* what;
        int32_t health, maxHealth, repairPrice, cash;
        bool infinite;
        const char* text;
        int32_t price;   // -1: no menu
    };
    // The price is the repair price times the share of lost health: 1000 * (400 - 100) / 400 =
    // 750, so 750 is enough and 749 is not. The last case multiplies 2000000000 by 4 before
    // dividing by 4, which needs more than 32 bits on the way. A maximum of 0 gives neither a text
    // nor a menu.
    const Case cases[] = {
        {"undamaged", 400, 400, 1000, 5000, false, "CHudManager::ShowTaskText 12328 4000", -1},
        {"too little cash", 100, 400, 1000, 749, false, "CHudManager::ShowTaskText 12327 4000", -1},
        {"cash enough", 100, 400, 1000, 750, false, nullptr, 750},
        {"infinite money", 100, 400, 1000, 0, true, nullptr, 750},
        {"no maximum", -5, 0, 1000, 5000, false, nullptr, -1},
        {"a price past 32 bits in the product", 0, 4, 2000000000, 0, true, nullptr, 2000000000},
    };
    // The saved record's cash before a player exists; the current player's once one does, with
    // the record saying the opposite.
    for (const bool live : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (live ? " (current player)" : ""));
        // A menu opened by the case before would still be on top and would be counted below.
        StateMachine::GetInstance()->Clear();
        Shop* garage = MakeShop("garage_east", {0, 0, 0}, 500);
        std::unique_ptr<Player> current;
        if (live) {
            current = std::make_unique<Player>(false);
            // Puts the fixture's object back as the player object after a Player has been created,
            // so that DriveTo still moves the object the shop measures from.
            SetPlayerObject(player);
            current->setCash(c.cash);
            current->setInfiniteMoney(c.infinite);
            // The record holds cash that would lead to the other answer: plenty where no menu is
            // expected, nothing where one is. A garage that read the wrong purse would be noticed.
            Player::GetInstance()->cash = c.price < 0 ? 1000000 : 0;
            Player::GetInstance()->infiniteMoney = false;
        } else {
            Player::GetInstance()->cash = c.cash;
            Player::GetInstance()->infiniteMoney = c.infinite;
        }
        // 499 lies inside the radius of 500.
        DriveTo({0, 499, 0}, c.health, c.maxHealth, c.repairPrice);
        TakeStandInCalls();
        garage->Update();
        EXPECT_TRUE(garage->IsEntered());
        const std::vector<std::string> texts = Calls("CHudManager::ShowTaskText");
        EXPECT_EQ(texts, c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{});
        GSCarRentalMenu* menu = TopMenu();
        if (c.price < 0) {
            EXPECT_EQ(menu, nullptr);
        } else {
            ASSERT_TRUE(menu);
            EXPECT_EQ(menu->repairPrice, c.price);
            EXPECT_EQ(menu->mode, 0);
            // The garage only works out the price and passes it to the menu; the cash stays the
            // same in both purses' cases.
            EXPECT_EQ(live ? current->getCash() : Player::GetInstance()->cash, c.cash) << "entering charges nothing";
        }
        // Inside still: not entered again; outside: left.
        garage->Update();
        EXPECT_EQ(StateMachine::GetInstance()->StateCount(), c.price < 0 ? 0u : 1u);
        // Exactly 500 is already outside, so the distance has to be smaller than the radius.
        DriveTo({0, 500, 0}, c.health, c.maxHealth, c.repairPrice);
        garage->Update();
        EXPECT_FALSE(garage->IsEntered());
        // Without this the garage would stay in the level and compete with the one of the next
        // case for being current.
        manager->DestroyInList(garage);
    }
    // Opening the menu resets the vehicle's sounds and initialises it after the price is set.
    Shop* garage = MakeShop("garage_west", {0, 0, 0}, 500);
    Player::GetInstance()->cash = 1000;
    DriveTo({0, 0, 0}, 100, 400, 1000);
    TakeStandInCalls();
    garage->Update();
    // An empty filter returns the whole record, in order. The 750 in the Init line shows that the
    // price had already been stored when Init ran.
    EXPECT_EQ(Calls(""), (std::vector<std::string>{"Vehicle::ResetSounds car", "GSCarRentalMenu::Init 0 750 "}));
    // On foot, nothing happens.
    StateMachine::GetInstance()->Clear();
    // Reset by hand, so that false afterwards means the garage did not enter again.
    garage->entered = false;
    GetPlayerState().stateFlags = 0x100;
    garage->Update();
    EXPECT_FALSE(garage->IsEntered());
}

TEST_F(Shops, EnteringStartsTheScriptAndMarksTheVisitByTheShopsNumber) {
    // This script only takes index 0, so that shop_intro gets index 1, the number given to the
    // first shop.
    ScriptManager::GetInstance()->AddScript("first", 0);
    Script* intro = ScriptManager::GetInstance()->AddScript("shop_intro", 0);
    Shop* b0 = MakeShop("shopB_0", {0, 0, 0}, 100, 1);
    Shop* b1 = MakeShop("shopB_1", {0, 0, 0}, 100);
    Shop* a0 = MakeShop("shopA_0", {0, 0, 0}, 100);
    Shop* plain = MakeShop("plain", {0, 0, 0}, 100);
    // The part of the name before the underscore selects the kind, and each kind counts for
    // itself: the two shopB get 0 and 1, and shopA starts at 0 again.
    EXPECT_EQ(b0->shopId, 0);
    EXPECT_EQ(b1->shopId, 1);
    EXPECT_EQ(a0->shopId, 0);
    EXPECT_EQ(plain->scriptIndex, -1);
    Achievements* a = Achievements::GetInstance();
    TakeStandInCalls();
    b0->Enter(true);
    EXPECT_EQ(intro->finishCount, 1) << "started and run through its frame";
    b1->Enter(true);
    a0->Enter(true);
    plain->Enter(true);
    // Each visit sets the bit of the shop's number: bits 0 and 1 for the two shopB give 0x3, and
    // bit 0 for shopA gives 0x1. The plain shop is of neither kind and marks nothing.
    EXPECT_EQ(a->GetCounter(52), 0x3);
    EXPECT_EQ(a->GetCounter(51), 0x1);
    // Numbers from 32 mark nothing.
    for (int32_t id : {32, 33, 256}) {
        // The mask has the bits 0 to 31. A number beyond that has no bit, so entering such a shop
        // must leave the mask alone.
        b1->shopId = id;
        b1->Enter(true);
    }
    EXPECT_EQ(a->GetCounter(52), 0x3);
    // Entering a hidden shop does nothing; Enter(false) only leaves.
    b1->flags &= ~LevelObject::kFlagNodeWanted;
    // The loop above entered this shop, so it is put back to not entered before the hidden case is
    // tried.
    b1->entered = false;
    b1->Enter(true);
    EXPECT_FALSE(b1->IsEntered());
    b0->Enter(false);
    EXPECT_FALSE(b0->IsEntered());
    // A new level numbers from 0 again.
    manager->ClearAll();
    EXPECT_EQ(MakeShop("shopB_again", {}, 100)->shopId, 0);
}

TEST_F(Shops, RevealFarLeavesTheNodeUnmadeAndNearActivates) {
    CameraManager::GetInstance()->SetPosition({0, 0, 0});
    // The limit lies between these two: 20000 still counts as near and 20001 does not.
    Shop* far = MakeShop("plain_far", {20001, 0, 0}, 100);
    Shop* edge = MakeShop("plain_edge", {20000, 0, 0}, 100);
    for (Shop* s : {far, edge}) {
        s->flags = 0;
        // Loading put the shops into list 0 with their flags set. They are moved to list 2 with no
        // flags, so what is checked afterwards comes from Reveal.
        manager->RemoveFromList(s);
        manager->AddToList(s, 2);
    }
    TakeStandInCalls();
    far->Reveal();
    EXPECT_TRUE(far->flags & LevelObject::kFlagActive);
    EXPECT_FALSE(far->flags & LevelObject::kFlagNodeWanted);
    // A far shop is marked active but goes into list 1 without asking for its node; the near one
    // goes into list 0 and does ask for it.
    EXPECT_EQ(far->list, manager->GetList(1));
    edge->Reveal();
    EXPECT_TRUE(edge->IsActive());
    EXPECT_TRUE(edge->flags & LevelObject::kFlagNodeWanted);
    EXPECT_EQ(edge->list, manager->GetList(0));
    EXPECT_EQ(Calls("Minimap::Add"), (std::vector<std::string>{"Minimap::Add plain_far 0", "Minimap::Add plain_edge 0"}));
}

TEST_F(Shops, LevelFilesMakeShopsWithTheirRadiusAndScript) {
    std::string out;
    ASSERT_TRUE(gametest::RunTool("level_data.py", "objects " + kztest::shellQuote(app_.data() + "/shops.bin") + " -",
                                  R"({"records": [{"type": "shop", "name": "shopA_mall", "flags": 1, "listIndex": 0,
                                      "trigger": {"radius": 350, "scriptIndex": 4}}]})",
                                  &out))
        << out;
    manager->LoadLevelObjects("./shops.bin");
    LevelObject* o = manager->FindObject("shopA_mall", false);
    ASSERT_TRUE(o);
    ASSERT_EQ(o->GetTypeRecord(), &Shop::kTypeRecord);
    auto* s = static_cast<Shop*>(o);
    EXPECT_EQ(s->radius, 350);
    EXPECT_EQ(s->scriptIndex, 4);
    // The record names no metatype; the index comes from the start of the shop's name.
    EXPECT_EQ(s->metaTypeIndex, Shop::kVisitedAShop);
    EXPECT_EQ(s->shopId, 0);
}

// --- the stock file ---------------------------------------------------------------------------

TEST_F(Shops, EntriesOfOneShopAddUpInFileOrder) {
    ShopManager* shop = ShopManager::GetInstance();
    // The ids in the stock file are matched against the last value here, not the first. Two
    // rentals share the value 2, so the single id 2 brings both 502 and 503.
    shop->rentals = {ShopItem{501, -1, false, 1}, ShopItem{502, -1, false, 2}, ShopItem{503, -1, false, 2}};
    shop->clothes[0] = {ShopItem{101, -1, false, 5}, ShopItem{102, -1, false, 6}};
    shop->clothes[1] = {ShopItem{201, -1, false, 7}};
    shop->clothes[2] = {ShopItem{301, -1, false, 8}};
    WriteStock(R"({"entries": [
        {"shopName": "mall", "rentalIds": [2], "outfitIds1": [6, 5, 5], "outfitIds2": [9]},
        {"shopName": "mal", "rentalIds": [1]},
        {"shopName": "mall", "rentalIds": [1, 2], "outfitIds3": [8]}]})");
    RentalStock rentals;
    // The first entry of "mall" gives 502 and 503, and the third adds 501, 502 and 503. Repeats
    // are kept, and the entry "mal" is not taken, since the whole name has to match.
    rentals.Load("mall");
    std::vector<int32_t> ids;
    for (const ShopItem* i : rentals.rentals) ids.push_back(i->id);
    EXPECT_EQ(ids, (std::vector<int32_t>{502, 503, 501, 502, 503}));
    EXPECT_EQ(rentals.menuValueA, 0);
    // The number of rentals loaded, with repeats counted.
    EXPECT_EQ(rentals.menuValueB, 5);

    OutfitStock outfits;
    outfits.Load("mall");
    ids.clear();
    for (const ShopItem* i : outfits.clothes[0]) ids.push_back(i->id);
    // The file lists 6, 5, 5. The catalogue is walked in its own order, so 101 comes first, twice
    // for the two 5s, and then 102 for the 6.
    EXPECT_EQ(ids, (std::vector<int32_t>{101, 101, 102})) << "catalogue order, once per matching id";
    // The file asks for 9 in this list, which no item has.
    EXPECT_TRUE(outfits.clothes[1].empty());
    ASSERT_EQ(outfits.clothes[2].size(), 1u);
    EXPECT_EQ(outfits.clothes[2][0]->id, 301);

    RentalStock none;
    none.Load("nowhere");
    EXPECT_TRUE(none.rentals.empty());
}

TEST_F(Shops, DamagedStockFilesKeepTheirWholeEntries) {
    ShopManager::GetInstance()->rentals = {ShopItem{501, -1, false, 1}, ShopItem{502, -1, false, 2},
                                           ShopItem{503, -1, false, 3}};
    struct Case {
        const char* what;
        std::string json;
        std::vector<int32_t> rentals;
        const char* line;
    };
    // What can still be read depends on where the damage is. A bad total rejects the whole file. A
    // bad id count spoils its own entry, and the entry's size still leads to the next one. A size
    // reaching past the end stops the reading there and keeps the entries before it.
    const Case cases[] = {
        {"count past the file", R"({"count": 1000, "entries": [{"shopName": "s", "rentalIds": [1]}]})", {},
         "1000 entries do not fit"},
        {"negative count", R"({"count": -1, "entries": []})", {}, "-1 entries do not fit"},
        {"size past the file", R"({"entries": [{"shopName": "s", "rentalIds": [1]},
            {"shopName": "s", "rentalIds": [2], "size": 9999}]})", {501}, "entry 1 of 9999 bytes reaches past"},
        {"fields past the size word", R"({"entries": [{"shopName": "s", "rentalIds": [1], "size": 12}]})", {},
         "entry 0 does not fit its 12 bytes"},
        {"id count past the entry", R"({"entries": [{"shopName": "s", "rentalIds": [1], "counts": {"rentalIds": 500}},
            {"shopName": "s", "rentalIds": [2]}]})", {502}, "entry 0 does not fit"},
        {"cut entry", R"({"entries": [{"shopName": "s", "rentalIds": [2]}, {"shopName": "s", "rentalIds": [3]}],
            "truncate": 40})", {502}, "entry 1 of"},
        {"cut count", R"({"entries": [], "truncate": 2})", {}, "no entry count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteStock(c.json);
        // A new capture for each case, started after the file is written, so it holds just the
        // messages of this one Load.
        gametest::LogCapture log;
        RentalStock stock;
        stock.Load("s");
        std::vector<int32_t> ids;
        for (const ShopItem* i : stock.rentals) ids.push_back(i->id);
        EXPECT_EQ(ids, c.rentals);
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        // The message has to name the file as well as the damage.
        EXPECT_TRUE(log.contains("ShopStock.gmap")) << log.text();
    }
    // With no file at all the stock is simply empty.
    ASSERT_EQ(::unlink((app_.data() + "/ShopStock.gmap").c_str()), 0);
    RentalStock missing;
    missing.Load("s");
    EXPECT_TRUE(missing.rentals.empty());
}

TEST_F(Shops, TheAssembledCityCarriesAStockFile) {
    std::string out;
    ASSERT_TRUE(gametest::RunTool("city_data.py", "assemble " + kztest::shellQuote(app_.data()), "", &out)) << out;
    const std::vector<ShopStockEntry> entries = ReadShopStock();
    // An assertion and not an expectation, because the lines below index both entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].shopName, "garage");
    EXPECT_EQ(entries[0].rentalIds, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(entries[1].shopName, "guns");
    EXPECT_TRUE(entries[1].randomExtra && entries[1].addEquipped);
}

TEST_F(Shops, RandomDamageToTheStockFileNeverCrashesTheReader) {
    ShopStockEntry e;
    e.shopName = "guns";
    e.rentalIds = {1, 2};
    e.outfitIds2 = {7};
    e.weaponIds = {3, 4, 5};
    e.randomExtra = true;
    BufferStream out(BufferStream::kModeWritable, 0);
    DataStream data(&out, 0);
    // The layout written by hand: the number of entries, then for each one its length in bytes
    // followed by the bytes.
    data.WriteInt(2);
    for (int k = 0; k < 2; ++k) {
        // The length stands in front of the entry, so the entry is first written to a stream of
        // its own to learn it.
        BufferStream one(BufferStream::kModeWritable, 0);
        DataStream entry(&one, 0);
        e.Write(entry);
        data.WriteInt(one.GetLength());
        for (int32_t i = 0; i < one.GetLength(); ++i) data.WriteByte(int8_t(one.GetData()[i]));
    }
    const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetLength());
    // A fixed seed, so that a failure can be repeated with the same damage.
    std::mt19937 random(89);
    gametest::LogCapture log;
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> m = bytes;
        // Every fourth file is also cut, to a length from 0 up to one byte less than the whole.
        if (i % 4 == 0) m.resize(random() % m.size());
        // Changes one to three bytes. The check for an empty file keeps the remainder by its size
        // from dividing by zero.
        for (int k = 1 + int(random() % 3); k > 0 && !m.empty(); --k)
            m[random() % m.size()] = (random() % 3 == 0) ? 0xFF : uint8_t(random());
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/ShopStock.gmap", m.data(), m.size()));
        const std::vector<ShopStockEntry> entries = ReadShopStock();
        // Whatever the damaged count says, the reader may not produce more entries than were
        // written.
        EXPECT_LE(entries.size(), 2u);
        // An id takes four bytes, so a list longer than the file would mean that a damaged count
        // was believed.
        for (const ShopStockEntry& r : entries) EXPECT_LE(r.weaponIds.size() * 4, m.size());
    }
    ASSERT_TRUE(kztest::writeFile(app_.data() + "/ShopStock.gmap", bytes.data(), bytes.size()));
    // The undamaged bytes are read last, to show that the reader accepts this layout and the loop
    // did not just test rejected files.
    const std::vector<ShopStockEntry> whole = ReadShopStock();
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[1].weaponIds, e.weaponIds);
    EXPECT_TRUE(whole[1].randomExtra);
}

// --- weapon stock -----------------------------------------------------------------------------

class WeaponShops : public Shops {
protected:
    WeaponShops() {
        WeaponManager* weapons = WeaponManager::GetInstance();
        // The game's weapons of metatypes 51, 176, 506, 8 and 174 (kinds 8, 10, 14, 2, 27): the
        // first three cap the ammunition types 0, 1 and 2 they fire.
        WeaponInventory& inventory = Player::GetInstance()->inventory;
        // The array order matters, since i sets the rest: kinds 8, 10 and 14 get ammunition types
        // 0, 1 and 2, while kinds 2 and 27 get -1 and fire nothing.
        const int32_t kinds[] = {8, 10, 14, 2, 27};
        for (int32_t i = 0; i < 5; ++i) {
            Weapon* w = weapons->GetWeapon(kinds[i], inventory);
            w->ammoType = i <= 2 ? i : -1;
            w->maxAmmo = 100;
            w->clipSize = 10;
            w->classSlot = i + 1;
        }
        ShopManager* shop = ShopManager::GetInstance();
        // The arguments are catalogue id, stock id, metatype and price. The stock ids 10 to 13 are
        // what weaponIds in the file refers to, while Buy takes the catalogue id.
        shop->weapons = {Item(9001, 10, 51, 300), Item(9002, 11, 176, 400), Item(9003, 12, 506, 500),
                         Item(9004, 13, 8, 600)};
        shop->ammunition = {Item(9101, 20, -1, 30, 0), Item(9102, 21, -1, 40, 1), Item(9103, 22, -1, 50, 2)};
        // The amount is what one purchase adds, so ammunition comes in lots of 25.
        for (ShopItem& a : shop->ammunition) a.amount = 25;
    }
    static ShopItem Item(int32_t id, int32_t stockId, int32_t metaTypeId, int32_t price, int32_t ammoType = -1) {
        ShopItem i;
        i.id = id;
        i.stockId = stockId;
        i.metaTypeId = metaTypeId;
        i.price = price;
        // Gives 9001 the tracking value 1, so an item can be recognised in the tracked events by
        // its id.
        i.trackingValue = id - 9000;
        i.ammoType = ammoType;
        return i;
    }
    // Turns a list of items into their catalogue ids, which makes order and repeats visible in a
    // comparison.
    static std::vector<int32_t> Ids(const std::vector<ShopItem*>& items) {
        std::vector<int32_t> ids;
        for (const ShopItem* i : items) ids.push_back(i->id);
        return ids;
    }
};

TEST_F(WeaponShops, TheRandomExtraIsTheFirstOfTheShuffledCandidates) {
    ShopManager* shop = ShopManager::GetInstance();
    // Five catalogue weapons, one listed: four candidates, of which seed 7 picks the third.
    shop->weapons.push_back(Item(9005, 14, 174, 700));
    WriteStock(R"({"entries": [{"shopName": "guns", "weaponIds": [10], "randomExtra": true}]})");
    // The choice comes from the C library's random numbers, so the seed is set right before Load.
    // The candidates are 9002 to 9005, and the third of them is 9004.
    std::srand(7);
    WeaponStock stock;
    stock.Load("guns");
    EXPECT_EQ(Ids(stock.weapons), (std::vector<int32_t>{9001, 9004}));
    EXPECT_TRUE(stock.randomExtra);
    EXPECT_EQ(stock.menuValueA, 2);
    EXPECT_EQ(stock.menuValueB, 1);

    // Held, owned, needing an item not owned, without a weapon index, or listed: no candidate.
    shop->weapons[1].held = true;
    shop->weapons[2].owned = true;
    shop->weapons[3].requiredId = 9002;
    shop->weapons[4].metaTypeId = 999;
    std::srand(7);
    WeaponStock none;
    none.Load("guns");
    EXPECT_EQ(Ids(none.weapons), (std::vector<int32_t>{9001}));
    // A required item owned lets the weapon be chosen.
    shop->weapons[1].held = false;
    // 9002 is owned now, which lets 9004 in. It is the single candidate, so the shuffle cannot
    // change the result and no seed is set.
    shop->weapons[1].owned = true;
    WeaponStock required;
    required.Load("guns");
    EXPECT_EQ(Ids(required.weapons), (std::vector<int32_t>{9001, 9004}));
}

TEST_F(WeaponShops, EquippedWeaponsAndTheirAmmunitionAreListed) {
    WriteStock(R"({"entries": [{"shopName": "guns", "weaponIds": [10], "addEquipped": true}]})");
    WeaponInventory& inventory = Player::GetInstance()->inventory;
    // Kind 10 is sold as 9002 and kind 2 as 9004. Both join the listed 9001, while 9003 is neither
    // listed nor equipped and stays out.
    inventory.slots[2] = inventory.weapons[10];
    inventory.slots[4] = inventory.weapons[2];
    WeaponStock stock;
    stock.Load("guns");
    EXPECT_EQ(Ids(stock.weapons), (std::vector<int32_t>{9001, 9002, 9004}));
    // The aluminium bat (kind 2) fires nothing.
    EXPECT_EQ(Ids(stock.ammunition), (std::vector<int32_t>{9101, 9102}));
}

TEST_F(WeaponShops, PurchasesDeliverChargeAndReportWhatTheyBought) {
    WriteStock(R"({"entries": [{"shopName": "guns", "weaponIds": [10, 11, 12]}]})");
    PlayerStandIn* p = Player::GetInstance();
    ShopManager* shop = ShopManager::GetInstance();
    // Adds an item with stock id 0, by which the loop after Load finds it again, since the stock
    // file does not list it.
    auto extra = [&](int32_t id, int32_t meta, int32_t price, int32_t amount = 1, int32_t armourMax = 0) {
        ShopItem i = Item(id, 0, meta, price);
        i.amount = amount;
        i.armourMax = armourMax;
        shop->weapons.push_back(i);
        return id;
    };
    extra(9017, 17, 100, 50, 50);
    extra(9273, 273, 200);
    extra(9053, 53, 200);
    extra(9522, 522, 200);
    extra(9181, 181, 200);
    extra(9324, 324, 10, 40);
    extra(9336, 336, 10);
    extra(9555, 555, 10);
    extra(9174, 174, 10);
    shop->ammunition[0].metaTypeId = -1;
    WeaponStock stock;
    // Load comes after the last push_back to the catalogue, because the stock holds pointers to
    // its elements from here on.
    stock.Load("guns");
    for (ShopItem& i : shop->weapons)
        if (i.stockId == 0) stock.weapons.push_back(&i);

    struct Case {
        const char* what;
        int32_t id;
        int32_t cash;
        int32_t result;
        int32_t cashAfter;
        std::vector<std::string> events;
    };
    // The cases share one player and depend on their order. A first purchase of armour, a power or
    // a boost sends a second event, 20975, and the repeat right after it does not. A refused
    // purchase returns 0, keeps the cash and sends nothing.
    const std::vector<Case> cases = {
        {"a weapon", 9001, 1000, 1, 700, {"9175:0,9010,1,5,300,700"}},
        {"owned already", 9001, 1000, 0, 1000, {}},
        {"too little cash", 9002, 399, 0, 399, {}},
        {"a weapon of the special kinds", 9174, 20, 1, 10, {"9175:0,55161,174,5,10,10"}},
        {"ammunition", 9102, 100, 1, 60, {"9175:0,9011,102,5,40,60"}},
        {"armour, none before", 9017, 500, 1, 400, {"9175:0,9010,17,5,100,400", "20975:17,5"}},
        {"armour, as good already", 9017, 500, 1, 400, {"9175:0,9010,17,5,100,400"}},
        {"the first power: flashes the bars", 9273, 500, 1, 300, {"9175:0,9010,273,5,200,300", "20975:273,5"}},
        {"the first power again", 9273, 500, 1, 300, {"9175:0,9010,273,5,200,300"}},
        {"the second power", 9053, 500, 1, 300, {"9175:0,55161,53,5,200,300", "20975:53,5"}},
        {"the third power", 9522, 500, 1, 300, {"9175:0,55161,522,5,200,300", "20975:522,5"}},
        {"the fourth power", 9181, 500, 1, 300, {"9175:0,55161,181,5,200,300", "20975:181,5"}},
        {"the story counter", 9324, 100, 1, 90, {"9175:0,9012,324,5,10,90"}},
        {"the story counter to 99", 9324, 100, 1, 90, {"9175:0,9012,324,5,10,90"}},
        {"the story counter full", 9324, 100, 0, 100, {}},
        {"the player counter", 9336, 100, 1, 90, {"9175:0,9010,336,5,10,90", "20975:336,5"}},
        {"the player counter again", 9336, 100, 1, 90, {"9175:0,9010,336,5,10,90"}},
        {"another metatype delivers nothing", 9555, 100, 0, 100, {}},
        {"an id in no list", 12345, 100, 0, 100, {}},
    };
    shop->FindByCatalogueId(9174)->trackingValue = 174;
    for (int32_t id : {9017, 9273, 9053, 9522, 9181, 9324, 9336, 9555}) shop->FindByCatalogueId(id)->trackingValue = id - 9000;
    shop->FindByCatalogueId(9102)->trackingValue = 102;
    shop->FindByCatalogueId(9001)->trackingValue = 1;
    // One purchase adds 40: 55 becomes 95, the next stops at 99 instead of 135, and the third is
    // refused because the counter is full.
    StoryManager::GetInstance()->purchaseCounter = 55;
    // Throws away what was tracked so far, so the first case starts with an empty list.
    Events();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cash is set anew for each case, while the weapons, armour and charges carry over
        // from one to the next.
        p->cash = c.cash;
        TakeStandInCalls();
        EXPECT_EQ(stock.Buy(c.id, nullptr), c.result);
        EXPECT_EQ(p->cash, c.cashAfter);
        EXPECT_EQ(Events(), c.events);
    }
    WeaponInventory& inventory = p->inventory;
    // The results of the whole table, written to the record because no Player exists yet.
    EXPECT_FALSE(inventory.weapons[8]->IsLocked());
    EXPECT_EQ(inventory.ammo[0], 10) << "one clip";
    EXPECT_EQ(inventory.ammo[1], 25);
    // Armour was bought twice at 50 each and is still 50, the item's maximum.
    EXPECT_EQ(p->armor, 50);
    EXPECT_EQ(p->armorMax, 50);
    // The first power was bought twice and the others once each.
    EXPECT_EQ(p->powers[0].charges, 2);
    EXPECT_EQ(p->powers[1].charges, 1);
    EXPECT_EQ(p->powers[2].charges, 1);
    EXPECT_EQ(p->powers[3].charges, 1);
    EXPECT_EQ(StoryManager::GetInstance()->purchaseCounter, 99);
    EXPECT_EQ(p->nitroPurchases, 2);
    EXPECT_TRUE(shop->FindByCatalogueId(9001)->owned);

    // Infinite money buys without the cash and charges nothing.
    p->infiniteMoney = true;
    p->cash = 0;
    EXPECT_EQ(stock.Buy(9003, nullptr), 1);
    EXPECT_EQ(p->cash, 0);
    // This purchase is not checked for its events, so they are removed before the next part.
    Events();
    p->infiniteMoney = false;

    // With a current player its own cash decides and pays, and is the cash tracked; the record
    // says the opposite each time.
    {
        // The Player lives to the end of this block; after it the purchases go back to using the
        // record.
        auto current = std::make_unique<Player>(false);
        SetPlayerObject(player);
        current->setCash(399);
        // 399 is one short of the price of 400. A purchase paid from the record would succeed
        // here.
        p->cash = 100000;
        EXPECT_EQ(stock.Buy(9002, nullptr), 0);
        EXPECT_EQ(current->getCash(), 399);
        EXPECT_TRUE(Events().empty());
        current->setCash(1000);
        // The reverse of the case above: the record could not pay, and the player's 1000 leaves
        // 600, which is also the cash in the event.
        p->cash = 0;
        EXPECT_EQ(stock.Buy(9002, nullptr), 1);
        EXPECT_EQ(current->getCash(), 600);
        EXPECT_EQ(Events(), std::vector<std::string>{"9175:0,9010,2,5,400,600"});
        // The weapon is looked up in the player's own inventory, which is separate from the
        // record's inventory used earlier.
        const Weapon* bought = WeaponManager::GetInstance()->GetWeapon(10, *current->m_weapons);
        ASSERT_TRUE(bought);
        EXPECT_FALSE(bought->IsLocked()) << "into the current player's own inventory";

        // Armour, a power and a boost charge: the player's own values decide the first-purchase
        // events and take what was bought. The record holds as good armour and a boost charge
        // already (it would send no event) and keeps them.
        p->armor = p->armorMax = 50;
        p->nitroPurchases = 2;
        // The player starts without armour, power charges or boost, so each of the three purchases
        // below counts as a first one.
        current->m_armor = 0.0f;
        current->m_armorMax = 0;
        current->m_nitroCharges = 0;
        for (PlayerPower* power : current->m_powers) power->charges = 0;
        current->setCash(1000);
        TakeStandInCalls();
        EXPECT_EQ(stock.Buy(9017, nullptr), 1);
        EXPECT_EQ(stock.Buy(9053, nullptr), 1);
        EXPECT_EQ(stock.Buy(9336, nullptr), 1);
        // The cash in the events runs down from 1000 by 100, 200 and 10.
        EXPECT_EQ(Events(), (std::vector<std::string>{"9175:0,9010,17,5,100,900", "20975:17,5",
                                                      "9175:0,55161,53,5,200,700", "20975:53,5",
                                                      "9175:0,9010,336,5,10,690", "20975:336,5"}));
        EXPECT_EQ(current->m_armor, 50.0f);
        EXPECT_EQ(current->m_armorMax, 50);
        EXPECT_EQ(Calls("CHudManager::BlinkArmorBar"), std::vector<std::string>{"CHudManager::BlinkArmorBar 1.2"});
        EXPECT_EQ(current->m_powers[1]->charges, 1);
        EXPECT_EQ(current->m_nitroCharges, 1);
        EXPECT_EQ(p->armor, 50);
        EXPECT_EQ(p->nitroPurchases, 2);
        // The boost charges show as full at 10 from the player's own count.
        current->m_nitroCharges = 10;
        std::vector<ShopItem*> shown;
        stock.weapons.push_back(shop->FindByCatalogueId(9336));
        // Listing the shown items also brings their maxed marks up to date, which is what is
        // checked here.
        stock.GetShownItems(shown);
        EXPECT_TRUE(shop->FindByCatalogueId(9336)->maxed);
        stock.weapons.pop_back();
    }

    // Ammunition of a weapon the player has takes the weapon too, equipped unless its
    // metatype index is one of three.
    struct Equip {
        int32_t typeIndex;
        std::string call;
    };
    // Kind 14 was bought above through 9003 and fires type 2, so ammunition 9103 takes it along.
    // The last figure of the recorded call is 1 when the weapon is equipped and 0 when it is not.
    for (const Equip& e : {Equip{200, "Player::addWeapon 14 1"}, Equip{268, "Player::addWeapon 14 0"}}) {
        inventory.weapons[14]->metaTypeIndex = e.typeIndex;
        p->cash = 1000;
        TakeStandInCalls();
        EXPECT_EQ(stock.Buy(9103, nullptr), 1);
        EXPECT_EQ(Calls("Player::addWeapon"), std::vector<std::string>{e.call});
    }
    inventory.weapons[10]->weaponFlags |= Weapon::kFlagLocked;
    TakeStandInCalls();
    // The ammunition is still sold; just the weapon is not handed over.
    EXPECT_EQ(stock.Buy(9102, nullptr), 1);
    EXPECT_TRUE(Calls("Player::addWeapon").empty()) << "a locked weapon is not taken";

    // By name: the catalogue's weapon or ammunition of that localised name.
    EXPECT_EQ(stock.BuyByName("no such thing", nullptr), 0);
    RentalStock rentals;
    EXPECT_EQ(rentals.BuyByName("anything", nullptr), 0);
}

TEST_F(WeaponShops, RentalAndClothesPurchasesGiveThenCharge) {
    ShopManager* shop = ShopManager::GetInstance();
    ShopItem car{501, -1, false, 1};
    car.price = 900;
    car.trackingValue = 61;
    shop->rentals = {car};
    ShopItem shirt{101, -1, false, 5};
    shirt.price = 80;
    shirt.trackingValue = 62;
    shop->clothes[1] = {shirt};
    Player::GetInstance()->cash = 500;
    Events();
    RentalStock rentals;
    // No stock was loaded: a rental is found in the catalogue by its id alone.
    EXPECT_EQ(rentals.Buy(501, nullptr), 1);
    // The price of 900 is more than the 500 at hand. The rental is given all the same and the cash
    // stops at 0, unlike weapons, which are refused.
    EXPECT_EQ(Player::GetInstance()->cash, 0) << "charged up to the cash";
    EXPECT_TRUE(shop->FindRental(501)->owned);
    Player::GetInstance()->cash = 500;
    OutfitStock outfits;
    EXPECT_EQ(outfits.Buy(101, nullptr), 1);
    EXPECT_EQ(Player::GetInstance()->cash, 420);
    // The events carry the full price, 900, even where less was paid.
    EXPECT_EQ(Events(), (std::vector<std::string>{"9175:0,9014,61,5,900,0", "9175:0,9013,62,5,80,420"}));
    // An unknown id gives nothing, costs nothing and sends no event.
    EXPECT_EQ(outfits.Buy(777, nullptr), 0);
    EXPECT_EQ(Player::GetInstance()->cash, 420);
    EXPECT_TRUE(Events().empty());
}

TEST_F(WeaponShops, ShownItemsTurnOwnedWeaponsIntoTheirAmmunitionAndMarkWhatIsMaxed) {
    ShopManager* shop = ShopManager::GetInstance();
    ShopItem armour = Item(9017, 30, 17, 100);
    armour.amount = 50;
    ShopItem power = Item(9053, 31, 53, 100);
    ShopItem counter = Item(9336, 32, 336, 100);
    ShopItem needs = Item(9005, 33, 174, 100);
    // 9004 is not owned, so this item must not appear among the shown ones.
    needs.requiredId = 9004;
    // The four are added before anything is loaded or indexed, since the stock takes pointers to
    // the catalogue's elements.
    shop->weapons.insert(shop->weapons.end(), {armour, power, counter, needs});
    WriteStock(R"({"entries": [{"shopName": "guns", "weaponIds": [10, 11, 12, 30, 31, 32, 33]}]})");
    PlayerStandIn* p = Player::GetInstance();
    WeaponInventory& inventory = p->inventory;
    // Weapons 1 and 2 in the player's hands (both fire something), 1 full of ammunition.
    inventory.weapons[8]->weaponFlags &= ~Weapon::kFlagLocked;
    inventory.weapons[10]->weaponFlags &= ~Weapon::kFlagLocked;
    // 100 is the maximum set for this weapon, so its ammunition counts as full.
    inventory.ammo[0] = 100;
    // The mark is left from an earlier state; listing the items has to clear it and mark the
    // weapon owned, because the player now has it.
    shop->weapons[0].held = true;
    p->armor = 50;
    p->powers[1].charges = 5;
    p->nitroPurchases = 3;
    WeaponStock stock;
    stock.Load("guns");
    std::vector<ShopItem*> shown;
    // Builds the list and, on the way, updates the held, owned and maxed marks of the catalogue
    // items that are checked below.
    stock.GetShownItems(shown);
    // Weapons 1 and 2 are owned now and shown as their ammunition; 3 as itself; the item
    // needing 9004 is left out.
    EXPECT_EQ(Ids(shown), (std::vector<int32_t>{9101, 9102, 9003, 9017, 9053, 9336}));
    EXPECT_FALSE(shop->weapons[0].held);
    EXPECT_TRUE(shop->weapons[0].owned);
    EXPECT_TRUE(shop->FindByCatalogueId(9101)->maxed) << "weapon 1 is full";
    EXPECT_FALSE(shop->FindByCatalogueId(9102)->maxed);
    EXPECT_TRUE(shop->FindByCatalogueId(9017)->maxed) << "armour at least the amount";
    EXPECT_TRUE(shop->FindByCatalogueId(9053)->maxed);
    EXPECT_FALSE(shop->FindByCatalogueId(9336)->maxed);
    // The two values cross their limits in opposite directions: 10 makes the boost full, and 49 is
    // one below the armour's amount of 50.
    p->nitroPurchases = 10;
    p->armor = 49;
    stock.RefreshShown(nullptr);
    EXPECT_TRUE(shop->FindByCatalogueId(9336)->maxed);
    EXPECT_FALSE(shop->FindByCatalogueId(9017)->maxed);

    // Two owned weapons of one ammunition type show it once.
    inventory.weapons[10]->ammoType = 0;
    stock.ammunition = {&shop->ammunition[0]};
    stock.RefreshShown(nullptr);
    EXPECT_EQ(Ids(stock.shown), (std::vector<int32_t>{9101, 9003, 9017, 9053, 9336}));
    // An owned weapon without ammunition is left out.
    inventory.weapons[10]->ammoType = -1;
    stock.RefreshShown(nullptr);
    EXPECT_EQ(Ids(stock.shown), (std::vector<int32_t>{9101, 9003, 9017, 9053, 9336}));
}

TEST_F(Shops, TheTryOnReactionComesOneTimeInThreeAndNotAtTheNotedClock) {
    OutfitStock stock;
    // The notes below count from this clock: 1000 + 9 gives the noted 1009.
    quarra::Timer::setTime(1000);
    // Seed 1 draws 1 first: no reaction.
    std::srand(1);
    TakeStandInCalls();
    stock.React(nullptr, 0);
    EXPECT_TRUE(TakeStandInCalls().empty());
    // Seed 2 draws 0 first, then 1738766719: a reaction, the next noted 5 + 4 later.
    struct Case {
        int32_t kind;
        std::vector<std::string> calls;
    };
    // The kind picks the first animation; a kind without one, such as 5, still gets the layer
    // animation.
    const Case cases[] = {
        {0, {"Character::setAnimation player 40 1 125", "Character::setLayerAnimation player 79 1 125"}},
        {1, {"Character::setAnimation player 42 1 125", "Character::setLayerAnimation player 79 1 125"}},
        {2, {"Character::setAnimation player 41 1 125", "Character::setLayerAnimation player 79 1 125"}},
        {5, {"Character::setLayerAnimation player 79 1 125"}},
    };
    for (const Case& c : cases) {
        // Each reaction uses up draws, so every case starts from the same seed.
        std::srand(2);
        stock.React(nullptr, c.kind);
        EXPECT_EQ(TakeStandInCalls(), c.calls) << c.kind;
        // From the second case on, 1009 is already noted and the clock is still 1000, yet the
        // reaction comes. It is held back when the clock equals the noted value, not while it is
        // before it.
        EXPECT_EQ(stock.nextReaction, 1009);
    }
    quarra::Timer::setTime(1009);
    std::srand(2);
    stock.React(nullptr, 0);
    EXPECT_TRUE(TakeStandInCalls().empty());
    // This is the first number of seed 2, so React returned before asking for one. The value
    // belongs to the C library's generator.
    EXPECT_EQ(std::rand(), 1505335290) << "no draw is taken at the noted clock";
}

TEST_F(Shops, ARentalStockTakesItsPreviewVehicleAway) {
    ShopManager* shop = ShopManager::GetInstance();
    shop->rentals = {ShopItem{501, -1, false, 1}};
    auto* preview = new Transformation(true);
    preview->name = "preview";
    manager->AddToList(preview, 0);
    {
        RentalStock stock;
        // The preview is set by hand, so the removal at the end of the block comes from the
        // stock's destructor.
        stock.previewItem = &shop->rentals[0];
        stock.previewVehicle = preview;
        // Clears the record last, so that the calls checked after the block were made while the
        // stock was destroyed.
        TakeStandInCalls();
    }
    EXPECT_EQ(Calls("ShopItem"), std::vector<std::string>{"ShopItem::RemovePreview 501"});
    // The vehicle is only moved to list 4 at this point, so its pointer can still be read; the
    // purge below takes it away.
    EXPECT_EQ(preview->list, manager->GetList(4)) << "destroyed at the next purge";
    manager->PurgeDeleted();
}

} // namespace
