#pragma once
// The character benchmarks' animation set-up: the animation tables (JSON for
// tools/animation_tables.py) and the character library 0 written into the application's data
// folder, the library's scene file loaded as character library 0 and the set made from it; and
// the channel request of a description.
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/SceneAnimationSet.h"

#include "quarra/collada/CColladaDatabase.h"

#include "CharacterLibrary.h"
#include "GameDataKit.h"
#include "TestSupport.h"

#include <memory>
#include <string>

namespace kzbench {

// Writes the tables and the library under `data`, loads the library into `set` and gives back
// its scene file opened, for the caller's models; null on any failure.
inline std::unique_ptr<quarra::CColladaDatabase> loadCharacterAnimations(const std::string& data,
                                                                         const animlib::Library& library,
                                                                         const char* tables, SceneAnimationSet& set) {
    if (!gametest::RunTool("animation_tables.py", "write " + kztest::shellQuote(data) + " -", tables)) return nullptr;
    const std::string path = data + "/" + animlib::characterLibraryFileName(0);
    if (!animlib::saveLibrary(library, path)) return nullptr;
    auto database = std::make_unique<quarra::CColladaDatabase>(path.c_str());
    if (!database->isLoaded()) return nullptr;
    SceneAnimationSet::SetLibrary(0, *database);
    if (!set.init(0)) return nullptr;
    return database;
}

// The whole-body channel a description asks for.
inline AnimationChannel requestChannel(int32_t description, bool loop) {
    const AnimationDescription& d = AnimationManager::GetInstance()->getDescription(description);
    AnimationChannel c;
    c.clip = d.clip;
    c.loop = loop;
    c.description = description;
    return c;
}

} // namespace kzbench
