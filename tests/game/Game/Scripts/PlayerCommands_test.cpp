// The player's script commands: cash, levels with the start record of "Level.gmap" (written by
// the script compiler), clothes and shop items, the name, the switch, the stored and the fake
// position, the on-foot inputs, unlimited ammunition and the wait for a target in the sniper
// sight (through a real physics world and the weapon's crosshair ray).
#include "Game/Scripts/PlayerCommands.h"

#include "Core/StandInCalls.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Persistence/TrackParamsFile.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicAttributes.h"
#include "IO/DataStream/TableReader.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "Game/World/GameObjectManager.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "ScriptCompiler.h"
#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "../../TableBytes.h"
#include "../Vehicles/VehicleKit.h"
#include "../World/LevelObjectKit.h"
#include "../World/LevelTestKit.h"
#include "../World/PhysicsSceneKit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using gametest::Bytes;

// Five levels whose reveals overlap the start objects: level 2 reveals the first start object
// again, level 4 (never reached here) the tower.
const char* const kTables =
    "category story\nscript S\n  StoryWait duration=1\nend\n"
    "level threshold=0 items1=[1] reveal=[]\n"
    "level threshold=100 items1=[2] reveal=[\"kiosk\"]\n"
    "level threshold=200 items2=[3] reveal=[\"bridge\"]\n"
    "level threshold=300 items3=[4] reveal=[]\n"
    "level threshold=400 items1=[5] reveal=[\"tower\"]\n";

// The clothes names: text ids 1 to 4 of pack 0.
bool WriteClothesNames(const std::string& folder) {
    return gametest::RunTool("text_pack.py", "write " + kztest::shellQuote(folder) + " -",
                             R"({"languages": ["en"], "packs": [{"name": "items", "keys": ["hat", "jacket", "boots", "scarf"],
                                 "texts": {"en": ["Hat", "Red Jacket", "Boots", "Scarf"]}}]})");
}

class PlayerCommands : public leveltest::LevelObjects {
protected:
    PlayerCommands() : namesWritten_(WriteClothesNames(app_.data())) {
        text_.SetLanguage(0);
        text_.SetLanguageIndex(0);
        Reset();
        script_ = std::make_unique<Script>(1, kStoryScript);
    }
    ~PlayerCommands() override {
        commands_.clear();
        for (auto& p : players_)
            if (p->list) manager->RemoveFromList(p.get());
        players_.clear();
        Reset();
    }
    static void Reset() {
        StoryManager::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        ShopManager::GetInstance()->Reset();
        OutfitManager::GetInstance()->Reset();
        Upgrades::GetInstance()->ResetAll();
        Upgrades::GetInstance()->pointsPerLevel = 1;
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        NativeMenuMgr::GetInstance()->fakePlayerPositionSet = false;
        TrackParamsFile::SetValues(TrackParams());
        SetDataSaveEnabled(false);
        TakeStandInCalls();
    }
    Player* MakePlayer(const char* label = "hero") {
        players_.push_back(std::make_unique<Player>(false));
        Player* p = players_.back().get();
        p->name = label;
        p->sceneNode = new quarra::CEmptySceneNode(-1);
        p->flags |= LevelObject::kFlagActive;
        return p;
    }
    LevelObject* Add(const std::string& name, bool active) {
        auto* o = new LevelObject(true);
        o->name = name;
        if (active) o->flags |= LevelObject::kFlagActive;
        manager->AddToList(o, 0);
        return o;
    }
    // The story's tables and the start record, through the script compiler.
    void WriteStory(const std::string& startRecord) {
        scriptc::CompiledFiles files;
        std::string error;
        ASSERT_TRUE(scriptc::Compile(std::string(kTables) + startRecord, "story.txt", files, &error)) << error;
        ASSERT_TRUE(scriptc::WriteFiles(files, app_.data(), &error)) << error;
        ASSERT_TRUE(StoryManager::GetInstance()->LoadReputationLevels("./ReputationLevels.array"));
        TakeStandInCalls();
    }
    template <class Command>
    Command* Make() {
        auto* command = new Command(script_.get());
        command->id = Command::kId;
        commands_.emplace_back(command);
        return command;
    }
    static std::vector<std::string> Calls(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> out;
        for (const std::string& c : TakeStandInCalls())
            for (const char* prefix : prefixes)
                if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
    bool namesWritten_;
    TextManager text_;
    std::unique_ptr<Script> script_;
    std::vector<std::unique_ptr<ScriptCommand>> commands_;
    std::vector<std::unique_ptr<Player>> players_;
};

TEST_F(PlayerCommands, CashIsGivenOrTakenWithinWhatThePlayerHas) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        int32_t held;
        bool infinite;
        int32_t amount;
        int32_t want;
        const char* display;
    } cases[] = {
        {300, false, 0, 300, nullptr},
        {300, false, -500, 0, nullptr},
        {300, false, -120, 180, nullptr},
        {300, true, -500, 300, nullptr},
        {300, false, kMin, 0, nullptr},
        {300, false, 250, 550, "Player::addCash 250 3000"},
        {300, true, 1, 301, "Player::addCash 1 3000"},
    };
    Player* p = MakePlayer();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.held) + (c.infinite ? " infinite " : " ") + std::to_string(c.amount));
        p->setInfiniteMoney(false);
        p->setCash(c.held);
        p->setInfiniteMoney(c.infinite);
        TakeStandInCalls();
        auto* give = Make<PlayerGiveCash>();
        give->amount = c.amount;
        give->Start();
        EXPECT_EQ(p->getCash(), c.want);
        EXPECT_EQ(Player::GetInstance()->cash, c.want) << "the record the shops read follows";
        EXPECT_EQ(TrackParamsFile::Values().cash, c.want);
        const std::vector<std::string> shown = Calls({"Player::addCash"});
        EXPECT_EQ(shown, c.display ? std::vector<std::string>{c.display} : std::vector<std::string>{});
        EXPECT_EQ(give->Update(16), 1);
    }
    // Without a player nothing changes; the command says so once.
    players_.clear();
    Player::GetInstance()->cash = 40;
    auto* give = Make<PlayerGiveCash>();
    give->amount = 10;
    gametest::LogCapture log;
    give->Start();
    give->Start();
    EXPECT_EQ(Player::GetInstance()->cash, 40);
    EXPECT_EQ(log.count("PlayerGiveCash: there is no player"), 1u);
}

