// Loading a compiled story file of 5 MiB: ScriptManager::LoadScripts through the game's file
// system (a folder on disk) against a plain in-memory parse of the same bytes that builds the same
// scripts and commands (a loop over the command records with the same creators). The story mixes
// the records the real files hold most: texts (role words and names), integers, floats, bytes and
// arrays, in scripts of 1 to 40 commands.
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "DeviceApplication.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

void Put(std::vector<uint8_t>& b, int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void PutText(std::vector<uint8_t>& b, const std::string& s) {
    Put(b, int32_t(s.size()));
    for (char c : s) b.push_back(uint8_t(c));
}

// One command record of a few common kinds, with its fields.
void PutCommand(std::vector<uint8_t>& b, std::mt19937& random) {
    static const char* const kObjects[] = {"Subject", "Player", "Target", "mission3_car_2", "city_in_checkpoint_12"};
    switch (random() % 6) {
    case 0: // VarSet: index, value
        Put(b, 260);
        Put(b, int32_t(random() % 92));
        Put(b, int32_t(random() % 1000));
        break;
    case 1: // SystemDebug: text
        Put(b, 238);
        PutText(b, "reached the bridge, waiting for the convoy");
        break;
    case 2: // ActorAttack: byte, int, text, text
        Put(b, 0);
        b.push_back(uint8_t(random() & 1));
        Put(b, 500);
        PutText(b, kObjects[random() % 5]);
        PutText(b, kObjects[random() % 5]);
        break;
    case 3: // ScriptPlayRandom: array
        Put(b, 192);
        Put(b, 3);
        for (int i = 0; i < 3; ++i) Put(b, int32_t(random() % 100));
        break;
    case 4: // StoryWait: int
        Put(b, 205);
        Put(b, int32_t(random() % 5000));
        break;
    default: // ScriptAssign: text, text
        Put(b, 189);
        PutText(b, kObjects[random() % 5]);
        PutText(b, "Destination");
        break;
    }
}

// A story file of at least `bytes` bytes.
std::vector<uint8_t> Story(size_t bytes) {
    std::mt19937 random(150);
    std::vector<uint8_t> file(4);
    uint32_t count = 0;
    while (file.size() < bytes) {
        const int32_t commands = 1 + int32_t(random() % 40);
        Put(file, commands);
        for (int32_t i = 0; i < commands; ++i) PutCommand(file, random);
        ++count;
    }
    // The script count goes in front once it is known.
    for (int i = 0; i < 4; ++i) file[size_t(i)] = uint8_t(count >> (8 * i));
    return file;
}

const std::vector<uint8_t>& TheStory() {
    static const std::vector<uint8_t> story = Story(size_t(5) << 20);
    return story;
}

gametest::DeviceApplication* g_app = nullptr;

void BM_LoadScriptsThroughTheFileSystem(benchmark::State& state) {
    const std::vector<uint8_t>& story = TheStory();
    if (!kztest::writeFile(g_app->data() + "/allscripts_pyarray.bin", story.data(), story.size())) {
        state.SkipWithError("the story file could not be written");
        return;
    }
    DataFileSystem files;
    ScriptManager* manager = ScriptManager::GetInstance();
    int32_t scripts = 0;
    for (auto _ : state) {
        if (!manager->LoadScripts("./allscripts_pyarray.bin", kStoryScript)) state.SkipWithError("the story did not load");
        scripts = manager->GetScriptCount(kStoryScript);
        benchmark::ClobberMemory();
    }
    state.counters["scripts"] = scripts;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(story.size()));
    manager->Clear();
}

// The peer: the same bytes already in memory, read into the same scripts and commands with the
// same creators, without the file system or any of the manager's checks and logging.
void BM_ParseScriptsInMemory(benchmark::State& state) {
    const std::vector<uint8_t>& story = TheStory();
    const ScriptCommandCreator* creators = ScriptManager::GetInstance()->creators;
    std::vector<std::unique_ptr<Script>> scripts;
    for (auto _ : state) {
        scripts.clear();
        ScriptReader reader(story.data(), story.size());
        int32_t count = 0;
        reader.ReadInt(count);
        scripts.reserve(size_t(count));
        for (int32_t s = 0; s < count; ++s) {
            int32_t commands = 0;
            reader.ReadInt(commands);
            auto script = std::make_unique<Script>(commands, kStoryScript);
            for (int32_t c = 0; c < commands; ++c) script->AddCommand(ReadScriptCommand(reader, script.get(), creators, nullptr));
            scripts.push_back(std::move(script));
        }
        benchmark::ClobberMemory();
    }
    state.counters["scripts"] = double(scripts.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(story.size()));
}

// bench-pair: BM_LoadScriptsThroughTheFileSystem vs BM_ParseScriptsInMemory >= 1/3
BENCHMARK(BM_LoadScriptsThroughTheFileSystem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseScriptsInMemory)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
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
    return 0;
}
