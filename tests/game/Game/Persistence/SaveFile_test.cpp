// Persistence records, the progress file and the mission file against tools/save_file.py (its
// own TEA and save hash): bytes, round trips through the stand-ins, older formats, damaged
// files, deletion, the mission checkpoint, crash safety of the atomic writer and mutations.
#include "Game/Persistence/SaveFile.h"

#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/AtomicFile.h"
#include "Game/Persistence/OneTimeFlags.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "../Scripts/ScriptKit.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/ParentMarker.h"
#include "Game/Varkon/Player.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/Varkon/GameObject/GameObject.h"
#include "Game/Varkon/GameObject/Parrot.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Item.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"

#include "../World/LevelObjectKit.h"
#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// --- records -----------------------------------------------------------------------------------

std::vector<uint8_t> bytesOf(PersistenceRecord& record) {
    // Writes one record into an empty memory stream and returns exactly its bytes. The position
    // after the write gives the length, so the size of the buffer behind it does not matter.
    BufferStream buffer(3, 0);
    DataStream data(&buffer, 0);
    Persistence p;
    p.SetStream(&data);
    EXPECT_TRUE(p.WriteRecord(record));
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + data.Tell());
}

TEST(PersistenceRecords, BytesPeeksAndBadLengths) {
    IntRecord cash(MakeTag("CASH"), 1000);
    // A record is a tag, the length of its value and the value, with the low byte first. The tag's
    // letters therefore appear reversed, CASH as H S A C, and 1000 (0x3E8) as E8 03 00 00.
    EXPECT_EQ(bytesOf(cash), (std::vector<uint8_t>{0x48, 0x53, 0x41, 0x43, 4, 0, 0, 0, 0xE8, 0x03, 0, 0}));
    StringRecord empty(MakeTag("FAOG"));
    // For a string the length in the head is 4, the size of the character count that follows it,
    // and not the size of the text. An empty string is thus 12 bytes with a count of 0.
    EXPECT_EQ(bytesOf(empty), (std::vector<uint8_t>{0x47, 0x4F, 0x41, 0x46, 4, 0, 0, 0, 0, 0, 0, 0}));
    FileHeaderRecord header;
    // The header is 8 bytes of tag and length and 32 bytes of value: version and file kind with 4
    // bytes each, the time with 8 and the key with 16. The old form has only 16 bytes of value.
    EXPECT_EQ(bytesOf(header).size(), 40u);
    OldFileHeaderRecord old;
    EXPECT_EQ(bytesOf(old).size(), 24u);

    // Peeking at the last 6 bytes gives them back.
    std::vector<uint8_t> six = {1, 2, 3, 4, 5, 6};
    BufferStream buffer(1, 6, six.data());
    DataStream data(&buffer, 0);
    Persistence p;
    RecordHead head;
    EXPECT_FALSE(p.PeekRecord(head)) << "no stream bound";
    p.SetStream(&data);
    EXPECT_FALSE(p.PeekRecord(head));
    EXPECT_EQ(data.Tell(), 0);

    // A string length of -1 fails; one beyond the data comes up short.
    for (int32_t length : {-1, 2147483647}) {
        std::vector<uint8_t> bytes = {0x47, 0x4F, 0x41, 0x46, 4, 0, 0, 0};
        // The cast to unsigned makes the shifts well defined for -1 too, whose four bytes all come
        // out as 0xFF.
        for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(uint32_t(length) >> (8 * k)));
        bytes.insert(bytes.end(), {'a', 'b'});
        BufferStream in(1, int32_t(bytes.size()), bytes.data());
        DataStream d(&in, 0);
        p.SetStream(&d);
        StringRecord s;
        EXPECT_FALSE(p.ReadRecord(s)) << length;
        EXPECT_LE(s.value.size(), 2u);
    }
    // A stream that was created without a buffer takes no bytes; the failure must reach the caller
    // of WriteRecord instead of being lost.
    BufferStream closed;
    DataStream none(&closed, 0);
    p.SetStream(&none);
    EXPECT_FALSE(p.WriteRecord(cash)) << "a closed source";
}

// --- the files ---------------------------------------------------------------------------------

// An empty statistics table of the size the game counts (no conditions or achievements).
void freshStatistics() {
    Achievements::GetInstance()->Release();
    // The table needs its full size because counters are set and restored by index. The tests use
    // place 83 and expect a record for place 84 to be passed over.
    Achievements::GetInstance()->statistics.assign(Achievements::kStatistics, Statistic());
}

// The time goes into the header of a progress file. A constant one makes two saves of the same
// game equal byte for byte, which the comparison with the Python writer needs.
int64_t fixedClock() {
    return 1700000000123456;
}

// The item names the outfit records look up: pack 0 of an English text file.
bool writeItemNames(const std::string& folder) {
    return gametest::RunTool("text_pack.py", "write " + kztest::shellQuote(folder) + " -",
                             R"({"languages": ["en"], "packs": [{"name": "items", "keys": ["none", "jacket", "hat", "boots"],
                                 "texts": {"en": ["", "Red Jacket", "Hat", "Boots"]}}]})");
}

// Each test starts from an empty game: the constructor resets the singletons the files are made
// from, names the weapon metatypes, turns saving on and fixes the clock. The helpers then place
// objects, build a full game and run the Python tool on files in the documents folder.
class Saves : public ::testing::Test {
protected:
    Saves() : itemNames_(writeItemNames(app_.data())) {
        text_.SetLanguage(0);
        text_.SetLanguageIndex(0);
        Player::GetInstance()->Reset();
        ShopManager::GetInstance()->Reset();
        OutfitManager::GetInstance()->Reset();
        Upgrades::GetInstance()->levels.clear();
        Upgrades::GetInstance()->points = 0;
        StoryManager::GetInstance()->Reset();
        ScriptManager::GetInstance()->Clear();
        GetOneTimeFlags() = OneTimeFlags();
        GetJumpState() = JumpState();
        freshStatistics();
        // Items point at their metatypes: the table never moves during a test.
        GameObjectManager::GetInstance()->metaTypes.reserve(600);
        nameWeaponMetaTypes();
        ClearMissionCheckpoint();
        SetDataSaveEnabled(true);
        SaveFile::SetClock(&fixedClock);
        // Drops the calls recorded by the resets above, so that a test sees only those it causes
        // itself.
        TakeStandInCalls();
    }
    // What a test may have changed globally is put back here. The objects go before the metatypes,
    // because they point at them, and the index is rebuilt last so that it does not refer to the
    // cleared table.
    ~Saves() override {
        SetDataSaveEnabled(false);
        SaveFile::SetClock(nullptr);
        SetAtomicFileLayer(nullptr);
        GameObjectManager* manager = GameObjectManager::GetInstance();
        manager->ClearAll();
        manager->metaTypes.clear();
        manager->IndexMetaTypes();
    }

    // A collectible item of the metatype (157, 158, 159) as a level places it: its list gives
    // it the next save index.
    Item* collectible(int32_t metaType, bool collected, bool setCollected = true) {
        GameObjectManager* manager = GameObjectManager::GetInstance();
        // The resize stays within the 600 places reserved in the constructor, so pointers held by
        // items already placed remain valid. Metatype numbers used in these tests have to stay
        // below that.
        if (manager->metaTypes.size() <= size_t(metaType)) manager->metaTypes.resize(size_t(metaType) + 1);
        ItemData r;
        // Only the common base part of the record is assigned; the item's own fields keep their
        // defaults, apart from the respawn period set below.
        static_cast<LevelObjectData&>(r) = leveltest::Common("collectible" + std::to_string(metaType), Item::kTypeId, 0x3);
        r.respawnPeriod = 1000;
        const std::vector<uint8_t> bytes = leveltest::BytesOf(r);
        // The same bytes serve as the metatype's template and as the placed object, so both have
        // the same name. The index is rebuilt before the load, because the template has just
        // changed.
        manager->metaTypes[size_t(metaType)].SetTemplate(bytes.data(), int32_t(bytes.size()));
        manager->IndexMetaTypes();
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream stream(&buffer, 0);
        LevelObject* o = manager->LoadGameObject(stream);
        EXPECT_TRUE(o && IsOfType(o->GetTypeRecord(), &Item::kTypeRecord));
        manager->AddToList(o, 0);
        auto* item = static_cast<Item*>(o);
        // With setCollected false the item keeps the state it got when it was added to its list.
        // That is how a test can see what a loaded progress file gave it.
        if (setCollected) item->collected = collected;
        return item;
    }

