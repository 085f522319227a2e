// The progress file: SaveFile::Save of a full game (atomic write with syncs and the rename)
// against a hand-written open/write/fsync/close/rename/folder fsync of the same bytes, and
// SaveFile::Load (the check of the whole file and its application to the stand-ins) against
// deciphering and hashing the same bytes with the save routines.
#include "Game/Achievements/Achievements.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/AtomicFile.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/GameObject/GameObject.h"
#include "Game/Varkon/GameObject/Parrot.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Item.h"
#include "Game/Varkon/ParentMarker.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"

#include "DeviceApplication.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

gametest::DeviceApplication* g_app = nullptr;

// A level object of the record's class, loaded as a level loads it from the metatype's template
// (the record itself), in list 0.
template <class Record>
LevelObject* placeObject(Record record, const std::string& name, int32_t kind, int32_t flags, int32_t metaType) {
    GameObjectManager* manager = GameObjectManager::GetInstance();
    // Grows the table just far enough for the index. Growth may move the entries, which is why
    // makeGame reserves room first.
    if (manager->metaTypes.size() <= size_t(metaType)) manager->metaTypes.resize(size_t(metaType) + 1);
    record.kind = kind;
    record.name = name;
    record.flags = flags;
    record.rotation[0] = 2147483647;
    BufferStream out(BufferStream::kModeWritable, 0);
    DataStream writer(&out, 0);
    record.Write(writer);
    std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetLength());
    // Only the first record of a metatype becomes its template. Collectibles 0 and 2 both use
    // metatype 157, so the second finds the template already there.
    if (!manager->metaTypes[size_t(metaType)].blob) {
        manager->metaTypes[size_t(metaType)].SetTemplate(bytes.data(), int32_t(bytes.size()));
        manager->IndexMetaTypes();
    }
    // The object is read from the same bytes that were written above, so writer and reader must
    // agree on the record's layout.
    BufferStream in(0, int32_t(bytes.size()), bytes.data());
    DataStream reader(&in, 0);
    LevelObject* o = manager->LoadGameObject(reader);
    if (o) manager->AddToList(o, 0);
    return o;
}

// A game that fills a progress file of about 3 KB: weapons, statistics, collectible items,
// props that keep their destroyed state, parrots and jumps.
void makeGame() {
    SetDataSaveEnabled(true);
    PlayerStandIn* p = Player::GetInstance();
    p->cash = 123456;
    p->level = 12;
    // Weapon numbers start at 1 and include the last one. Numbers divisible by 3 are left
    // unlocked.
    for (int32_t i = 1; i <= WeaponManager::kWeaponCount; ++i) {
        Weapon* w = WeaponManager::GetInstance()->GetWeapon(i, p->inventory);
        w->weaponFlags = i % 3 != 0 ? Weapon::kFlagLocked : 0;
        w->clipSize = 30;
        w->clip = i;
    }
    for (int32_t i = 0; i < Achievements::kStatistics; ++i) Achievements::GetInstance()->SetCounter(i, 7);
    GameObjectManager* manager = GameObjectManager::GetInstance();
    static bool placed = false;
    if (!placed) {
        placed = true;
        // Items point at their metatypes: the table must not move while they live.
        manager->metaTypes.reserve(200);
        // Metatypes 157 and 158 alternate. The highest index used in this function is 172, within
        // the 200 reserved, so the table does not move.
        for (int i = 0; i < 100; ++i) {
            ItemData item;
            item.respawnPeriod = 1000;
            if (auto* o = placeObject(item, "collectible" + std::to_string(i), Item::kTypeId, 0x3, 157 + i % 2))
                static_cast<Item*>(o)->collected = i % 3 == 0;
        }
        for (int i = 0; i < 20; ++i) {
            GameObjectData prop;
            prop.health = 100;
            prop.keepDestroyed = true;
            if (auto* o = placeObject(prop, "prop_" + std::to_string(i), GameObject::kTypeId, 0x1, 170))
                static_cast<GameObject*>(o)->destroyed = true;
        }
        // Even numbers count as collected, 15 of the 30, so both states occur among the parrots.
        for (int i = 0; i < 30; ++i) {
            GameObjectData parrot;
            parrot.health = 100;
            if (auto* o = placeObject(parrot, "parrot_" + std::to_string(i), Parrot::kTypeId, 0x1, 172))
                static_cast<Parrot*>(o)->collected = i % 2 == 0;
        }
    }
    GetJumpState().SetJumpCount(25);
    // One flag for each of the 25 jumps counted above; the two numbers belong together.
    GetJumpState().doneFlags.assign(25, 1);
}