TEST_F(PlayerCommands, ALevelGivesItsItemsAndRevealsWithNothingBought) {
    WriteStory("startlevel level=1 cash=250 revealA=\"bridge\" revealB=\"tunnel\" skills=[3, 20]\n");
    // Four levels reached earn a point each and one more at the fifth level; two are spent.
    Player* p = MakePlayer();
    p->levelUp(4);
    Upgrades* skills = Upgrades::GetInstance();
    ASSERT_EQ(skills->GetUnspentPoints(), 5);
    skills->AddPoint("heal");
    skills->AddPoint("heal");
    LevelObject* bridge = Add("bridge", true);
    LevelObject* tunnel = Add("tunnel", true);
    LevelObject* kiosk = Add("kiosk", false);
    LevelObject* tower = Add("tower", false);
    p->setCash(900);
    p->setLevelProgress(40);
    p->setDisplayedLevelProgress(35);
    TakeStandInCalls();

    auto* set = Make<PlayerSetLevel>();
    set->level = 3;
    set->Start();
    EXPECT_EQ(Calls({"ShopManager::RelockAllItems", "ShopManager::ResetAllItems", "ShopManager::TakeBackAllItems",
                     "StoryManager::UnlockLevelItems", "Upgrades::ResetAll", "StoryManager::RevealLevelObjects"}),
              (std::vector<std::string>{"ShopManager::RelockAllItems", "ShopManager::ResetAllItems",
                                        "ShopManager::TakeBackAllItems", "StoryManager::UnlockLevelItems 0 1",
                                        "StoryManager::UnlockLevelItems 1 1", "StoryManager::UnlockLevelItems 2 1",
                                        "StoryManager::UnlockLevelItems 3 1", "Upgrades::ResetAll",
                                        "StoryManager::RevealLevelObjects 0", "StoryManager::RevealLevelObjects 1",
                                        "StoryManager::RevealLevelObjects 2", "StoryManager::RevealLevelObjects 3"}));
    EXPECT_EQ(p->getLevel(), 3);
    EXPECT_EQ(p->m_levelShown, 3);
    EXPECT_EQ(p->m_levelProgress, 0);
    EXPECT_EQ(p->getDisplayedLevelProgress(), 0);
    EXPECT_EQ(Player::GetInstance()->displayLevel, -1) << "no start level";
    EXPECT_EQ(TrackParamsFile::Values().playerLevel, 4u) << "the level is stored for tracking";
    EXPECT_EQ(p->getCash(), 0);
    EXPECT_EQ(skills->GetSkill("heal"), 0);
    EXPECT_EQ(skills->GetUnspentPoints(), 5) << "every earned point to spend again";
    // The start objects are hidden before the levels reveal theirs: level 2 brings the bridge
    // back, the tunnel stays hidden, level 4's tower is not reached.
    EXPECT_TRUE(bridge->IsActive());
    EXPECT_FALSE(tunnel->IsActive());
    EXPECT_TRUE(kiosk->IsActive());
    EXPECT_FALSE(tower->IsActive());

    // A level far past the table unlocks and reveals what the table holds, once per level.
    set->level = std::numeric_limits<int32_t>::max();
    set->Start();
    const std::vector<std::string> calls = Calls({"StoryManager::UnlockLevelItems", "StoryManager::RevealLevelObjects"});
    EXPECT_EQ(calls.size(), 10u);
    EXPECT_TRUE(tower->IsActive());
}