    // A prop of the class (GameObject or Parrot) of that metatype (its template named by the
    // start of the prop's name that the metatype's props share), in list 0; a kept destroyed
    // state when asked.
    template <class T = GameObject>
    T* prop(const std::string& name, int32_t metaType, bool keepDestroyed = false, bool destroyed = false,
            const std::string& templateName = "") {
        GameObjectManager* manager = GameObjectManager::GetInstance();
        if (manager->metaTypes.size() <= size_t(metaType)) manager->metaTypes.resize(size_t(metaType) + 1);
        GameObjectData r;
        static_cast<LevelObjectData&>(r) = leveltest::Common(name, T::kTypeId, 0x1);
        r.health = 100;
        r.keepDestroyed = keepDestroyed;
        const std::vector<uint8_t> bytes = leveltest::BytesOf(r);
        // Only the first prop of a metatype sets the template; later ones reuse it and their
        // templateName is ignored. For props named prop0 to prop49 the first call passes prop, the
        // start that all of them share.
        if (!manager->metaTypes[size_t(metaType)].blob) {
            GameObjectData t = r;
            t.name = templateName.empty() ? name : templateName;
            const std::vector<uint8_t> templateBytes = leveltest::BytesOf(t);
            manager->metaTypes[size_t(metaType)].SetTemplate(templateBytes.data(), int32_t(templateBytes.size()));
            manager->IndexMetaTypes();
        }
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream stream(&buffer, 0);
        LevelObject* o = manager->LoadGameObject(stream);
        EXPECT_TRUE(o && o->GetTypeRecord() == &T::kTypeRecord);
        manager->AddToList(o, 0);
        auto* made = static_cast<T*>(o);
        // The flag is set directly and not through SetDestroyed, so the prop counts as destroyed
        // for the save without the steps that method may take.
        if (destroyed) made->destroyed = true;
        return made;
    }

    std::string doc(const std::string& name) const { return app_.documents() + "/" + name; }
    bool exists(const std::string& name) const {
        struct stat st;
        return stat(doc(name).c_str(), &st) == 0;
    }
    std::vector<uint8_t> file(const std::string& name) const { return kztest::readFile(doc(name)); }
    std::string keyHex() const {
        char hex[33];
        // Each call writes two digits and a terminator, and the next one overwrites that
        // terminator. Sixteen bytes thus need 33 characters.
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", SaveKey()[i]);
        return hex;
    }
    // Runs tools/save_file.py; "ok" or what it printed.
    std::string tool(const std::string& command, const std::string& name, const std::string& json) {
        std::string out;
        const bool ok = gametest::RunTool("save_file.py", command + " " + kztest::shellQuote(doc(name)) + " -", json, &out);
        return ok ? "ok" : out;
    }
    // A game of every kind of value.
    // Saved games name weapons by their metatypes' names: "Weapon_<kind>" for the game's 43.
    static void nameWeaponMetaTypes() {
        // The metatypes keep only a pointer to the characters, so the strings have to outlive each
        // test's table. A static list is built once and then stays. Entry 0 is a filler that lets
        // the weapon kind serve as the index.
        static const std::vector<std::string> names = [] {
            std::vector<std::string> n;
            for (int32_t i = 0; i <= WeaponManager::kWeaponCount; ++i) n.push_back("Weapon_" + std::to_string(i));
            return n;
        }();
        GameObjectManager* manager = GameObjectManager::GetInstance();
        for (int32_t i = 1; i <= WeaponManager::kWeaponCount; ++i) {
            const size_t at = size_t(Weapon::GetKindMetaType(i));
            // The constructor reserves the table before it calls this function, so growing it here
            // does not move it later under existing items.
            if (manager->metaTypes.size() <= at) manager->metaTypes.resize(at + 1);
            manager->metaTypes[at].name = names[size_t(i)].c_str();
            manager->metaTypes[at].nameLength = int32_t(names[size_t(i)].size());
        }
        manager->IndexMetaTypes();
    }
    // The id under which a saved game names a weapon, worked out from its metatype's name. It is
    // printed as a signed number because the Python tool reads the record's values as signed
    // 32-bit integers.
    static std::string weaponId(int32_t index) {
        const std::string name = "Weapon_" + std::to_string(index);
        return std::to_string(int32_t(SaveNameId(name.data(), name.size())));
    }

    void makeGame() {
        PlayerStandIn* p = Player::GetInstance();
        p->cash = 12345;
        p->armor = 40;
        // Deliberately too far out: the file keeps 250000, but the load brings the coordinate back
        // to 200000, which the round trip checks.
        p->position[0] = 250000.0f;
        p->position[1] = -10.0f;
        p->position[2] = 5.5f;
        p->level = 3;
        p->modelIndex = 2;
        p->respectPoints = 700;
        p->earnedSkillPoints = 9;
        p->nameId = 4321;
        p->arab = 6;
        p->nitroPurchases = 9;
        p->consumables[0] = 1;
        // Consumables are saved as one integer each, the amount in the upper 16 bits and the index
        // in the lower. Index 3 with 700 gives 700 * 65536 + 3 = 45875203.
        p->consumables[3] = 700;
        WeaponManager* w = WeaponManager::GetInstance();
        // Asking for each weapon once puts it into the inventory, still locked. Only then are
        // three of them unlocked, so the file can be checked to hold those and no others.
        for (int32_t i = 1; i <= WeaponManager::kWeaponCount; ++i) w->GetWeapon(i, p->inventory);
        for (int32_t i : {2, 5, 28}) {
            Weapon* weapon = w->GetWeapon(i, p->inventory);
            weapon->weaponFlags &= ~Weapon::kFlagLocked;
            // Clip size and clip differ for each weapon, 12 and 2 for weapon 2, 15 and 5 for
            // weapon 5, so that mixed-up records would be noticed.
            weapon->clipSize = 10 + i;
            weapon->clip = i;
        }
        // The grenade launcher (metatype 268) in hand by its index, not slotted.
        w->GetWeapon(2, p->inventory)->classSlot = 1;
        w->GetWeapon(5, p->inventory)->classSlot = 4;
        // The slot table and each weapon's classSlot have to agree: weapon 2 sits in slot 1 and
        // weapon 5 in slot 4. Weapon 28 gets neither and is reached only through the selection by
        // index.
        p->inventory.slots[1] = w->GetWeapon(2, p->inventory);
        p->inventory.slots[4] = w->GetWeapon(5, p->inventory);
        p->inventory.selectByIndex = true;
        p->inventory.selection = 28;
        p->inventory.ammo[0] = 30;
        p->inventory.ammo[22] = 5;
        ShopManager* shop = ShopManager::GetInstance();
        // The middle number is the item's place in the names file and the last value says whether
        // it is owned. Item 102 is left unowned to show that it is neither saved nor given by the
        // load.
        shop->clothes[0] = {{101, 1, true}, {102, 2, false}};
        shop->clothes[2] = {{301, 3, true}};
        shop->rentals = {{501, -1, true}, {502, -1, false}};
        // Vehicle 502 is held without being owned, so it is saved under a different tag (ECAR)
        // from the owned 501 (RCAR).
        shop->heldRentals[1] = 502;
        OutfitManager::GetInstance()->worn[0] = 101;
        OutfitManager::GetInstance()->worn[1] = 301;
        EXPECT_TRUE(itemNames_);
        // Fails early if the names file was not read. The outfit records look worn items up by
        // name, so the later checks on them would otherwise fail for an unclear reason.
        EXPECT_STREQ(text_.GetString(1), "Red Jacket");
        Upgrades::GetInstance()->levels = {{"heal", 2}, {"strength", 1}, {"driving", 15}, {"shooting", 3}};
        Upgrades::GetInstance()->points = 4;
        StoryManager* story = StoryManager::GetInstance();
        Mission* m = story->GetMission();
        m->skipsLeft = 80;
        m->mainMissionsDone = 11;
        m->sideMissionsDone = 4;
        for (int i = 0; i < 8; ++i) m->completedBits[size_t(i)] = uint32_t(100 + i);
        story->GetRace().racesDone = 2;
        story->bestWave = 17;
        story->revealFlag = true;
        OneTimeFlags& f = GetOneTimeFlags();
        f.scriptControls = f.failBusted = f.helicopter = true;
        Achievements::GetInstance()->SetCounter(4, 1000000);
        Achievements::GetInstance()->SetCounter(83, 7);
        // Saved: a destroyed prop that keeps its state; not: one that does not, and an object
        // that is no prop.
        prop("kiosk", 170, true, true);
        prop("fence", 171, false, true);
        LevelObject* car = new LevelObject(true);
        car->SetName("car");
        GameObjectManager::GetInstance()->AddToList(car, 0);
        // Each item is saved as its place in its list times 16, plus 1 if taken. The first list
        // gives 1 and 16, the second 0, 17 and 33, and the single item of the third gives 1.
        for (bool taken : {true, false}) collectible(157, taken);
        for (bool taken : {false, true, true}) collectible(158, taken);
        collectible(159, true);
        prop<Parrot>("parrot_a", 172);
        prop<Parrot>("parrot_b", 172)->collected = true;
        GetJumpState().SetJumpCount(3);
        GetJumpState().doneFlags = {0, 1, 1};
        ScriptManager* scripts = ScriptManager::GetInstance();
        // Saved: a running mission script; not saved: one without a mission, one that finished
        // and one never started (both Idle).
        scripts->AddScript("Intro", 0)->SetState(kScriptRunning, -1);
        scripttest::AddMissionScript("Chase", 3)->SetState(kScriptRunning, 42);
        Script* heist = scripttest::AddMissionScript("Heist", 4);
        // The script has no commands, so one update carries it to its end. It then has a mission
        // and a finish count of 1, but is idle again and must not appear among the running
        // scripts.
        heist->Start();
        heist->Update(0);
        EXPECT_EQ(heist->finishCount, 1);
        scripttest::AddMissionScript("Idle", 5);
        // A different value in each place shows a shift by one after the load: place 91 has to
        // come back as 273.
        for (int i = 0; i < ScriptManager::kVariableCount; ++i) scripts->vars[i] = i * 3;
    }

