// The progress file: SaveFile::Save of a full game (atomic write with syncs and the rename)
// against a hand-written open/write/fsync/close/rename/folder fsync of the same bytes, and
// SaveFile::Load (the check of the whole file and its application to the stand-ins) against
// deciphering and hashing the same bytes with the save routines.
#include "Game/Achievements/Achievements.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/AtomicFile.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "Game/World/Collectibles.h"
#include "Game/World/GameObjectManager.h"
#include "IO/DataStream/BufferStream.h"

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

// A game that fills a progress file of about 3 KB: weapons, statistics, items, props.
void makeGame() {
    SetDataSaveEnabled(true);
    Player* p = Player::GetInstance();
    p->cash = 123456;
    p->level = 12;
    for (int32_t i = 1; i <= WeaponManager::kWeaponCount; ++i) {
        Weapon* w = WeaponManager::GetInstance()->GetWeapon(p->inventory, i);
        w->locked = i % 3 != 0;
        w->clipSize = 30;
        w->rounds = i;
    }
    Achievements::GetInstance()->counters.assign(Achievements::kStatistics, 7);
    GetCollectibles().items[0].assign(60, CollectibleItem{true, 1});
    GetCollectibles().items[1].assign(40, CollectibleItem{false, 2});
    GetCollectibles().parrots.assign(30, CollectibleItem{true, 3});
    GetCollectibles().jumpsDone.assign(25, true);
    for (int i = 0; i < 20; ++i) GameObjectManager::GetInstance()->props.push_back({"prop_" + std::to_string(i), true, 1, 1, true});
    StoryManager::GetInstance()->GetOrCreateMission();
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
    save.Save(GetSaveFileName());
    const std::string target = DocumentFilePath(GetSaveFileName());
    const std::string temporary = target + ".tmp";
    const std::string folder = target.substr(0, target.rfind('/'));
    std::vector<uint8_t> bytes;
    {
        FILE* f = std::fopen(target.c_str(), "rb");
        bytes.resize(4096 * 4);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    for (auto _ : state) {
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) state.SkipWithError("write");
        fsync(fd);
        close(fd);
        std::rename(temporary.c_str(), target.c_str());
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        fsync(dir);
        close(dir);
    }
}

void BM_SaveFileLoad(benchmark::State& state) {
    makeGame();
    SaveFile save;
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
    uint32_t key[4];
    std::memcpy(key, file.data() + 24, 16);
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bytes = file;
        SaveDecipher(bytes.data() + 40, int32_t(bytes.size() - 40) & ~7, key);
        benchmark::DoNotOptimize(SaveHash(bytes.data(), int32_t(bytes.size()), 0));
    }
}

BENCHMARK(BM_SaveFileSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandWrittenAtomicWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveFileLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecipherAndHash)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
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
