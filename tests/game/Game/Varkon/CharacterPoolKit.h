#pragma once
// The character pool over generated files: the male and female animation libraries in their
// slots, and model files for the pedestrian rows and the player's row (the story rows' files
// are missing, as a build without them would have). The device profile asks for two male and
// one female pedestrian instance, keeping one male.
#include "Core/PerformanceProfile.h"
#include "Game/Varkon/CharacterPool.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "quarra/collada/CColladaDatabase.h"

#include "CharacterLibrary.h"

#include "../../DeviceApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace poolkit {

// Node names of the generated files, by table row.
inline const std::vector<std::string>& ModelNodes(int row) {
    static const std::vector<std::string> rows[3] = {
        {"char_cop", "char_cop_lod0", "char_cop_LOD1", "char_cop_Lod5", "char_thug", "char_thug_lod2", "char_thug_lod7"},
        {"char_nurse", "char_nurse_lod0", "char_nurse_lod1"},
        {"char_hero", "char_hero_LOD0"}};
    return rows[row];
}

class Pool : public ::testing::Test {
protected:
    void SetUp() override {
        // A pool an in-game load of an earlier test built goes first.
        ReleaseCharacterModels();
        ReleaseCharacterModelTableAtExit();
        for (int kind = 0; kind < 2; ++kind) {
            const std::string path = app_.data() + "/" + animlib::characterLibraryFileName(kind);
            std::string error;
            ASSERT_TRUE(animlib::saveLibrary(animlib::makeCharacterLibrary(kind), path, &error)) << error;
            quarra::CColladaDatabase library(path.c_str());
            ASSERT_TRUE(library.isLoaded());
            SceneAnimationSet::SetLibrary(kind, library);
        }
        const CharacterModelEntry* table = GetCharacterModelTable();
        for (int row = 0; row < 3; ++row) {
            std::string error;
            ASSERT_TRUE(animlib::saveModelFile(ModelNodes(row), app_.data() + "/" + table[row].file, &error)) << error;
        }
        PerformanceProfile* profile = GetPerformanceProfile();
        saved_ = *profile;
        profile->maxMalePedestrianPreloadedInstances = 2;
        profile->minMalePedestrianPreloadedInstances = 1;
        profile->maxFemalePedestrianPreloadedInstances = 1;
        profile->minFemalePedestrianPreloadedInstances = 0;
    }
    void TearDown() override {
        ReleaseCharacterModels();
        ReleaseCharacterModelTableAtExit();
        SceneAnimationSet::ReleaseSharedTemplates();
        *GetPerformanceProfile() = saved_;
    }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
    PerformanceProfile saved_;
};

} // namespace poolkit