    // The order of these three members matters. The folders exist first, then the names file is
    // written into them, and only then is the text manager created that reads it.
    gametest::DeviceApplication app_;
    bool itemNames_;
    TextManager text_;
};

TEST_F(Saves, AFreshSaveHasTheHeaderPaddingAndLength) {
    SaveFile save;
    ASSERT_TRUE(save.Save(GetSaveFileName()));
    const std::vector<uint8_t> bytes = file(GetSaveFileName());
    // A small game is filled up to 4096 bytes, so the size of the file says nothing about how
    // little it holds.
    ASSERT_EQ(bytes.size(), 4096u);
    const std::vector<uint8_t> start(bytes.begin(), bytes.begin() + 16);
    // The header stays readable: tag -3, a length of 32 (0x20), the same version as in the
    // preferences and the kind 1 for a progress file, where the mission file has 2. The key
    // follows at byte 24, behind the 8 bytes of the time.
    EXPECT_EQ(start, (std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF, 0x20, 0, 0, 0, 0x63, 0x01, 0x04, 0x01, 1, 0, 0, 0}));
    EXPECT_EQ(std::memcmp(bytes.data() + 24, SaveKey(), 16), 0);
    // Deciphered: the records, ENDX, the padding of 0x01 to whole blocks, then zeros.
    std::vector<uint8_t> plain = bytes;
    uint32_t key[4];
    std::memcpy(key, SaveKey(), 16);
    // Only what follows the 40 bytes of the header is enciphered, so the deciphering starts there
    // with the key taken from the header's own last 16 bytes.
    SaveDecipher(plain.data() + 40, 4096 - 40, key);
    size_t end = 0;
    // Records have different lengths, so the search goes byte by byte for the reversed letters of
    // ENDX. The last match counts, and the record's 12 bytes are added to get the end of the data.
    for (size_t at = 40; at + 12 <= plain.size(); at += 1)
        if (plain[at] == 0x58 && plain[at + 1] == 0x44 && plain[at + 2] == 0x4E && plain[at + 3] == 0x45) end = at + 12;
    ASSERT_GT(end, 40u);
    // The cipher works on blocks of 8 bytes counted from byte 40, so the data is padded to a
    // multiple of 8 before it is enciphered.
    size_t padded = end;
    while ((padded - 40) % 8) EXPECT_EQ(plain[padded++], 0x01);
    // The zeros are looked for in the raw file and not in the deciphered copy, since the filling
    // up to 4096 is added after the enciphering.
    for (size_t at = padded; at < bytes.size(); ++at) ASSERT_EQ(bytes[at], 0) << at;
    EXPECT_EQ(tool("check-progress", GetSaveFileName(), R"({"_checksum_ok": true, "_length": 4096, "CASH": [0]})"), "ok");

    // Past 4096 bytes the file ends with its padding.
    for (int i = 0; i < 200; ++i) prop("a destroyed prop named at length " + std::to_string(i), 173, true, true, "a destroyed prop");
    ASSERT_TRUE(save.Save(GetSaveFileName()));
    const std::vector<uint8_t> large = file(GetSaveFileName());
    EXPECT_GT(large.size(), 4096u);
    EXPECT_EQ((large.size() - 40) % 8, 0u);
    EXPECT_EQ(tool("check-progress", GetSaveFileName(), R"({"_checksum_ok": true})"), "ok");

    // Saving is off: nothing is written.
    SetDataSaveEnabled(false);
    ASSERT_TRUE(kztest::writeFile(doc(GetSaveFileName()), "old"));
    EXPECT_FALSE(save.Save(GetSaveFileName()));
    EXPECT_FALSE(save.SaveMissions(GetMissionsSaveFileName()));
    EXPECT_EQ(file(GetSaveFileName()), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(exists(GetMissionsSaveFileName()));
}

// A run replaces only the files it has loaded or written itself: one it found there holds a
// game its own state knows nothing of.
TEST_F(Saves, AFileThisRunHasNotLoadedIsLeftAsItIs) {
    // The files are written by the tool and not by the game, so this run knows nothing of them
    // even though they sit under the usual names.
    ASSERT_EQ(tool("write-progress", GetSaveFileName(), R"({"records": [{"tag": "FAOG", "kind": "string", "value": "kept"},
        {"tag": "CASH", "kind": "int", "value": 5000}, {"tag": "LVL ", "kind": "int", "value": 3}]})"),
              "ok");
    ASSERT_EQ(tool("write-plain", GetMissionsSaveFileName(), R"({"records": [{"tag": -3, "kind": "header",
        "value": [17039715, 2, 0, "00000000000000000000000000000000"]}, {"tag": "ENDX", "kind": "int", "value": -1}]})"),
              "ok");
    const std::vector<uint8_t> progress = file(GetSaveFileName()), missions = file(GetMissionsSaveFileName());
    SaveFile save;
    gametest::LogCapture log;
    // A refused save is a plain failure for the caller; the reason is only in the log. The files
    // have to be the same byte for byte afterwards.
    EXPECT_FALSE(save.Save(GetSaveFileName()));
    EXPECT_FALSE(save.SaveMissions(GetMissionsSaveFileName()));
    EXPECT_EQ(file(GetSaveFileName()), progress);
    EXPECT_EQ(file(GetMissionsSaveFileName()), missions);
    EXPECT_TRUE(log.contains("Varkon3.sav holds a game this run has not loaded")) << log.text();

    // Loaded, each is the run's own.
    ASSERT_TRUE(save.Load(GetSaveFileName())) << SaveFile::GetLastError();
    ASSERT_TRUE(save.LoadMissions(GetMissionsSaveFileName())) << SaveFile::GetLastError();
    EXPECT_EQ(Player::GetInstance()->cash, 5000);
    // Changing the cash after the load shows that the second save really wrote the game's state.
    // The identifier was only read, so it has to come through unchanged.
    Player::GetInstance()->cash = 6000;
    ASSERT_TRUE(save.Save(GetSaveFileName()));
    ASSERT_TRUE(save.SaveMissions(GetMissionsSaveFileName()));
    EXPECT_EQ(tool("check-progress", GetSaveFileName(), R"({"FAOG": ["kept"], "CASH": [6000]})"), "ok");
}