// The points the levels gave go into the progress file: a game loaded from it gives them all
// back when a level is set, whether its player is made after the load or stands there already.
// A file written before the count was kept loads with none earned, whatever this run had.
TEST_F(PlayerCommands, EarnedSkillPointsComeBackAfterTheProgressIsLoaded) {
    WriteStory("startlevel level=1 cash=250 revealA=\"bridge\" revealB=\"tunnel\" skills=[]\n");
    SetDataSaveEnabled(true);
    // The skills in play: the current player's own once one is made, the saved ones before.
    auto skills = [] { return Upgrades::GetInstance(); };
    {
        // Five points earned over four levels, two of them spent.
        Player* p = MakePlayer();
        p->levelUp(4);
        skills()->AddPoint("heal");
        skills()->AddPoint("heal");
        ASSERT_EQ(skills()->GetUnspentPoints(), 3);
        ASSERT_TRUE(SaveFile().Save(GetSaveFileName()));
    }
    // The same game written as an older file: its level and skills, no count of earned points.
    ASSERT_TRUE(gametest::RunTool("save_file.py", "write-progress " + kztest::shellQuote(app_.documents() + "/old.sav") + " -",
                                  R"({"records": [{"tag": "LVL ", "kind": "int", "value": 4},
                                      {"tag": "PSKI", "kind": "skills", "value": [0, 3, 2, 0, 0, 0]}]})"));
    struct Case {
        const char* what;
        const char* file;
        bool playerAtLoad;
        int32_t unspent;
    } cases[] = {
        {"the player made after the load", GetSaveFileName(), false, 5},
        {"the player there at the load", GetSaveFileName(), true, 5},
        {"an older file", "old.sav", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new run: nothing of the last one's player.
        for (auto& p : players_)
            if (p->list) manager->RemoveFromList(p.get());
        players_.clear();
        Player::GetInstance()->Reset();
        Player::GetInstance()->earnedSkillPoints = 7;
        skills()->ResetAll();
        Player* p = c.playerAtLoad ? MakePlayer() : nullptr;
        ASSERT_TRUE(SaveFile().Load(c.file)) << SaveFile::GetLastError();
        EXPECT_EQ(skills()->GetUnspentPoints(), 3);
        if (!p) p = MakePlayer();
        auto* set = Make<PlayerSetLevel>();
        set->level = 3;
        set->Start();
        EXPECT_EQ(skills()->GetSkill("heal"), 0);
        EXPECT_EQ(skills()->GetUnspentPoints(), c.unspent);
    }
}

