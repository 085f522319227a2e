// Localised texts: GetString of loaded ids against glibc's dgettext of the same 4,096 texts from
// a catalogue compiled by Debian's msgfmt, and loading a 1 MiB pack with markup against a
// memcpy of the file.
#include "Game/Persistence/TextManager.h"

#include "DeviceApplication.h"
#include "TestSupport.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kTexts = 4096;

gametest::DeviceApplication* g_app = nullptr;
kztest::TempDir* g_locale = nullptr;

std::string textOf(int i, std::mt19937& random, bool markup) {
    std::string t = "Text " + std::to_string(i) + ":";
    // 24 to 39 words of six characters each, counting the space, so a plain text has roughly 150
    // to 250 characters.
    const int words = 24 + int(random() % 16);
    for (int w = 0; w < words; ++w) {
        t += " word";
        t += char('a' + random() % 26);
        // The doubled backslashes put real backslash characters in the text, not a zero byte.
        // Without markup no extra random numbers are drawn, so plain and marked-up texts differ in
        // their words too.
        if (markup && random() % 12 == 0) t += random() % 2 ? " !" : "\\0gold\\1";
    }
    return t;
}

void putU16(std::string& out, size_t v) {
    // Low byte first: 300 is written as 0x2C, 0x01. Only 16 bits are kept, so counts and lengths
    // must not exceed 65535.
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

// "str_info.bin" with one pack of kTexts keys and its English file.
void writePack(const std::string& folder, const std::vector<std::string>& texts) {
    std::string index;
    putU16(index, 1);
    putU16(index, 2);
    // Names follow their length, and lists follow their count. The names "en" and "pack" written
    // here also make up the file name pack.en.
    index += "en";
    putU16(index, 1);
    putU16(index, 4);
    index += "pack";
    putU16(index, texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string key = "k" + std::to_string(i);
        putU16(index, key.size());
        index += key;
    }
    kztest::writeFile(folder + "/str_info.bin", index);
    std::string pack;
    // The pack repeats no keys: text i belongs to key i of the index by position alone, so both
    // loops must keep the same order.
    putU16(pack, texts.size());
    for (const std::string& t : texts) {
        putU16(pack, t.size());
        pack += t;
    }
    kztest::writeFile(folder + "/pack.en", pack);
}

std::vector<std::string> makeTexts(bool markup, int count) {
    // A new generator with a fixed seed gives the same texts on every call, so BM_GetString and
    // BM_Dgettext look up identical ones.
    std::mt19937 random(201);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) texts.push_back(textOf(i, random, markup));
    return texts;
}

void BM_GetString(benchmark::State& state) {
    // Benchmarks overwrite the same two files in the data folder, so each one writes its own
    // before it creates its manager.
    writePack(g_app->data(), makeTexts(false, kTexts));
    TextManager text;
    text.SetLanguage(0);
    text.SetLanguageIndex(0);
    size_t total = 0;
    for (auto _ : state) {
        for (int32_t id = 0; id < kTexts; ++id) total += size_t(text.GetString(id)[0]);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTexts);
}

void BM_Dgettext(benchmark::State& state) {
    // The same texts as a catalogue of a made-up language, compiled by msgfmt.
    const std::vector<std::string> texts = makeTexts(false, kTexts);
    // The entry with the empty msgid is the catalogue's header; it declares the character set.
    std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    std::vector<std::string> keys;
    for (int i = 0; i < kTexts; ++i) {
        keys.push_back("k" + std::to_string(i));
        // The text goes between the quotes unescaped, which works because plain texts contain no
        // quotes or backslashes.
        po += "msgid \"" + keys.back() + "\"\nmsgstr \"" + texts[size_t(i)] + "\"\n\n";
    }
    // gettext looks for a catalogue under the bound folder as language, LC_MESSAGES, then the
    // domain name with .mo.
    const std::string folder = g_locale->path() + "/xx/LC_MESSAGES";
    kztest::run("mkdir -p " + kztest::shellQuote(folder));
    kztest::writeFile(g_locale->file("bench.po"), po);
    if (kztest::run("msgfmt -o " + kztest::shellQuote(folder + "/bench.mo") + " " + kztest::shellQuote(g_locale->file("bench.po"))) != 0) {
        state.SkipWithError("msgfmt failed");
        return;
    }
    // glibc takes the language from LANGUAGE, but ignores it while the locale is plain "C", hence
    // the setlocale call that follows.
    setenv("LANGUAGE", "xx", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    bindtextdomain("bench", g_locale->path().c_str());
    // dgettext returns the key itself when it finds no translation. Without this check a missing
    // catalogue would go unnoticed and the loop would time failed lookups.
    if (std::strcmp(dgettext("bench", "k7"), texts[7].c_str()) != 0) {
        state.SkipWithError("the catalogue does not translate");
        return;
    }
    size_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTexts; ++i) total += size_t(dgettext("bench", keys[size_t(i)].c_str())[0]);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTexts);
}

void BM_LoadPack(benchmark::State& state) {
    // About 1 MiB of texts with markup in one pack.
    std::vector<std::string> texts = makeTexts(true, 4095);
    writePack(g_app->data(), texts);
    TextManager text;
    const std::vector<uint8_t> file = kztest::readFile(g_app->data() + "/pack.en");
    for (auto _ : state) {
        // The same manager loads the pack anew in each iteration, so its construction is not
        // timed.
        if (!text.LoadPack(0, 0)) state.SkipWithError("no pack");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    state.counters["file_bytes"] = double(file.size());
}

void BM_MemcpyPackFile(benchmark::State& state) {
    std::vector<std::string> texts = makeTexts(true, 4095);
    writePack(g_app->data(), texts);
    const std::vector<uint8_t> file = kztest::readFile(g_app->data() + "/pack.en");
    std::vector<uint8_t> copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

BENCHMARK(BM_GetString);
BENCHMARK(BM_Dgettext);
BENCHMARK(BM_LoadPack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyPackFile)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    {
        gametest::DeviceApplication app;
        // Declared after app, so the folder is removed first. Both pointers are cleared before
        // either object goes.
        kztest::TempDir locale;
        g_app = &app;
        g_locale = &locale;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_app = nullptr;
        g_locale = nullptr;
    }
    platform.Threads().ReleaseMainThread();
    return 0;
}