TEST_F(Saves, WhatTheGameWritesDecodesToTheValuesSavedAndPythonWritesTheSameBytes) {
    makeGame();
    SaveFile save;
    ASSERT_TRUE(save.Save(GetSaveFileName()));
    ASSERT_TRUE(save.SaveMissions(GetMissionsSaveFileName()));
    // The three unlocked weapons are 2, 5 and 28; the last variable holds the id of weapon 28.
    const std::string id2 = weaponId(2), id5 = weaponId(5), id7 = weaponId(28);
    // PSKI holds respect, unspent points and the levels of heal, strength, driving and shooting.
    // PCUS gives the worn items by their place in the names file: 1 for item 101, 3 for item 301
    // and -1 for an empty place. WEQU holds the weapon's id, whether it sits in a slot and whether
    // it is in hand. PEGO names the kiosk alone, since the fence does not keep its state.
    EXPECT_EQ(tool("check-progress", GetSaveFileName(),
                   R"({"_checksum_ok": true, "_header": [17039715, 1, 1700000000123456, ")" + keyHex() + R"("],
                       "FAOG": ["d41d8cd98f00b204e9800998ecf8427e"], "CASH": [12345], "ARMR": [[0, 40]],
                       "PPOS": [[250000.0, -10.0, 5.5]], "SKIP": [80], "LVL ": [3], "PCUS": [[1, 3, -1]],
                       "PSKI": [[700, 4, 2, 1, 15, 3]], "OCLT": [101, 301], "RCAR": [501], "ECAR": [502],
                       "TCON": [1], "TWAN": [0], "MDON": [11], "SMDN": [4], "RDON": [2], "PEGO": ["kiosk"],
                       "CBUS": [1], "PCON": [2], "WLIM": [0], "THEL": [1], "REVE": [true], "WEPV": [2],
                       "WEQU": [[)" + id2 + R"(, 1, 0], [)" + id5 + R"(, 1, 0], [)" + id7 + R"(, 0, 1]],
                       "JUMP": [[0, 0], [1, 1], [2, 1]], "BCOL": [1, 16], "CCOL": [0, 17, 33], "CACO": [1],
                       "PCOL": [0, 17], "PNID": [4321], "ARAB": [6], "NITR": [9],
                       "CSMB": [65536, 1, 2, 45875203], "WAVE": [17], "ESKP": [9]})"),
              "ok");
    // RUSC pairs the hash of the script's name with its character, here 42. Chase is the only
    // script that has a mission and is running. The mission file ends with -1 in ENDX where a
    // progress file has a checksum.
    EXPECT_EQ(tool("check-plain", GetMissionsSaveFileName(),
                   R"({"_header": [17039715, 2, 0, "00000000000000000000000000000000"],
                       "MMSK": [[0, 100], [1, 101], [2, 102], [3, 103], [4, 104], [5, 105], [6, 106], [7, 107]],
                       "RUSC": [[)" + std::to_string(int32_t(ScriptManager::GetInstance()->GetScriptNameHash(
                           ScriptManager::GetInstance()->GetScriptByName("Chase", 0)))) +
                       R"(, 42]], "ENDX": [-1]})"),
              "ok");

    // The same records, key and time written by Python give the same bytes.
    std::string decoded;
    ASSERT_TRUE(gametest::RunTool("save_file.py", "decode-progress " + kztest::shellQuote(doc(GetSaveFileName())), "", &decoded));
    // The decoded text is cut up by position: the 11 characters skipped are the records key with
    // its colon and blank, and the list ends where the checksum key begins. Key and time are put
    // in front so that the tool writes the same header.
    const std::string spec = "{\"key\": \"" + keyHex() + "\", \"time\": 1700000000123456, \"records\": " +
                             decoded.substr(decoded.find("\"records\": ") + 11, decoded.find(", \"checksum_ok\"") - decoded.find("\"records\": ") - 11) +
                             "}";
    // Python's own ENDX replaces the decoded one.
    std::string withoutEnd = spec.substr(0, spec.rfind(", {\"tag\": \"ENDX\"")) + "]}";
    ASSERT_EQ(tool("write-progress", "python.sav", withoutEnd), "ok");
    // Equal files mean that the order of records, the checksum, the cipher, the padding and the
    // filling agree between the game and a separate implementation.
    EXPECT_EQ(file("python.sav"), file(GetSaveFileName()));
}

TEST_F(Saves, TakenCollectiblesStayTakenThroughASaveAndANewLoad) {
    GameObjectManager* manager = GameObjectManager::GetInstance();
    // Each pickup writes the progress file.
    auto place = [&] {
        // Places two items each of 157 and 158 and one of 159, in this order, without touching
        // their taken state. The same order on both visits matters, because the save index follows
        // from it.
        std::vector<Item*> items;
        for (int32_t metaType : {157, 157, 158, 158, 159}) items.push_back(collectible(metaType, false, false));
        return items;
    };
    std::vector<Item*> level = place();
    // The first visit has to begin with nothing taken, whatever state the lists gave the new
    // items.
    for (Item* item : level) item->collected = false;
    // Items 0, 3 and 4 are the first of 157, the second of 158 and the only one of 159, so a
    // mix-up between lists or places shows in the result.
    for (size_t i : {0, 3, 4}) Item::Pickup(level[i], false);
    EXPECT_TRUE(exists(GetSaveFileName()));
    // The level goes, the progress is read again, the level comes again.
    manager->ClearAll();
    // The lists are empty while the progress is read, so there are no items the taken bits could
    // be put on. They have to be kept until the level places the items again.
    EXPECT_TRUE(Item::GetCollectibles(0).empty());
    SaveFile save;
    ASSERT_TRUE(save.Load(GetSaveFileName())) << SaveFile::GetLastError();
    level = place();
    const bool taken[] = {true, false, false, true, true};
    const bool visible[] = {true, true, true, false, false};  // 158 and 159 hide when taken
    for (size_t i = 0; i < level.size(); ++i) {
        EXPECT_EQ(level[i]->collected, taken[i]) << i;
        EXPECT_EQ((level[i]->flags & Item::kFlagVisible) != 0, visible[i]) << i;
    }
    // The index counts within an item's own list: the second 157 has 1, and the only 159 has 0
    // although it was placed fifth.
    EXPECT_EQ(Item::GetSaveIndex(level[1]), 1);
    EXPECT_EQ(Item::GetSaveIndex(level[4]), 0);
}