TEST_F(PlayerCommands, ANegativeLevelGoesBackToTheStartRecord) {
    struct Case {
        const char* record;
        int32_t cash;
        std::vector<int32_t> skills;
        int32_t unlocked;
    } cases[] = {
        // Two skill counts listed: the other two start at 0; 20 stops at the top level.
        {"startlevel level=1 cash=250 revealA=\"bridge\" revealB=\"tunnel\" skills=[3, 20]\n", 250, {3, 15, 0, 0}, 2},
        // Counts past the fourth are not read.
        {"startlevel level=2 cash=7 revealA=\"bridge\" revealB=\"tunnel\" skills=[0, 1, 2, 3, 9, 9]\n", 7, {0, 1, 2, 3}, 3},
        {"startlevel level=0 cash=0 revealA=\"bridge\" revealB=\"tunnel\" skills=[]\n", 0, {0, 0, 0, 0}, 1},
    };
    Player* p = MakePlayer();
    LevelObject* bridge = Add("bridge", false);
    LevelObject* tunnel = Add("tunnel", false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        WriteStory(c.record);
        bridge->flags &= ~uint32_t(LevelObject::kFlagActive);
        tunnel->flags &= ~uint32_t(LevelObject::kFlagActive);
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        p->setCash(900);
        Upgrades::GetInstance()->levels["driving"] = 5;
        auto* set = Make<PlayerSetLevel>();
        set->level = -1;
        set->Start();
        EXPECT_EQ(p->getLevel(), -1);
        EXPECT_EQ(p->getCash(), c.cash);
        std::vector<int32_t> skills;
        for (const char* skill : {"heal", "strength", "driving", "shooting"})
            skills.push_back(Upgrades::GetInstance()->GetSkill(skill));
        EXPECT_EQ(skills, c.skills);
        const std::vector<std::string> calls = Calls({"StoryManager::UnlockLevelItems", "Upgrades::Apply"});
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& s) { return s.rfind("StoryManager::UnlockLevelItems", 0) == 0; }),
                  c.unlocked);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Upgrades::Apply strength"), c.skills[1]);
        EXPECT_EQ(Player::GetInstance()->displayLevel, c.unlocked - 1);
        EXPECT_TRUE(bridge->IsActive());
        EXPECT_TRUE(tunnel->IsActive());
        EXPECT_EQ(NativeMenuMgr::GetInstance()->mapPoints.size(), 2u) << "both on the pause map";
    }
}

// The start record's reader, which the new game's start and the level command share, reads any
// damaged record within its bytes; the command then stays within the table and the skills.
TEST_F(PlayerCommands, DamagedStartRecordsAreReadWithinTheirBytes) {
    WriteStory("startlevel level=2 cash=250 revealA=\"bridge\" revealB=\"tunnel\" skills=[3, 20, 1, 15, 6]\n");
    const std::string path = app_.data() + "/Level.gmap";
    const std::vector<uint8_t> original = kztest::readFile(path);
    ASSERT_GT(original.size(), 40u);
    {
        // The record as written, and cut inside the skill list: the missing counts are 0.
        StartLevelRecord r;
        TableReader whole(original.data(), int32_t(original.size()), "Level.gmap");
        StoryManager::ReadStartRecord(whole, r);
        EXPECT_EQ(r.level, 2);
        EXPECT_EQ(r.cash, 250);
        EXPECT_EQ(r.objectA, "bridge");
        EXPECT_EQ(r.objectB, "tunnel");
        EXPECT_EQ(std::vector<int32_t>(std::begin(r.skillPoints), std::end(r.skillPoints)),
                  (std::vector<int32_t>{3, 20, 1, 15}));
        gametest::LogCapture log;
        TableReader cut(original.data(), int32_t(original.size() - 12), "Level.gmap");
        StoryManager::ReadStartRecord(cut, r);
        EXPECT_EQ(std::vector<int32_t>(std::begin(r.skillPoints), std::end(r.skillPoints)),
                  (std::vector<int32_t>{3, 20, 0, 0}));
        EXPECT_TRUE(log.contains("skill point count 5 cut to 2")) << log.text();
    }
    Player* p = MakePlayer();
    std::mt19937 rng(159);
    for (int round = 0; round < 150; ++round) {
        std::vector<uint8_t> bytes = original;
        for (int k = 0; k < 1 + int(rng() % 4); ++k) bytes[rng() % bytes.size()] = uint8_t(rng() % 3 ? 0xff : rng());
        bytes.resize(bytes.size() - rng() % 24);
        StartLevelRecord r;
        gametest::LogCapture quiet;
        TableReader reader(bytes.data(), int32_t(bytes.size()), "Level.gmap");
        StoryManager::ReadStartRecord(reader, r);
        EXPECT_LE(r.objectA.size() + r.objectB.size(), bytes.size());
        ASSERT_TRUE(kztest::writeFile(path, std::string(bytes.begin(), bytes.end())));
        TakeStandInCalls();
        auto* set = Make<PlayerSetLevel>();
        set->level = round % 2 ? -1 : 2;
        set->Start();
        const std::vector<std::string> calls = Calls({"StoryManager::UnlockLevelItems"});
        EXPECT_LE(int32_t(calls.size()), StoryManager::GetInstance()->GetLevelCount());
        for (const char* skill : {"heal", "strength", "driving", "shooting"}) {
            EXPECT_GE(Upgrades::GetInstance()->GetSkill(skill), 0);
            EXPECT_LE(Upgrades::GetInstance()->GetSkill(skill), Upgrades::kMaxLevel);
        }
        if (set->level < 0) {
            EXPECT_EQ(p->getCash(), r.cash);
        }
    }
    // Without the file the start record is empty, and the reader says so.
    ::unlink(path.c_str());
    gametest::LogCapture log;
    auto* set = Make<PlayerSetLevel>();
    set->level = -1;
    set->Start();
    EXPECT_TRUE(log.contains("Level.gmap is missing")) << log.text();
    EXPECT_EQ(p->getCash(), 0);
}

