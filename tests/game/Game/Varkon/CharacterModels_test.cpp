// The character model table's rows and the model records read from a file's node names.
#include "Game/Varkon/CharacterModels.h"
#include "Game/Varkon/CharacterPool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CharacterModels, TableRows) {
    // As at start, and as after the game data's release and the exit.
    ReleaseCharacterModels();
    ReleaseCharacterModelTableAtExit();
    const CharacterModelEntry* table = GetCharacterModelTable();
    struct Row {
        const char* file;
        int32_t kind, preload, keep;
    };
    const Row firstRows[] = {{"char_pedestrians_male.bdae", 0, 12, 0},
                             {"char_pedestrians_female.bdae", 1, 8, 0},
                             {"char_maincharacter.bdae", 0, 1, 1}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(table[i].file, firstRows[i].file);
        EXPECT_EQ(table[i].animationKind, firstRows[i].kind);
        EXPECT_EQ(table[i].preloadCount, firstRows[i].preload);
        EXPECT_EQ(table[i].keepCount, firstRows[i].keep);
    }
    // The story characters: male, female, male, male, female, female, female, male, male, male,
    // male, female, male; none preloaded or kept.
    const int32_t storyKinds[13] = {0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 3; i < kCharacterModelCount; ++i) {
        SCOPED_TRACE(table[i].file);
        EXPECT_EQ(std::strncmp(table[i].file, "char_ingame_", 12), 0);
        const size_t length = std::strlen(table[i].file);
        ASSERT_GT(length, 17u);
        EXPECT_STREQ(table[i].file + length - 5, ".bdae");
        EXPECT_EQ(table[i].animationKind, storyKinds[i - 3]);
        EXPECT_EQ(table[i].preloadCount, 0);
        EXPECT_EQ(table[i].keepCount, 0);
    }
    for (int i = 0; i < kCharacterModelCount; ++i) {
        EXPECT_EQ(table[i].lock, nullptr);
        EXPECT_FALSE(table[i].scene.isLoaded());
        EXPECT_TRUE(table[i].models.empty());
        EXPECT_TRUE(table[i].instances.empty());
    }
}

TEST(CharacterModels, ModelRecordsFromNodeNames) {
    // Level-of-detail nodes in any letter case, before and after their model's node, and names
    // that belong to no record.
    const std::vector<std::string> names = {
        "Bip01-node",        "char_cop_LOD3",   "char_cop",       "char_cop_lod0",   "char_cop_Lod5",
        "char_cop_lod6",     "char_cop_lodx",   "char_cop_lod",   "char_thug",       "CHAR_THUG_lod1",
        "char_ghost_lod2",   "shadow-node",     "cop_lod1",       "r_h_weapon-node", "char_thug_lod1_extra"};
    const std::vector<CharacterModelNames> models = CollectCharacterModelNames(names);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].base, "char_cop");
    const std::array<std::string, 6> cop = {"char_cop_lod0", "", "", "char_cop_LOD3", "", "char_cop_Lod5"};
    EXPECT_EQ(models[0].levels, cop);
    EXPECT_EQ(models[1].base, "char_thug");
    // "CHAR_THUG_lod1" has no "char_" in it; the last thug name takes level 1.
    const std::array<std::string, 6> thug = {"char_thug", "char_thug_lod1_extra", "", "", "", ""};
    EXPECT_EQ(models[1].levels, thug);
    EXPECT_TRUE(CollectCharacterModelNames({}).empty());
}

} // namespace