TEST_F(Saves, RoundTripsRestoreTheGame) {
    makeGame();
    SaveFile save;
    // SaveKey points at the key in use, which a load replaces. A copy is needed to compare with
    // later.
    const std::vector<uint8_t> savedKey(SaveKey(), SaveKey() + 16);
    ASSERT_TRUE(save.Save(GetSaveFileName()));
    ASSERT_TRUE(save.SaveMissions(GetMissionsSaveFileName()));

    // A fresh game, with the objects the files name; the weapons capping the saved ammunition
    // types 0 and 22 (kinds 8 and 27) hold enough.
    Player::GetInstance()->Reset();
    // Loaded ammunition is limited by the weapon's maximum, and the reset inventory starts anew.
    // With 50 the saved 30 and 5 come through whole.
    for (int32_t kind : {8, 27}) WeaponManager::GetInstance()->GetWeapon(kind, Player::GetInstance()->inventory)->maxAmmo = 50;
    Mission* mission = StoryManager::GetInstance()->GetMission();
    // The saved skips are added to what the game has and are not put in their place: 80 + 30 would
    // be 110, which is held at 99.
    mission->skipsLeft = 30;
    mission->completedBits = {};
    Upgrades::GetInstance()->levels.clear();
    for (auto& list : ShopManager::GetInstance()->clothes)
        for (ShopItem& item : list) item.owned = false;
    OutfitManager::GetInstance()->Reset();
    GetOneTimeFlags() = OneTimeFlags();
    for (int list = 0; list < 3; ++list)
        for (Item* item : Item::GetCollectibles(list)) item->collected = !item->collected;
    for (Parrot* parrot : Parrot::GetParrots()) parrot->collected = !parrot->collected;
    GameObject* kiosk = static_cast<GameObject*>(GameObjectManager::GetInstance()->FindObject("kiosk", false));
    GameObject* fence = static_cast<GameObject*>(GameObjectManager::GetInstance()->FindObject("fence", false));
    ASSERT_TRUE(kiosk && fence);
    // Both props are repaired first. The load then has to destroy the kiosk, which is in the file,
    // and leave the fence, which is not.
    kiosk->SetDestroyed(false);
    fence->SetDestroyed(false);
    GetJumpState().SetJumpCount(3);
    for (int32_t& v : ScriptManager::GetInstance()->vars) v = 0;
    // The running script is stopped here so that only reading the mission file can set it going
    // again.
    ScriptManager::GetInstance()->GetScriptByName("Chase", 0)->SetState(kScriptIdle, -1);
    TakeStandInCalls();

    ASSERT_TRUE(save.Load(GetSaveFileName())) << SaveFile::GetLastError();
    const std::vector<std::string> calls = TakeStandInCalls();
    auto called = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
    auto indexOf = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    const PlayerStandIn* p = Player::GetInstance();
    // The reset has to be the first call. Coming after any record, it would wipe out what that
    // record had just restored.
    EXPECT_EQ(calls.front(), "StoryManager::ResetProgress 1 -1");
    EXPECT_EQ(p->cash, 12345);
    EXPECT_EQ(p->armor, 40);
    EXPECT_EQ(p->position[0], 200000.0f);
    EXPECT_EQ(p->position[1], -10.0f);
    EXPECT_TRUE(called("Player::respawn 386 1"));
    EXPECT_EQ(mission->skipsLeft, 99) << "80 + 30, at most 99";
    // A saved level of 3 replays the steps for levels 0 to 3, one after another, so that what the
    // earlier levels opened is there too. Level 4 must not be opened.
    for (int l = 0; l <= 3; ++l) {
        EXPECT_TRUE(called("StoryManager::UnlockLevelItems " + std::to_string(l) + " 0")) << l;
        EXPECT_TRUE(called("StoryManager::RevealLevelObjects " + std::to_string(l))) << l;
    }
    EXPECT_FALSE(called("StoryManager::UnlockLevelItems 4 0"));
    EXPECT_EQ(p->level, 3);
    EXPECT_EQ(OutfitManager::GetInstance()->worn[0], 101);
    EXPECT_EQ(OutfitManager::GetInstance()->worn[1], 301);
    EXPECT_EQ(Upgrades::GetInstance()->GetSkill("driving"), 15);
    EXPECT_EQ(Upgrades::GetInstance()->GetSkill("shooting"), 3);
    EXPECT_EQ(p->respectPoints, 700);
    EXPECT_TRUE(ShopManager::GetInstance()->FindItem(101)->owned);
    EXPECT_FALSE(ShopManager::GetInstance()->FindItem(102)->owned);
    EXPECT_TRUE(called("ShopManager::GiveItem 502"));
    EXPECT_TRUE(GetOneTimeFlags().scriptControls && GetOneTimeFlags().failBusted && GetOneTimeFlags().helicopter);
    EXPECT_TRUE(GetOneTimeFlags().scriptWeapons && GetOneTimeFlags().failSave) << "TWEP and TSAV read as 1";
    // A flag that was not set in the saved game stays clear, which shows that the load does not
    // simply turn them all on.
    EXPECT_FALSE(GetOneTimeFlags().motorbike);
    EXPECT_TRUE(kiosk->destroyed);
    // Restoring the destroyed state also takes the health away; the file holds only the prop's
    // name.
    EXPECT_EQ(kiosk->GetHealth(), 0);
    EXPECT_FALSE(fence->destroyed);
    // Weapons, ammunition and the hand.
    EXPECT_FALSE(p->inventory.weapons[2]->IsLocked());
    EXPECT_EQ(p->inventory.weapons[5]->clipSize, 15);
    EXPECT_EQ(p->inventory.weapons[5]->clip, 5);
    // Weapon 9 was locked when the game was saved, so it has no record and has to stay locked
    // after the load.
    EXPECT_TRUE(p->inventory.weapons[9]->IsLocked());
    EXPECT_EQ(p->inventory.ammo[0], 30);
    EXPECT_EQ(p->inventory.ammo[22], 5);
    EXPECT_TRUE(called("Player::addWeapon 2 1"));
    EXPECT_TRUE(called("Player::addWeapon 5 1"));
    // Type 268 is not put into a slot from its WEQU record; it is only taken in hand at the end.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Player::addWeapon 28 1"), 1);
    // The best wave comes from one of the late records, so a position after it in the call list
    // shows that the hand is filled after the records are done.
    EXPECT_GT(indexOf("Player::addWeapon 28 1"), indexOf("StoryManager::SetBestWave 17"));
    const Weapon* inHand = WeaponManager::GetInstance()->GetCurrentWeapon(&Player::GetInstance()->inventory);
    ASSERT_NE(inHand, nullptr);
    EXPECT_EQ(inHand->weaponKind, 28)
        << "the weapon in hand is taken at the end";
    EXPECT_EQ(p->consumables[3], 700);
    EXPECT_EQ(p->consumables[0], 1);
    EXPECT_EQ(p->nameId, 4321);
    EXPECT_EQ(p->arab, 6);
    EXPECT_EQ(p->earnedSkillPoints, 9);
    EXPECT_EQ(StoryManager::GetInstance()->bestWave, 17);
    EXPECT_EQ(Achievements::GetInstance()->GetCounter(4), 1000000);
    EXPECT_TRUE(GetJumpState().IsDone(1) && GetJumpState().IsDone(2));
    // Taken bits back on the items: a taken one hidden and counting, the others available.
    const std::vector<bool> expected[3] = {{true, false}, {false, true, true}, {true}};
    for (int list = 0; list < 3; ++list) {
        ASSERT_EQ(Item::GetCollectibles(list).size(), expected[list].size());
        for (size_t i = 0; i < expected[list].size(); ++i) {
            const Item* item = Item::GetCollectibles(list)[i];
            EXPECT_EQ(item->collected, expected[list][i]) << list << " " << i;
            EXPECT_EQ(Item::IsAvailable(item), !expected[list][i]) << list << " " << i;
            EXPECT_EQ((item->flags & Item::kFlagVisible) != 0, !expected[list][i]) << list << " " << i;
        }
    }
    // Parrots: the collected one leaves the world, the other is in it.
    const std::vector<Parrot*>& parrots = Parrot::GetParrots();
    ASSERT_EQ(parrots.size(), 2u);
    EXPECT_FALSE(parrots[0]->collected);
    EXPECT_TRUE(parrots[0]->IsActive());
    EXPECT_TRUE(parrots[1]->collected);
    EXPECT_FALSE(parrots[1]->IsActive());
    // The loaded file's key is the next save's.
    EXPECT_EQ(std::vector<uint8_t>(SaveKey(), SaveKey() + 16), savedKey);

    // The mission file: values, running scripts by id, the saved values.
    ScriptManager* scripts = ScriptManager::GetInstance();
    ASSERT_TRUE(save.LoadMissions(GetMissionsSaveFileName())) << SaveFile::GetLastError();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(mission->completedBits[size_t(i)], uint32_t(100 + i));
    // Character 42 is not the player's current one: the script waits for it.
    EXPECT_EQ(scripts->GetScriptByName("Chase", 0)->state, kScriptSuspended);
    EXPECT_EQ(scripts->GetScriptByName("Chase", 0)->ownerCharacter, 42);
    EXPECT_EQ(scripts->GetScriptByName("Heist", 0)->state, kScriptIdle) << "finished scripts are not saved";
    EXPECT_EQ(scripts->vars[91], 91 * 3);
}