TEST_F(PlayerCommands, ClothesAndShopItems) {
    ASSERT_TRUE(namesWritten_);
    ShopManager* shop = ShopManager::GetInstance();
    shop->weapons = {ShopItem{7}};
    shop->clothes[0] = {ShopItem{40, 0}};
    shop->clothes[1] = {ShopItem{41, 1}};
    // The legs list also holds an item whose name id has no text: it reads as the empty text,
    // which names no item.
    shop->clothes[2] = {ShopItem{42, 2}, ShopItem{43, 77}};
    shop->rentals = {ShopItem{60}};
    OutfitManager* outfit = OutfitManager::GetInstance();
    struct Case {
        bool equip;
        int32_t textId;
        std::vector<int32_t> worn;
        std::vector<std::string> calls;
    } cases[] = {
        {true, 1, {10, 41, 12}, {"OutfitManager::ClearSlot 1", "OutfitManager::Equip 41"}},
        {true, 0, {40, 11, 12}, {"OutfitManager::ClearSlot 0", "OutfitManager::Equip 40"}},
        {false, 2, {10, 11, -1}, {"OutfitManager::ClearSlot 2"}},
        // A name no clothes item has is of no category: no slot is emptied, nothing put on.
        {true, 3, {10, 11, 12}, {}},
        {false, 3, {10, 11, 12}, {}},
        {true, -1, {10, 11, 12}, {}},
        {false, 77, {10, 11, 12}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.equip ? "equip " : "unequip ") + std::to_string(c.textId));
        outfit->worn[0] = 10;
        outfit->worn[1] = 11;
        outfit->worn[2] = 12;
        TakeStandInCalls();
        if (c.equip) {
            auto* command = Make<PlayerEquip>();
            command->textId = c.textId;
            command->Start();
        } else {
            auto* command = Make<PlayerUnequip>();
            command->textId = c.textId;
            command->Start();
        }
        EXPECT_EQ(std::vector<int32_t>(std::begin(outfit->worn), std::end(outfit->worn)), c.worn);
        EXPECT_EQ(Calls({"OutfitManager::"}), c.calls);
    }

    // Items by id over every list; an unknown id does nothing.
    Player* p = MakePlayer();
    for (int32_t id : {7, 41, 60, 99, -1}) {
        SCOPED_TRACE(id);
        ShopItem* item = shop->FindItemById(id);
        auto* lock = Make<PlayerLock>();
        lock->shopItemId = id;
        lock->Start();
        if (item) {
            EXPECT_TRUE(item->locked);
        }
        auto* unlock = Make<PlayerUnlock>();
        unlock->shopItemId = id;
        unlock->Start();
        if (item) {
            EXPECT_FALSE(item->locked);
        }
        TakeStandInCalls();
        auto* buy = Make<PlayerBuy>();
        buy->shopItemId = id;
        buy->Start();
        if (item) {
            EXPECT_TRUE(item->owned);
        }
        auto* unbuy = Make<PlayerUnbuy>();
        unbuy->shopItemId = id;
        unbuy->Start();
        if (item) {
            EXPECT_FALSE(item->owned);
        }
        const std::vector<std::string> want =
            item ? std::vector<std::string>{"ShopItem::Give " + std::to_string(id), "ShopItem::TakeBack " + std::to_string(id)}
                 : std::vector<std::string>{};
        EXPECT_EQ(Calls({"ShopItem::"}), want);
    }
    (void)p;
}

