#pragma once
// The characters' animation libraries as the generator makes them: a biped of 70 bones
// ("Bip01-node" at the root, the spine, neck and head, both arms with their fingers, both legs)
// whose every bone has a position and a rotation track, keyed every 40 ms over a clip table.
// The clips come in the layouts the blend tree reads: the eight directions of aiming at
// c - 1 .. c + 7, the seated turn at c, c + 1, c + 2, looping and one-shot clips, and clips
// whose root bone moves at a constant velocity (so root motion has exact deltas).
//
// The description keeps every key it writes, so a test or a benchmark can evaluate the same
// keys on its own.
#include "ColladaFileBuilder.h"
#include "SceneFileWriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace animlib {

constexpr int32_t kKeyStepMs = 40;

struct Bone {
    std::string Id;
    int32_t Parent = -1;
    std::array<float, 3> Rest{0, 0, 0};
};

// The 70 bones, parents before children.
const std::vector<Bone>& bipedBones();

struct Clip {
    std::string Name;
    int32_t Keys = 2;
    // World units per millisecond of the root bone (zero: the root sways in place).
    std::array<float, 3> RootVelocity{0, 0, 0};
    // Start and end in milliseconds, filled when the library is made.
    int32_t Start = 0, End = 0;
};

// Clip indexes of the generated layout (the same in the three libraries).
enum ClipIndex : int32_t {
    kIdle = 0,
    kWalk = 1,      // loops; root forward
    kRun = 2,       // loops; root forward, faster
    kReload = 3,    // upper body, once
    kShoot = 4,     // upper body, once
    kAimBase = 6,   // aiming: c - 1 backward .. c + 7 forward, roots moving that way
    kSeated = 14,   // seated aim, then turning one way (c + 1) and the other (c + 2)
    kJump = 17,     // once; root moves on x, y and z
    kCoverSlide = 18, // once; root moves on x and y
    kDie = 19,      // once
    kVehicleDoor = 20,  // once: a vehicle's door opened or closed
    kVehicleEnter = 21, // once: getting into a vehicle's seat
    kVehicleExit = 22,  // once: getting out of it
    kClipCount = 23,
};

struct Library {
    int32_t Kind = 0; // 0 male, 1 female, 2 the alligator
    std::vector<Bone> Bones;
    std::vector<Clip> Clips;
    std::vector<int32_t> Times; // every key's time, ms
    // [bone][key]
    std::vector<std::vector<std::array<float, 3>>> Positions;
    std::vector<std::vector<std::array<float, 4>>> Rotations; // x, y, z, w; unit length
};

// The generated library of a kind (0, 1 or 2); its keys differ a little from kind to kind.
Library makeCharacterLibrary(int32_t kind);
// "anim_ingame_male.bdae", "anim_ingame_female.bdae", "anim_alligator.bdae"; "" otherwise.
const char* characterLibraryFileName(int32_t kind);

// Track order of the written file: bone b's position is track 2b, its rotation 2b + 1. One
// on-demand block of keys per clip, key times shared by every track, a visual scene of the
// skeleton at its rest pose.
void addLibrary(scenefile::CSceneFileWriter& w, scenefile::CColladaFileBuilder& b, const Library& library);
bool writeLibrary(const Library& library, scenefile::SSceneFile& out, std::string* error = nullptr);
bool saveLibrary(const Library& library, const std::string& path, std::string* error = nullptr);

// The option groups of the character models' modular mesh: each option a part's reference
// text ('#' and the controller's id), the first the group's default; every part is a quad skinned
// to the group's bone, around the group's height, half as wide as `Half`, and each further part
// of the group one unit wider.
struct ModelPartGroup {
    std::string Name;
    std::vector<std::string> Parts;
    std::string Bone;
    float Height = 0;
    float Half = 4;
};
const std::vector<ModelPartGroup>& modelPartGroups();

// A character model file: the biped skeleton at its rest pose (a weapon node under each hand,
// "l_h_weapon-node" and "r_h_weapon-node"), "shadow-node", and one node per name given, beside
// the skeleton, each with a modular skinned mesh of the option groups (those above unless
// others are given): the models
// ("char_<name>") and their levels of detail. Every part is bound to the file's one material,
// kCharacterMaterial, of the effect kCharacterEffect (the data folder's unlit shaders in the
// material's colour, white).
inline constexpr const char* kCharacterEffect = "CharacterUnlit";
inline constexpr const char* kCharacterMaterial = "character";
bool writeModelFile(const std::vector<std::string>& modelNodes, scenefile::SSceneFile& out, std::string* error = nullptr,
                    const std::vector<ModelPartGroup>& groups = modelPartGroups());
// The model files of the program's data: file name and node names (models and levels of
// detail in mixed letter case), the pedestrians', the player's and the story characters'.
struct ModelFile {
    std::string Name;
    std::vector<std::string> Nodes;
};
const std::vector<ModelFile>& defaultModelFiles();
bool saveModelFile(const std::vector<std::string>& modelNodes, const std::string& path, std::string* error = nullptr,
                   const std::vector<ModelPartGroup>& groups = modelPartGroups());

} // namespace animlib