// Files written by Python in the older forms and with values the game never writes.
TEST_F(Saves, OlderFormsAndValuesOutOfRangeLoadWithTheirEffect) {
    GetJumpState().SetJumpCount(2);
    for (int i = 0; i < 3; ++i) WeaponManager::GetInstance()->GetWeapon(26, Player::GetInstance()->inventory);
    // Valid and invalid records are mixed on purpose. Statistics 84 and -1 and jump 2 lie outside
    // their tables. Of the two CSMB values, 458753 is 7 * 65536 + 1 and gives seven of consumable
    // 1, while 458756 points at index 4, which does not exist.
    const std::string records = R"([
        {"tag": "CASH", "kind": "int", "value": 77},
        {"tag": "STAT", "kind": "pair", "value": [84, 5]}, {"tag": "STAT", "kind": "pair", "value": [-1, 5]},
        {"tag": "STAT", "kind": "pair", "value": [3, 9]},
        {"tag": "JUMP", "kind": "jump", "value": [2, 1]}, {"tag": "JUMP", "kind": "jump", "value": [1, 1]},
        {"tag": "WEPN", "kind": "weapon", "value": [17, 30, 12, 0, 0]},
        {"tag": "WEPN", "kind": "weapon", "value": [29, 30, 12, 0, 0]},
        {"tag": "MEDK", "kind": "int", "value": 4}, {"tag": "TIME", "kind": "int", "value": 99},
        {"tag": "USHP", "kind": "string", "value": "shop"},
        {"tag": "CSMB", "kind": "int", "value": 458753}, {"tag": "CSMB", "kind": "int", "value": 458756}])";
    struct Case {
        const char* what;
        std::string spec;
    };
    // The same records are read from three kinds of file: one with the older header, one with
    // neither a header nor a closing record, and the current enciphered one. All have to give the
    // same game.
    const Case cases[] = {
        {"header -1, plain", R"({"header": -1, "records": )" + records + "}"},
        {"no header, no ENDX", R"({"header": null, "records": )" + records + "}"},
        {"current form", R"({"key": "00112233445566778899aabbccddeeff", "records": )" + records + "}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one process, so the player, the statistics and the jumps are cleared
        // each time; values from the case before would hide a record that was not read.
        Player::GetInstance()->Reset();
        freshStatistics();
        GetJumpState().SetJumpCount(2);
        ASSERT_EQ(tool("write-progress", GetSaveFileName(), c.spec), "ok");
        TakeStandInCalls();
        SaveFile save;
        ASSERT_TRUE(save.Load(GetSaveFileName())) << SaveFile::GetLastError();
        const PlayerStandIn* p = Player::GetInstance();
        EXPECT_EQ(p->cash, 77);
        EXPECT_EQ(Achievements::GetInstance()->GetCounter(3), 9);
        const auto& stats = Achievements::GetInstance()->statistics;
        EXPECT_EQ(std::count_if(stats.begin(), stats.end(), [](const Statistic& st) { return st.counter == 5; }), 0)
            << "statistics outside the table are passed over";
        EXPECT_EQ(GetJumpState().doneFlags, (std::vector<uint8_t>{0, 1})) << "jump 2 is outside";
        // Scheme 1 without WEPV: old id 17 is weapon 26; 29 is no old id.
        EXPECT_FALSE(p->inventory.weapons[26]->IsLocked());
        EXPECT_EQ(p->inventory.weapons[26]->clipSize, 30);
        EXPECT_EQ(p->consumables[0], 4) << "MEDK";
        EXPECT_EQ(p->consumables[1], 7);
        EXPECT_EQ(p->consumables[2], 0) << "consumable index 4 is passed over";
    }
    // The last file loaded was enciphered: its key is the next save's.
    SaveFile next;
    ASSERT_TRUE(next.Save(GetSaveFileName()));
    EXPECT_EQ(keyHex(), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(tool("check-progress", GetSaveFileName(), R"({"_header": [17039715, 1, 1700000000123456, "00112233445566778899aabbccddeeff"]})"), "ok");

    // Mission files by name-table index (format 1: the name at that place of the loaded names)
    // and with surplus MINT values.
    ScriptManager* scripts = ScriptManager::GetInstance();
    // The two scripts take the places 0 and 1 in the name table, so the saved index 1 means
    // Second. Index 5 is past its end and is passed over.
    scripts->AddScript("First", 0);
    scripts->AddScript("Second", 0);
    std::string mint;
    // The list has 95 values, 1000 to 1094, more than there are places for. Value 91 of the list,
    // 1091, still has to land in place 91, and the rest must not be written anywhere.
    for (int i = 0; i < 95; ++i) mint += R"(, {"tag": "MINT", "kind": "int", "value": )" + std::to_string(1000 + i) + "}";
    ASSERT_EQ(tool("write-plain", GetMissionsSaveFileName(),
                   R"({"records": [{"tag": "MMSK", "kind": "pair", "value": [9, 5]},
                       {"tag": "MMSK", "kind": "pair", "value": [7, 8]},
                       {"tag": "RUSC", "kind": "pair", "value": [1, 77]}, {"tag": "RUSC", "kind": "pair", "value": [5, 1]})" +
                       mint + R"(, {"tag": "ENDX", "kind": "int", "value": -1}]})"),
              "ok");
    SaveFile save;
    ASSERT_TRUE(save.LoadMissions(GetMissionsSaveFileName())) << SaveFile::GetLastError();
    EXPECT_EQ(StoryManager::GetInstance()->GetMission()->completedBits[7], 8u);
    EXPECT_EQ(scripts->GetScriptByName("Second", 0)->state, kScriptSuspended);
    EXPECT_EQ(scripts->GetScriptByName("Second", 0)->ownerCharacter, 77);
    EXPECT_EQ(scripts->GetScriptByName("First", 0)->state, kScriptIdle);
    EXPECT_EQ(scripts->vars[0], 1000);
    EXPECT_EQ(scripts->vars[91], 1091);
}

TEST_F(Saves, DeletingKeepsTheIdentifierAndTheCheckpointRestoresInOrder) {
    ASSERT_EQ(tool("write-plain", GetSaveFileName(),
                   R"({"records": [{"tag": "FAOG", "kind": "string", "value": "my-save-id"},
                                   {"tag": "ENDX", "kind": "int", "value": -1}]})"),
              "ok");
    SaveFile save;
    // (A run replaces only a progress file it has loaded.)
    ASSERT_TRUE(save.Load(GetSaveFileName())) << SaveFile::GetLastError();
    ASSERT_TRUE(save.Save(GetSaveFileName()));
    ASSERT_TRUE(save.SaveMissions(GetMissionsSaveFileName()));
    EXPECT_EQ(tool("check-progress", GetSaveFileName(), R"({"FAOG": ["my-save-id"]})"), "ok");
    ASSERT_TRUE(save.Save(GetSaveFileName()));
    EXPECT_EQ(tool("check-progress", GetSaveFileName(), R"({"FAOG": ["my-save-id"]})"), "ok")
        << "the identifier survives every save";
    EXPECT_TRUE(HasSavedGame());

    // The stub replaces the progress file in one step: the old file is there until then.
    class WatchedRename : public AtomicFileLayer {
    public:
        bool Rename(const char* from, const char* to) override {
            struct stat st;
            targetThere = stat(to, &st) == 0;
            return AtomicFileLayer::Rename(from, to);
        }
        bool targetThere = false;
    } layer;
    SetAtomicFileLayer(&layer);
    save.Delete(GetSaveFileName());
    SetAtomicFileLayer(nullptr);
    EXPECT_TRUE(layer.targetThere);
    save.Delete(GetMissionsSaveFileName());
    EXPECT_FALSE(exists(GetMissionsSaveFileName())) << "the mission file is never recreated";
    // The stub is still on disk, so the existence of the file is not enough to tell that there is
    // a game to continue.
    EXPECT_FALSE(HasSavedGame());
    // The length adds up from two plain records: 12 + 10 bytes for the identifier and 12 for ENDX
    // make 34. The stub has no header and is not filled up to 4096.
    EXPECT_EQ(tool("check-progress", GetSaveFileName(), R"({"FAOG": ["my-save-id"], "ENDX": [-1], "_header": null, "_length": 34})"), "ok");
    TakeStandInCalls();
    // Counters are set beforehand so that the zeros below can only come from the reset that
    // loading the stub performs.
    Achievements::GetInstance()->SetCounter(59, 3);
    Achievements::GetInstance()->SetCounter(4, 12);
    ASSERT_TRUE(save.Load(GetSaveFileName()));
    // The reset's own steps come between its start and the one weapon the file holds.
    const std::vector<std::string> loadCalls = TakeStandInCalls();
    // With at least two calls, the first and the last are different ones, so both checks below say
    // something of their own.
    ASSERT_GE(loadCalls.size(), 2u);
    EXPECT_EQ(loadCalls.front(), "StoryManager::ResetProgress 1 -1");
    EXPECT_EQ(loadCalls.back(), "Player::addWeapon 1 1");
    EXPECT_EQ(Achievements::GetInstance()->GetCounter(59), 0) << "the new game's reset clears the statistics";
    EXPECT_EQ(Achievements::GetInstance()->GetCounter(4), 0);
    StringRecord id;
    EXPECT_TRUE(save.FindIdentifier(id));
    EXPECT_EQ(id.value, "my-save-id");

    // The mission checkpoint.
    EXPECT_FALSE(HasMissionCheckpoint());
    // Restoring without a checkpoint reports failure; a caller can rely on the result without
    // asking first.
    EXPECT_FALSE(RestoreMissionCheckpoint());
    // A script of 20 commands, the last of which holds it.
    auto built = std::make_unique<Script>(20, kStoryScript);
    for (int i = 0; i < 19; ++i) built->AddCommand(scripttest::MakeCommand<GameSaveParams>(built.get()));
    built->AddCommand(new scripttest::HoldCommand(built.get()));
    // The manager takes over the script, and the plain pointer it returns is what the checkpoint
    // and the checks use from here on.
    Script* script = ScriptManager::GetInstance()->AddScript(std::move(built), "Mission3");
    script->current = 14;
    // The mission resumes at its running state with the mission it ran.
    std::string table(4 + 3 * 60, '\0');
    table[0] = 3;
    ASSERT_TRUE(kztest::writeFile(app_.data() + "/Missions.gmap", table));
    Mission* mission = StoryManager::GetInstance()->GetMission();
    ASSERT_TRUE(mission->LoadRecords("./Missions.gmap"));
    mission->currentIndex = 2;
    mission->state = kMissionRunning;
    Player::GetInstance()->position[0] = 5.0f;
    SetMissionCheckpoint(script, mission);
    EXPECT_TRUE(HasMissionCheckpoint());
    // Script, mission index and mission state are all moved away from the checkpoint, so that each
    // has to be brought back by the restore.
    script->current = 2;
    mission->currentIndex = -1;
    mission->state = kMissionFailed;
    TakeStandInCalls();
    EXPECT_TRUE(RestoreMissionCheckpoint());
    // The whole list is compared, so the order counts: the player is put in place and the mission
    // display cleared before the script is set to its command and runs on.
    EXPECT_EQ(TakeStandInCalls(),
              (std::vector<std::string>{"Player::updateAbsolutePosition",
                                        "Player::setPosition 5.000000 0.000000 0.000000", "Player::setRotation",
                                        "CHudManager::ResetMissionDisplay", "Script::SetCommandIndex 14"}));
    EXPECT_EQ(mission->GetCurrentIndex(), 2);
    // The checkpoint was taken from a running mission but comes back as starting, so the mission
    // goes through its start again instead of carrying on in the middle.
    EXPECT_EQ(mission->GetState(), kMissionStarting);
    // The script runs on from command 14 in that frame, up to the command that holds it.
    EXPECT_EQ(script->state, kScriptRunning);
    // Commands 14 to 18 finish at once and number 19, the last, holds the script there.
    EXPECT_EQ(script->current, 19);
    ClearMissionCheckpoint();
    EXPECT_FALSE(RestoreMissionCheckpoint());
}