TEST_F(PlayerCommands, NameSwitchPositionsInputsAndAmmunition) {
    Player* p = MakePlayer();
    Player* other = MakePlayer("other");
    manager->AddToList(other, 0);
    LevelObject* lamp = Add("lamp", true);
    p->makeCurrent();
    ASSERT_EQ(Player::GetCurrent(), p);

    auto* name = Make<PlayerSetName>();
    name->textId = 12345;
    name->Start();
    EXPECT_EQ(p->m_nameId, 12345);

    // The switch: to a player character; to an object that is none, or to nothing, it does
    // nothing and says so.
    struct SwitchCase {
        const char* target;
        Player* want;
        const char* log;
    } switches[] = {
        {"other", other, nullptr},
        {"lamp", other, "\"lamp\" is no player character"},
        {"nobody", other, "\"nobody\" names no object"},
        {"hero", p, nullptr},
    };
    manager->AddToList(p, 0);
    for (const SwitchCase& c : switches) {
        SCOPED_TRACE(c.target);
        auto* sw = Make<PlayerSwitch>();
        sw->character.Assign(c.target, std::strlen(c.target));
        gametest::LogCapture log;
        sw->Start();
        EXPECT_EQ(Player::GetCurrent(), c.want);
        if (c.log) {
            EXPECT_EQ(log.count(c.log), 1u) << log.text();
        }
    }
    (void)lamp;

    // Stored position: restored once; the fake position is where the player stands.
    p->SetPosition(quarra::vector3d(10, 20, 30));
    Make<PlayerStorePosition>()->Start();
    p->SetPosition(quarra::vector3d(500, 600, 0));
    auto* restore = Make<PlayerRestorePosition>();
    restore->Start();
    EXPECT_EQ(p->GetPosition(), quarra::vector3d(10, 20, 30));
    p->SetPosition(quarra::vector3d(1, 2, 3));
    restore->Start();
    EXPECT_EQ(p->GetPosition(), quarra::vector3d(1, 2, 3)) << "the second restore does nothing";
    Make<PlayerRecordFakePosition>()->Start();
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    EXPECT_TRUE(menus->fakePlayerPositionSet);
    EXPECT_EQ(std::vector<float>(std::begin(menus->fakePlayerPosition), std::end(menus->fakePlayerPosition)),
              (std::vector<float>{1, 2, 3}));

    // The on-foot inputs only when the script's subject is the player.
    struct InputCase {
        LevelObject* subject;
        uint8_t value;
        bool want;
    } inputs[] = {{p, 1, true}, {other, 0, true}, {nullptr, 0, true}, {lamp, 0, true}, {p, 0, false}};
    for (const InputCase& c : inputs) {
        script_->subject = c.subject;
        auto* in = Make<PlayerSetInInputs>();
        in->value = c.value;
        in->Start();
        EXPECT_EQ(p->m_inInputs, c.want) << (c.subject ? c.subject->name : "none");
    }

    // Unlimited ammunition; the rewind sets the opposite of the value, whatever it was.
    for (uint8_t value : {uint8_t(1), uint8_t(0)}) {
        for (bool before : {false, true}) {
            WeaponManager::SetUnlimitedAmmo(*p->m_weapons, before);
            auto* ammo = Make<PlayerSetUnlimitedAmmo>();
            ammo->value = value;
            ammo->Start();
            EXPECT_EQ(WeaponManager::HasUnlimitedAmmo(*p->m_weapons), value != 0);
            WeaponManager::SetUnlimitedAmmo(*p->m_weapons, before);
            ammo->Rewind();
            EXPECT_EQ(WeaponManager::HasUnlimitedAmmo(*p->m_weapons), value == 0);
        }
    }
    // The inventory goes back to the pool: the next test's character must not inherit the switch.
    WeaponManager::SetUnlimitedAmmo(*p->m_weapons, false);
    manager->RemoveFromList(other);
    manager->RemoveFromList(p);
}