void BM_SaveFileSave(benchmark::State& state) {
    makeGame();
    SaveFile save;
    for (auto _ : state) {
        if (!save.Save(GetSaveFileName())) state.SkipWithError("save failed");
    }
}

void BM_HandWrittenAtomicWrite(benchmark::State& state) {
    makeGame();
    SaveFile save;
    // Saves once through the real routine, so that the bytes written below are those of a true
    // progress file.
    save.Save(GetSaveFileName());
    const std::string target = DocumentFilePath(GetSaveFileName());
    // The temporary file sits beside the target, since a rename replaces a file in one step only
    // within the same file system.
    const std::string temporary = target + ".tmp";
    const std::string folder = target.substr(0, target.rfind('/'));
    std::vector<uint8_t> bytes;
    {
        FILE* f = std::fopen(target.c_str(), "rb");
        // Room for 16 KB, then cut to what was read. A larger save would be shortened here, so
        // raise this if the file of about 3 KB grows that far.
        bytes.resize(4096 * 4);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    for (auto _ : state) {
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) state.SkipWithError("write");
        // The contents must reach the disk before the rename. Otherwise a crash could leave the
        // final name on a file whose data was never written.
        fsync(fd);
        close(fd);
        std::rename(temporary.c_str(), target.c_str());
        // The rename changes the folder and not the file, so the folder needs its own sync to make
        // the new name last.
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        fsync(dir);
        close(dir);
    }
}

void BM_SaveFileLoad(benchmark::State& state) {
    makeGame();
    SaveFile save;
    // Writes the file that the loop loads, so this benchmark does not depend on another having run
    // first.
    save.Save(GetSaveFileName());
    for (auto _ : state) {
        if (!save.Load(GetSaveFileName())) state.SkipWithError("load failed");
    }
}

void BM_DecipherAndHash(benchmark::State& state) {
    makeGame();
    SaveFile save;
    save.Save(GetSaveFileName());
    std::vector<uint8_t> file;
    {
        FILE* f = std::fopen(DocumentFilePath(GetSaveFileName()).c_str(), "rb");
        file.resize(4096 * 4);
        file.resize(std::fread(file.data(), 1, file.size(), f));
        std::fclose(f);
    }
    // The key is 16 bytes at offset 24 of the file, and the enciphered part follows it at 40.
    uint32_t key[4];
    std::memcpy(key, file.data() + 24, 16);
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        // SaveDecipher changes the buffer in place, so each pass needs a fresh copy of the file.
        // The copy is part of the measured time, but the buffer's memory is reused after the first
        // pass.
        bytes = file;
        // The length is rounded down to a multiple of 8: a file of 3,001 bytes leaves 2,961 after
        // the header, and 2,960 are deciphered.
        SaveDecipher(bytes.data() + 40, int32_t(bytes.size() - 40) & ~7, key);
        // The hash runs after the deciphering and covers the whole buffer, header included.
        benchmark::DoNotOptimize(SaveHash(bytes.data(), int32_t(bytes.size()), 0));
    }
}

BENCHMARK(BM_SaveFileSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandWrittenAtomicWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveFileLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecipherAndHash)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Platform first, then the main thread's registration, then the application. The inner block
    // destroys the application before the thread is released.
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    {
        gametest::DeviceApplication app;
        g_app = &app;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_app = nullptr;
    }
    platform.Threads().ReleaseMainThread();
    return 0;
}