TEST_F(Saves, DamagedFilesAreRefusedWholeAndSetAside) {
    makeGame();
    SaveFile save;
    ASSERT_TRUE(save.Save(GetSaveFileName()));
    ASSERT_TRUE(save.SaveMissions(GetMissionsSaveFileName()));
    const std::vector<uint8_t> good = file(GetSaveFileName());
    const std::vector<uint8_t> goodMissions = file(GetMissionsSaveFileName());
    // A record boundary in the mission file: the header, then 8 MMSK records.
    const size_t boundary = 40 + 16 * 3;
    struct Case {
        const char* what;
        const char* name;
        std::vector<uint8_t> bytes;
        // Part of the expected message, or null where the case does not fix one. A flipped byte
        // under the cipher, for example, can surface as different errors depending on what it
        // deciphers to.
        const char* reason;
    };
    auto flipped = [](std::vector<uint8_t> b, size_t at) {
        b[at] ^= 0x10;
        return b;
    };
    auto cut = [](std::vector<uint8_t> b, size_t n) {
        b.resize(n);
        return b;
    };
    const std::string badKey = "\"key\": \"000102030405060708090a0b0c0d0e0f\"";
    // The tool writes these files with faults that a flipped or cut byte would hardly produce,
    // such as a well-formed record with an unknown tag. They get names of their own first, and
    // their bytes are then copied over the real name case by case.
    ASSERT_EQ(tool("write-progress", "unknown.sav", "{" + badKey + R"(, "records": [{"tag": "ZZZZ", "kind": "int", "value": 1}]})"), "ok");
    ASSERT_EQ(tool("write-progress", "negative.sav", "{" + badKey + R"(, "records": [{"tag": "PEGO", "kind": "string", "value": {"hex": "", "length": -1}}]})"), "ok");
    ASSERT_EQ(tool("write-progress", "huge.sav", "{" + badKey + R"(, "records": [{"tag": "PEGO", "kind": "string", "value": {"hex": "4142", "length": 2000000000}}]})"), "ok");
    ASSERT_EQ(tool("write-progress", "checksum.sav", "{" + badKey + R"(, "endx": 12345, "records": [{"tag": "CASH", "kind": "int", "value": 5}]})"), "ok");
    ASSERT_EQ(tool("write-progress", "noend.sav", "{" + badKey + R"(, "endx": null, "records": [{"tag": "CASH", "kind": "int", "value": 5}]})"), "ok");
    ASSERT_EQ(tool("write-progress", "old.sav", R"({"header": -2, "records": [{"tag": "CASH", "kind": "int", "value": 5}]})"), "ok");
    const Case cases[] = {
        {"a flipped enciphered byte", GetSaveFileName(), flipped(good, 100), nullptr},
        {"a flipped byte of the last block", GetSaveFileName(), flipped(good, 41), nullptr},
        {"cut inside the header", GetSaveFileName(), cut(good, 20), nullptr},
        {"cut after the header", GetSaveFileName(), cut(good, 40), "no ENDX record"},
        {"cut in the records", GetSaveFileName(), cut(good, 333), nullptr},
        {"an unknown tag", GetSaveFileName(), kztest::readFile(doc("unknown.sav")), "unknown tag ZZZZ"},
        {"a negative string length", GetSaveFileName(), kztest::readFile(doc("negative.sav")), "incomplete PEGO"},
        {"a huge string length", GetSaveFileName(), kztest::readFile(doc("huge.sav")), "incomplete PEGO"},
        {"a checksum mismatch", GetSaveFileName(), kztest::readFile(doc("checksum.sav")), "checksum mismatch"},
        {"an enciphered file without ENDX", GetSaveFileName(), kztest::readFile(doc("noend.sav")), nullptr},
        {"an empty file", GetSaveFileName(), {}, "empty file"},
        {"header -2", GetSaveFileName(), kztest::readFile(doc("old.sav")), "header -2"},
        {"missions: cut at a record boundary", GetMissionsSaveFileName(), cut(goodMissions, boundary), "no ENDX record"},
        {"missions: cut inside a record", GetMissionsSaveFileName(), cut(goodMissions, boundary + 12), "incomplete MMSK"},
        {"missions: a flipped tag", GetMissionsSaveFileName(), flipped(goodMissions, 41), "unknown tag"},
        {"missions: empty", GetMissionsSaveFileName(), {}, "empty file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(kztest::writeFile(doc(c.name), c.bytes.data(), c.bytes.size()));
        // The copy from the case before is removed, so that the one found below must come from
        // this load.
        std::remove((doc(c.name) + ".damaged").c_str());
        TakeStandInCalls();
        gametest::LogCapture log;
        const bool isMissions = std::strcmp(c.name, GetMissionsSaveFileName()) == 0;
        EXPECT_FALSE(isMissions ? save.LoadMissions(c.name) : save.Load(c.name));
        // An empty call list means that not even the reset was made. The file therefore has to be
        // checked to its end before the first record is applied, and the player's current game
        // survives a bad file.
        EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{}) << "no game state touched";
        EXPECT_FALSE(IsLoadingSave());
        EXPECT_FALSE(SaveFile::GetLastError().empty());
        if (c.reason) {
            EXPECT_NE(SaveFile::GetLastError().find(c.reason), std::string::npos) << SaveFile::GetLastError();
        }
        EXPECT_TRUE(log.contains(std::string(c.name) + " rejected: " + SaveFile::GetLastError())) << log.text();
        EXPECT_FALSE(exists(c.name)) << "the file is set aside";
        // The refused file is moved and not deleted: its bytes have to be found unchanged under
        // the new name.
        EXPECT_EQ(kztest::readFile(doc(c.name) + ".damaged"), c.bytes);
        EXPECT_TRUE(log.contains(".damaged")) << log.text();
    }
    // A file that is simply missing is no damage.
    TakeStandInCalls();
    // The last progress case was set aside, so the usual name is free. A missing file gives its
    // own error text and touches nothing.
    EXPECT_FALSE(save.Load(GetSaveFileName()));
    EXPECT_EQ(SaveFile::GetLastError(), "not found");
    EXPECT_TRUE(TakeStandInCalls().empty());

    // An older file that ends on a record boundary without ENDX loads.
    ASSERT_EQ(tool("write-progress", GetSaveFileName(), R"({"header": null, "records": [{"tag": "CASH", "kind": "int", "value": 5}]})"), "ok");
    EXPECT_TRUE(save.Load(GetSaveFileName())) << SaveFile::GetLastError();
    EXPECT_EQ(Player::GetInstance()->cash, 5);
}

// --- crash safety ------------------------------------------------------------------------------

// Fails one chosen step: the n-th write, the sync or the rename.
class FailingLayer : public AtomicFileLayer {
public:
    // Counts the writes that still succeed. At 0 the next write fails, and so do all after it,
    // because the count no longer moves; 2 would let two through. The default -1 only moves away
    // from 0 and so lets the writes pass.
    int failWrite = -1;
    bool failSync = false;
    bool failRename = false;
    size_t Write(const void* data, size_t size) override {
        if (failWrite == 0) return 0;
        --failWrite;
        return AtomicFileLayer::Write(data, size);
    }
    // The chosen failure is tested first, so the real flush or rename is not run at all when it is
    // meant to fail.
    bool Sync() override { return !failSync && AtomicFileLayer::Sync(); }
    bool Rename(const char* from, const char* to) override { return !failRename && AtomicFileLayer::Rename(from, to); }
};

