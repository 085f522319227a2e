#pragma once
// The table of character model files. Characters never load their model: the character model
// pool loads each file of this table once, reads which models it holds from its node names and
// builds ready instances of it that characters grab and give back.
//
// A model file holds several models ("char_<name>" nodes) and their levels of detail
// ("char_<name>_lod0" .. "_lod5", in any letter case). A model record keeps six node names, one
// per level of detail: a model without level-of-detail nodes shows its base node in slot 0.
#include "quarra/collada/CColladaDatabase.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kzf {
class Mutex;
}
class AllInOneInfo;

struct CharacterModelNames {
    // The model's own node name: grabs find the model by it.
    std::string base;
    // Slot n: the level-of-detail n node ("" for levels the file lacks).
    std::array<std::string, 6> levels;
};

struct CharacterModelEntry {
    const char* file;
    // The animation library the models play: 0 male, 1 female, 2 the alligator.
    int32_t animationKind;
    // Instances built when the pool is filled (0: only the name records are kept) and kept by
    // a trim.
    int32_t preloadCount;
    int32_t keepCount;
    // Made on the first build; guards the entry's records and instances.
    kzf::Mutex* lock;
    // The loaded file while instances are built.
    quarra::CColladaDatabase scene;
    std::vector<CharacterModelNames> models;
    std::vector<AllInOneInfo*> instances;
};

constexpr int kCharacterModelCount = 16;
// The pedestrian rows' counts before the device profile sets them.
struct CharacterModelCounts {
    int32_t preloadCount, keepCount;
};
constexpr CharacterModelCounts kCharacterModelDefaults[2] = {{12, 0}, {8, 0}};
// Rows 0 and 1 are the pedestrians, whose counts the device profile overrides; row 2 the player;
// rows 3 to 15 the story characters.
CharacterModelEntry* GetCharacterModelTable();

// What the process's exit handler does: frees every row's name records and lock, from the last
// row to the first. Instances and files hold engine objects and go with the game data
// (ReleaseCharacterModels), while the engine is there; a row still holding any at exit is left
// as it is, with a log line. Answers the number of such rows.
int ReleaseCharacterModelTableAtExit();

// Where "_lod" starts in a node name, letter case ignored ("_LOD1", "_Lod0"); null when it does
// not occur. The character models' levels and the level objects' LOD groups are named so.
const char* FindLodSuffix(const char* name);
// The model records of a file's node names: a name with "char_" and without "_lod" starts a
// record; a name with "char_" and "_lod" and a digit 0 to 5 (letter case ignored) fills that
// level of the record whose base name is the part before "_lod"; other names are ignored.
std::vector<CharacterModelNames> CollectCharacterModelNames(const std::vector<std::string>& nodeNames);
// Every node name of the file's first visual scene, depth first.
std::vector<std::string> SceneNodeNames(const quarra::CColladaDatabase& file);