// A vehicle the player sits in goes back 500 units above the stored position (there is no ground
// to drop onto here), with the player in it; once only.
TEST_F(PlayerCommands, RestoringInAVehicleRaisesTheVehicle) {
    Player* p = MakePlayer();
    TestVehicle car;
    car.sceneNode = new quarra::CEmptySceneNode(-1);
    car.SetSeatCount(1);
    p->SetPosition(quarra::vector3d(100, 200, 10));
    Make<PlayerStorePosition>()->Start();
    p->SetPosition(quarra::vector3d(0, 0, 0));
    car.SetPosition(quarra::vector3d(-50, 0, 0));
    p->m_currentVehicle = &car;
    p->m_seat = 0;
    p->m_stateFlags |= Character::kStateSeated;
    car.GetSeat(0)->occupant = p;
    auto* restore = Make<PlayerRestorePosition>();
    restore->Start();
    EXPECT_EQ(car.GetPosition(), quarra::vector3d(100, 200, 510));
    EXPECT_EQ(p->GetPosition(), car.GetPosition()) << "the seated player goes along";
    car.SetPosition(quarra::vector3d(-50, 0, 0));
    restore->Start();
    EXPECT_EQ(car.GetPosition(), quarra::vector3d(-50, 0, 0)) << "the second restore does nothing";
    car.GetSeat(0)->occupant = nullptr;
    p->m_currentVehicle = nullptr;
    p->m_stateFlags &= ~Character::kStateSeated;
}

