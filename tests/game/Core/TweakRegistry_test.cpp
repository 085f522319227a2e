// The tweak-page table: registrations kept in order and made in that order, destroying twice
// harmless, and a registration past the 64 entries refused with a line (it was written past the
// table's end).
#include "Core/tweak/TweakRegistry.h"

#include "quarra/debugger/Tweakable.h"

#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& Made() {
    static std::vector<std::string> made;
    return made;
}

class NamedPage : public quarra::Tweakable {
public:
    explicit NamedPage(const char* name) : Tweakable(name) { Made().push_back(name); }
};

template <int N>
quarra::Tweakable* MakePage(void*) {
    static const std::string name = "page" + std::to_string(N);
    return new NamedPage(name.c_str());
}

} // namespace

TEST(TweakRegistry, PagesAreMadeInRegistrationOrderAndDestroyedOnce) {
    static const char* const kNames[] = {"PerfTweak",    "MenuTweak",    "GlobalTweaks", "SpawnDebugs", "Update2Debugs",
                                         "Cinematic",    "OptimTweaks",  "CameraDebugs", "HUDDebugs",   "PhysicTweaks",
                                         "ScriptTweaks", "WaterTweaks",  "CubeMapTweaks", "RoundRobinTweaks"};
    static_assert(sizeof kNames / sizeof kNames[0] == 14);
    auto table = std::make_unique<TweakTable>();
    const TweakTable::Creator makers[] = {&MakePage<0>, &MakePage<1>, &MakePage<2>,  &MakePage<3>,  &MakePage<4>,
                                          &MakePage<5>, &MakePage<6>, &MakePage<7>,  &MakePage<8>,  &MakePage<9>,
                                          &MakePage<10>, &MakePage<11>, &MakePage<12>, &MakePage<13>};
    for (int i = 0; i < 14; ++i) EXPECT_TRUE(table->Register(kNames[i], makers[i]));
    ASSERT_EQ(table->GetCount(), 14);
    for (int i = 0; i < 14; ++i) EXPECT_STREQ(table->GetName(i), kNames[i]);
    EXPECT_EQ(table->GetName(14), nullptr);
    EXPECT_EQ(table->GetPage("CameraDebugs"), nullptr) << "nothing made before CreateAll";
    Made().clear();
    table->CreateAll(nullptr);
    ASSERT_EQ(Made().size(), 14u);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(Made()[size_t(i)], "page" + std::to_string(i));
    ASSERT_NE(table->GetPage("CameraDebugs"), nullptr);
    // A second CreateAll keeps the pages made.
    table->CreateAll(nullptr);
    EXPECT_EQ(Made().size(), 14u);
    table->DestroyAll();
    EXPECT_EQ(table->GetPage("CameraDebugs"), nullptr);
    table->DestroyAll();
    EXPECT_EQ(table->GetCount(), 14) << "the registrations stay";
}

TEST(TweakRegistry, ARegistrationPastTheTableIsRefused) {
    auto table = std::make_unique<TweakTable>();
    for (int i = 0; i < TweakTable::kMaxEntries; ++i) ASSERT_TRUE(table->Register("filler", &MakePage<0>));
    gametest::LogCapture log;
    EXPECT_FALSE(table->Register("one too many", &MakePage<1>));
    EXPECT_TRUE(log.contains("no room for the page one too many")) << log.text();
    EXPECT_EQ(table->GetCount(), TweakTable::kMaxEntries);
    EXPECT_EQ(table->GetName(TweakTable::kMaxEntries), nullptr);
    // The entries already there are untouched.
    EXPECT_STREQ(table->GetName(TweakTable::kMaxEntries - 1), "filler");
    // The program's table has room for the game's pages.
    EXPECT_LT(TweakRegistry::GetCount(), TweakRegistry::kMaxEntries);
    EXPECT_GE(TweakRegistry::GetCount(), 1);
}