TEST_F(Saves, AFailedWriteSyncOrRenameKeepsTheOldFile) {
    SaveFile save;
    ASSERT_TRUE(save.Save(GetSaveFileName()));
    ASSERT_TRUE(save.SaveMissions(GetMissionsSaveFileName()));
    const std::vector<uint8_t> before = file(GetSaveFileName());
    const std::vector<uint8_t> missionsBefore = file(GetMissionsSaveFileName());
    // With the fixed clock and the same key, an unchanged game would give the same bytes. The new
    // cash makes a file that was replaced in spite of the failure visible.
    Player::GetInstance()->cash = 999;
    for (int step = 0; step < 3; ++step) {
        FailingLayer layer;
        if (step == 0) layer.failWrite = 0;
        if (step == 1) layer.failSync = true;
        if (step == 2) layer.failRename = true;
        SetAtomicFileLayer(&layer);
        EXPECT_FALSE(save.Save(GetSaveFileName())) << step;
        EXPECT_FALSE(save.SaveMissions(GetMissionsSaveFileName())) << step;
        SetAtomicFileLayer(nullptr);
        EXPECT_EQ(file(GetSaveFileName()), before) << step;
        EXPECT_EQ(file(GetMissionsSaveFileName()), missionsBefore) << step;
        // The temporary file next to the target has to be gone as well, whichever step failed.
        EXPECT_FALSE(exists(std::string(GetSaveFileName()) + ".tmp")) << step;
    }
    // The same game saves once the real layer is back, so a failed attempt does not block later
    // ones, and the bytes now differ because of the cash.
    ASSERT_TRUE(save.Save(GetSaveFileName()));
    EXPECT_NE(file(GetSaveFileName()), before);
}

// The child side: saves in a loop into the folder it is given, until it is killed.
TEST_F(Saves, ChildSavesInALoop) {
    const char* folder = std::getenv("KZ_SAVE_LOOP_FOLDER");
    // In an ordinary run of the tests the variable is not set and this test is skipped, as its
    // loop has no end of its own.
    if (!folder) GTEST_SKIP() << "run by KilledSavesLeaveALoadableFile";
    app_.GetDataRoot().SetFolders(app_.data().c_str(), folder, app_.temporary().c_str());
    makeGame();
    SaveFile save;
    // A run replaces only a progress file it has loaded: the one an earlier child left.
    save.Load(GetSaveFileName());
    std::vector<GameObject*> props;
    for (int k = 0; k < 50; ++k) props.push_back(prop("prop" + std::to_string(k), 174, true, false, "prop"));
    for (int32_t i = 0;; ++i) {
        Player::GetInstance()->cash = i;
        // The number of destroyed props goes from 0 to 49 and starts again, so successive files
        // differ in their records and not only in the cash. A mixture of two saves would then not
        // pass the checksum.
        for (int k = 0; k < 50; ++k) props[size_t(k)]->destroyed = k < i % 50;
        // Leaves at once with a status of its own. The parent expects its children to die by the
        // signal, so this exit is seen there as a failure.
        if (!save.Save(GetSaveFileName())) std::_Exit(3);
    }
}

TEST_F(Saves, KilledSavesLeaveALoadableFile) {
    kztest::TempDir folder;
    std::mt19937 random(52);
    char self[4096] = {};
    // The path is not terminated by readlink. The zeroed array and the one byte held back make
    // sure that a terminator follows.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The parent uses the same documents folder as its children, so that it loads exactly the file
    // they were writing.
    app_.GetDataRoot().SetFolders(app_.data().c_str(), folder.path().c_str(), app_.temporary().c_str());
    // The child's environment, made before the fork: between fork and exec only async-safe
    // calls. Its temporary folders live inside ours, so that killed children leave none behind.
    std::vector<std::string> env;
    // Settings of the test framework are left out, because an inherited filter or report path
    // would act on the child as well. The temporary folder is dropped here since a new one is
    // added below.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "GTEST_", 6) != 0) env.push_back(*e);
    env.push_back("KZ_SAVE_LOOP_FOLDER=" + folder.path());
    env.push_back("TMPDIR=" + folder.path());
    std::vector<char*> envp;
    // The pointers lead into the strings of env, so that list must not change after this point.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=Saves.ChildSavesInALoop";
    char* argv[] = {self, filter.data(), nullptr};
    const int quiet = open("/dev/null", O_WRONLY);
    int loaded = 0;
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child's normal output goes to the null device; its error output is left alone.
            if (quiet >= 0) dup2(quiet, 1);
            execve(self, argv, envp.data());
            // Reached only if the exec failed. Leaving this way runs none of the cleanup that the
            // copied process would otherwise do on the parent's folders.
            std::_Exit(127);
        }
        // Let it save for a while (the first round until a file exists), then kill it.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        struct stat st;
        // Only the first round really waits here, since afterwards a file from an earlier round
        // exists. The limit of 30 seconds keeps a child that writes nothing from blocking the
        // test.
        while (stat((folder.path() + "/Varkon3.sav").c_str(), &st) != 0 && std::chrono::steady_clock::now() < limit)
            usleep(2000);
        // A random pause of 1 to 41 milliseconds spreads the kills over different moments of
        // starting, writing, flushing and renaming.
        usleep(useconds_t(1000 + random() % 40000));
        kill(child, SIGKILL);
        int status = 0;
        // Waiting for the child makes sure it is gone before the file is read, and it collects the
        // process.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped on its own: " << status;
        SaveFile save;
        // Whatever moment the kill hit, the name must lead to a whole file, the earlier or the
        // later one, with a valid checksum.
        ASSERT_TRUE(save.Load(GetSaveFileName())) << "round " << round << ": " << SaveFile::GetLastError();
        ++loaded;
    }
    if (quiet >= 0) close(quiet);
    EXPECT_EQ(loaded, 12);
}

// --- mutations ---------------------------------------------------------------------------------

TEST_F(Saves, MutatedFilesNeverCrashTheReaders) {
    makeGame();
    SaveFile save;
    ASSERT_TRUE(save.Save(GetSaveFileName()));
    ASSERT_TRUE(save.SaveMissions(GetMissionsSaveFileName()));
    const std::vector<uint8_t> progress = file(GetSaveFileName());
    const std::vector<uint8_t> missions = file(GetMissionsSaveFileName());
    // A plain progress file too, so that mutations reach the records and not only the cipher.
    ASSERT_EQ(tool("write-progress", "plain.sav", R"({"header": -1, "records": [
        {"tag": "FAOG", "kind": "string", "value": "id"}, {"tag": "CASH", "kind": "int", "value": 1},
        {"tag": "PEGO", "kind": "string", "value": "prop"}, {"tag": "LVL ", "kind": "int", "value": 2},
        {"tag": "WEQU", "kind": "equipped", "value": [1, 1, 1]}, {"tag": "ENDX", "kind": "int", "value": 0}]})"),
              "ok");
    const std::vector<uint8_t> plain = file("plain.sav");
    std::mt19937 random(5202);
    for (int round = 0; round < 300; ++round) {
        // The three files take turns, so each is the starting point of 100 rounds.
        const std::vector<uint8_t>& base = round % 3 == 0 ? progress : (round % 3 == 1 ? missions : plain);
        std::vector<uint8_t> bytes = base;
        // One to four edits build on one another. After a cut to nothing the condition ends the
        // loop, which also keeps the remainder below from dividing by zero.
        for (int e = 1 + int(random() % 4); e > 0 && !bytes.empty(); --e) {
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0: bytes.resize(at); break;
            case 1: bytes[at] ^= uint8_t(1u << (random() % 8)); break;
            // Four bytes of 0xFF read as -1 when they fall on a length or an index. The bounds in
            // both loops keep the change inside the file.
            case 2:
                for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k) bytes[at + k] = 0xFF;
                break;
            default:
                // The shift leaves 0x7F for the first byte and 0 for the others, so the four bytes
                // read as 127, a believable but mostly wrong count.
                for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k) bytes[at + k] = uint8_t(0x7F >> (8 * k));
                break;
            }
        }
        const char* name = round % 3 == 1 ? GetMissionsSaveFileName() : GetSaveFileName();
        ASSERT_TRUE(kztest::writeFile(doc(name), bytes.data(), bytes.size()));
        StringRecord id;
        // The identifier is looked up before the load, because a refused file is moved away by it.
        // Its text can be no longer than the file it came from, whatever count the record claims.
        save.FindIdentifier(id);
        EXPECT_LE(id.value.size(), bytes.size());
        if (round % 3 == 1)
            save.LoadMissions(name);
        else
            save.Load(name);
        // The loading mark has to be off after a refused file as well as after an accepted one;
        // left on, the game would go on behaving as if a load were under way.
        EXPECT_FALSE(IsLoadingSave());
    }
}

} // namespace