// On a navigation mesh the restored player drops onto the ground under the stored position, and
// a vehicle the player sits in goes back 500 units above it and drops onto the ground too.
TEST_F(PlayerCommands, RestoredPositionsDropOntoTheGround) {
    levelfile::Level level;
    leveltest::Builder b(level);
    b.Sector();
    b.Square(1, 0, 0, 400, 400, 100);
    b.OneLeaf();
    PhysicMgr navigation;
    ASSERT_TRUE(leveltest::Read(navigation, level));
    leveltest::ScopedInstance scoped(navigation);
    Player* p = MakePlayer();
    TestVehicle car;
    car.sceneNode = new quarra::CEmptySceneNode(-1);
    car.SetSeatCount(1);
    car.physicAttributes = new PhysicAttributes(1, nullptr, false);
    struct Case {
        const char* what;
        bool seated;
        float storedZ;
    } cases[] = {
        {"on foot, stored in the air", false, 300.0f},
        {"in a vehicle, stored on the ground", true, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p->SetPosition(quarra::vector3d(200, 120, c.storedZ));
        Make<PlayerStorePosition>()->Start();
        p->SetPosition(quarra::vector3d(-900, -900, 0));
        car.SetPosition(quarra::vector3d(-900, -900, 0));
        if (c.seated) {
            p->m_currentVehicle = &car;
            p->m_stateFlags |= Character::kStateSeated;
            car.GetSeat(0)->occupant = p;
        }
        Make<PlayerRestorePosition>()->Start();
        LevelObject* placed = c.seated ? static_cast<LevelObject*>(&car) : p;
        EXPECT_EQ(placed->GetPosition(), quarra::vector3d(200, 120, 100));
        car.GetSeat(0)->occupant = nullptr;
        p->m_currentVehicle = nullptr;
        p->m_stateFlags &= ~Character::kStateSeated;
    }
}

// --- the sniper sight -----------------------------------------------------------------------------

class SniperSight : public physkit::PhysicsScene {
protected:
    SniperSight() {
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        GameObjectManager* manager = GameObjectManager::GetInstance();
        manager->markerSlots = {0, 0, 0};
        manager->markerIcons = {1, 2, 3};
        // A camera an earlier test left active would report its own place, not this one.
        CameraManager::GetInstance()->Reset();
        CameraManager::GetInstance()->SetPosition({0, 0, 100});
        CameraManager::GetInstance()->SetTarget({0, 10, 100});
        script_ = std::make_unique<Script>(1, kStoryScript);
    }
    ~SniperSight() override {
        if (player_) {
            player_->m_weapons->overrideWeapon = nullptr;
            player_.reset();
        }
        commands_.clear();
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        GameObjectManager::GetInstance()->markerSlots.clear();
        GameObjectManager::GetInstance()->markerIcons.clear();
        CameraManager::GetInstance()->Reset();
    }
    PlayerWaitForTargetInSniperSight* Wait(const char* target, uint8_t mark) {
        auto* wait = new PlayerWaitForTargetInSniperSight(script_.get());
        wait->id = PlayerWaitForTargetInSniperSight::kId;
        wait->target.Assign(target, std::strlen(target));
        wait->markTarget = mark;
        commands_.emplace_back(wait);
        return wait;
    }
    size_t MapPoints(const LevelObject* o) const {
        const auto& points = NativeMenuMgr::GetInstance()->mapPoints;
        return size_t(std::count_if(points.begin(), points.end(), [&](const MenuMapPoint& p) { return p.object == o; }));
    }
    std::unique_ptr<Player> player_;
    std::unique_ptr<Script> script_;
    std::vector<std::unique_ptr<ScriptCommand>> commands_;
};

TEST_F(SniperSight, TheWaitEndsOnlyWithTheTargetInASniperSight) {
    // The man stands 1000 units ahead of the camera, in the crosshair.
    physkit::Actor man("man", physkit::Class::Character, {0, 1000, 0});
    physkit::AddCircle(man.body, 30, 0, 180);
    man.Enlist();
    physkit::Actor post("post", physkit::Class::Plain, {900, 900, 0});
    physkit::AddCircle(post.body, 30, 0, 180);
    post.Enlist();
    player_ = std::make_unique<Player>(false);
    Weapon weapon(false);
    weapon.range = 2000;
    player_->m_weapons->selection = 0;
    player_->m_weapons->overrideWeapon = &weapon;
    struct Case {
        int32_t kind;
        bool aiming;
        const char* target;
        uint8_t mark;
        bool done;
    } cases[] = {
        {26, true, "man", 1, true},   {31, true, "man", 0, true},   {26, false, "man", 1, false},
        {25, true, "man", 1, false},  {27, true, "man", 0, false},  {1, true, "man", 1, false},
        {26, true, "post", 1, false}, {26, true, "nobody", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + (c.aiming ? " aimed at " : " held at ") + c.target +
                     (c.mark ? " marked" : ""));
        weapon.weaponKind = c.kind;
        player_->m_isAiming = c.aiming;
        LevelObject* target = std::string(c.target) == "man" ? &man : std::string(c.target) == "post" ? &post : nullptr;
        gametest::LogCapture log;
        auto* wait = Wait(c.target, c.mark);
        wait->Start();
        if (!target) {
            EXPECT_EQ(log.count("\"nobody\" names no object; the wait does not end"), 1u) << log.text();
        }
        if (target) {
            EXPECT_EQ(target->markerVariant, c.mark ? 0 : -1);
            EXPECT_EQ(MapPoints(target), c.mark ? 1u : 0u);
        }
        for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(wait->Update(16), c.done ? 1 : 0);
        if (target && c.done) {
            EXPECT_EQ(target->markerVariant, -1) << "unmarked when done";
            EXPECT_EQ(MapPoints(target), 0u);
        }
        if (target && !c.done) {
            EXPECT_EQ(MapPoints(target), c.mark ? 1u : 0u) << "still marked while it waits";
            wait->Rewind();
            EXPECT_EQ(target->markerVariant, -1) << "unmarked by the rewind";
            EXPECT_EQ(MapPoints(target), 0u);
        }
    }
    // Without a player the wait holds.
    player_->m_weapons->overrideWeapon = nullptr;
    player_.reset();
    auto* wait = Wait("man", 0);
    wait->Start();
    EXPECT_EQ(wait->Update(16), 0);
}

} // namespace
