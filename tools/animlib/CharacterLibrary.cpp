/*
 * Generates the characters' animation libraries and model files from one biped bone list.
 * makeCharacterLibrary samples a clip table over the bones into long per-bone key lists, and
 * addLibrary cuts those lists back into one block per clip. writeModelFile turns the same bones
 * into a node tree and skins flat quads to them. The part groups and the weapon look-up name bones
 * by literal ids, so renaming a bone means changing those too. Writing keeps one order: fill the
 * builder, finish it, then build the file from its writer. The variation is hashed from small
 * integers, so a kind gives the same keys on every run.
 */
#include "CharacterLibrary.h"

#include "DefaultEffectLibrary.h"

#include <cmath>
#include <cstring>

namespace animlib {

using namespace scenefile;

namespace {

// Appends a bone and resolves its parent's name to an index among the bones already there, so a
// parent has to be added before its children. A name that is not found, such as the root's empty
// one, leaves the parent at -1.
void add(std::vector<Bone>& bones, const std::string& id, const std::string& parent, std::array<float, 3> rest) {
    int32_t p = -1;
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].Id == parent) p = int32_t(i);
    bones.push_back(Bone{id, p, rest});
}

// Eight bones of the trunk and 31 for each side make the 70. Each rest offset is from the parent
// bone, so heights add up down a chain: the foot rests at 95 + 0 - 4 - 42 - 40 = 9 and the toe 8
// lower, at 1.
std::vector<Bone> makeBones() {
    std::vector<Bone> b;
    add(b, "Bip01-node", "", {0, 0, 95});
    add(b, "Bip01_Pelvis-node", "Bip01-node", {0, 0, 0});
    add(b, "Bip01_Spine-node", "Bip01_Pelvis-node", {0, 0, 10});
    add(b, "Bip01_Spine1-node", "Bip01_Spine-node", {0, 0, 12});
    add(b, "Bip01_Spine2-node", "Bip01_Spine1-node", {0, 0, 12});
    add(b, "Bip01_Neck-node", "Bip01_Spine2-node", {0, 0, 20});
    add(b, "Bip01_Head-node", "Bip01_Neck-node", {0, 0, 8});
    add(b, "Bip01_HeadNub-node", "Bip01_Head-node", {0, 0, 18});
    for (const char* side : {"L", "R"}) {
        // The left side lies on negative x. Multiplying only the x offsets by s mirrors the limbs:
        // the left clavicle rests at -4 from the neck, the right one at 4.
        const float s = side[0] == 'L' ? -1.0f : 1.0f;
        const std::string p = std::string("Bip01_") + side + "_";
        add(b, p + "Clavicle-node", "Bip01_Neck-node", {s * 4, 0, -2});
        add(b, p + "UpperArm-node", p + "Clavicle-node", {s * 14, 0, 0});
        add(b, p + "UpperArmTwist-node", p + "UpperArm-node", {s * 12, 0, 0});
        add(b, p + "Forearm-node", p + "UpperArm-node", {s * 26, 0, 0});
        add(b, p + "ForeTwist-node", p + "Forearm-node", {s * 12, 0, 0});
        add(b, p + "Hand-node", p + "Forearm-node", {s * 24, 0, 0});
        // The joint's digit follows the finger's directly: finger 0 of the left hand gives
        // "Bip01_L_Finger0-node", then "Bip01_L_Finger01-node", "Bip01_L_Finger02-node" and
        // "Bip01_L_Finger0Nub-node". The y offsets run from -3 to 3 in steps of 1.5, which centres
        // finger 2 on the hand.
        for (int f = 0; f < 5; ++f) {
            const std::string finger = p + "Finger" + std::to_string(f);
            add(b, finger + "-node", p + "Hand-node", {s * 6, float(f - 2) * 1.5f, 0});
            add(b, finger + "1-node", finger + "-node", {s * 3, 0, 0});
            add(b, finger + "2-node", finger + "1-node", {s * 2.5f, 0, 0});
            add(b, finger + "Nub-node", finger + "2-node", {s * 2, 0, 0});
        }
        add(b, p + "Thigh-node", "Bip01_Pelvis-node", {s * 9, 0, -4});
        add(b, p + "Calf-node", p + "Thigh-node", {0, 0, -42});
        add(b, p + "Foot-node", p + "Calf-node", {0, 0, -40});
        add(b, p + "Toe0-node", p + "Foot-node", {0, -12, -8});
        add(b, p + "Toe0Nub-node", p + "Toe0-node", {0, -6, 0});
    }
    return b;
}

// Small deterministic numbers in [-1, 1) from a few integers.
float noise(uint32_t a, uint32_t b, uint32_t c) {
    // Unsigned arithmetic wraps, so the mixing is well defined for all inputs. The sums added to b
    // and c keep those terms from vanishing when the argument is 0.
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    // The top 24 bits fit a float exactly. Divided by 2^23 they lie in [0, 2), and taking 1 away
    // gives the range with 1 itself left out.
    return float(h >> 8) / float(1u << 23) - 1.0f;
}

struct ClipPlan {
    const char* Name;
    int32_t Keys;
    std::array<float, 3> Velocity;
};

// Root velocities of the aiming clips point the clip's way (x to the right, y forward in the
// clip's terms; the model faces its negative y axis, so forward is -y).
constexpr float kAim = 0.12f;
// Scaled by the square root of one half, about 0.085 on each axis, so that a diagonal clip covers
// the same 0.12 units per millisecond as a straight one.
constexpr float kDiagonal = kAim * 0.70710678f;

// The rows stand in the order of ClipIndex, which is how a clip is found: row 5 is kAimBase - 1
// and row 13 is kAimBase + 7. A missing row would still compile and leave a null name and no keys,
// so the table and kClipCount have to change together.
const ClipPlan kPlan[kClipCount] = {
    {"idle", 16, {0, 0, 0}},
    {"walk", 21, {0, -0.15f, 0}},
    {"run", 16, {0, -0.4f, 0}},
    {"reload", 21, {0, 0, 0}},
    {"shoot", 11, {0, 0, 0}},
    {"aim_backward", 16, {0, kAim, 0}},
    {"aim", 16, {0, 0, 0}},
    {"aim_left", 16, {-kAim, 0, 0}},
    {"aim_back_left", 16, {-kDiagonal, kDiagonal, 0}},
    {"aim_forward_left", 16, {-kDiagonal, -kDiagonal, 0}},
    {"aim_right", 16, {kAim, 0, 0}},
    {"aim_back_right", 16, {kDiagonal, kDiagonal, 0}},
    {"aim_forward_right", 16, {kDiagonal, -kDiagonal, 0}},
    {"aim_forward", 16, {0, -kAim, 0}},
    {"seated_aim", 11, {0, 0, 0}},
    {"seated_turn_right", 11, {0, 0, 0}},
    {"seated_turn_left", 11, {0, 0, 0}},
    {"jump", 21, {0.05f, -0.2f, 0.1f}},
    {"cover_slide", 16, {0.25f, -0.05f, 0}},
    {"die", 26, {0, 0, 0}},
    {"vehicle_door", 16, {0, 0, 0}},
    {"vehicle_enter", 21, {0, 0, 0}},
    {"vehicle_exit", 21, {0, 0, 0}},
};

} // namespace

// Built on the first call and shared afterwards, so the reference stays valid for the program's
// life. makeCharacterLibrary and writeModelFile take copies.
const std::vector<Bone>& bipedBones() {
    static const std::vector<Bone> bones = makeBones();
    return bones;
}

const char* characterLibraryFileName(int32_t kind) {
    switch (kind) {
    case 0: return "anim_ingame_male.bdae";
    case 1: return "anim_ingame_female.bdae";
    case 2: return "anim_alligator.bdae";
    default: return "";
    }
}

// Lays the clips end to end on one timeline and samples every bone at every key. Times,
// Positions[b] and Rotations[b] grow in step, so one key index reads all three. A kind other than
// 0 or 1 moves with the largest amplitude, 1.3.
Library makeCharacterLibrary(int32_t kind) {
    Library l;
    l.Kind = kind;
    l.Bones = bipedBones();
    const size_t boneCount = l.Bones.size();
    l.Positions.resize(boneCount);
    l.Rotations.resize(boneCount);
    // The kinds move alike, each a little differently.
    const float amplitude = kind == 0 ? 1.0f : kind == 1 ? 0.85f : 1.3f;
    int32_t cursor = 0;
    for (int32_t c = 0; c < kClipCount; ++c) {
        Clip clip;
        clip.Name = kPlan[c].Name;
        clip.Keys = kPlan[c].Keys;
        clip.RootVelocity = kPlan[c].Velocity;
        clip.Start = cursor;
        // Both ends are keys, so n keys span n - 1 steps: the 16 keys of "idle" run from 0 to 600
        // ms. The next clip starts one step later, at 640, which leaves the whole timeline evenly
        // spaced at 40 ms.
        clip.End = cursor + kKeyStepMs * (clip.Keys - 1);
        for (int32_t k = 0; k < clip.Keys; ++k) {
            const int32_t t = cursor + kKeyStepMs * k;
            l.Times.push_back(t);
            // Runs from 0 at the first key to a full turn at the last, so the positions' sway ends
            // where it began. The division needs a clip of at least two keys.
            const float cycle = 6.2831853f * float(k) / float(clip.Keys - 1);
            for (size_t b = 0; b < boneCount; ++b) {
                const Bone& bone = l.Bones[b];
                // Bone indexes stay below 1000, so two kinds never share a seed: bone 5 is 5 for
                // kind 0 and 1005 for kind 1.
                const uint32_t seed = uint32_t(kind) * 1000u + uint32_t(b);
                std::array<float, 3> p = bone.Rest;
                const float phase = 3.0f * noise(seed, uint32_t(c), 1);
                const float sway = std::sin(cycle + phase) * amplitude;
                // Only bone 0 travels, and only in clips with a velocity. In "walk" it goes 800 ms
                // x -0.15 = -120 units along y by the last key. The root of a clip without one
                // sways like the other bones.
                if (b == 0 && (clip.RootVelocity[0] != 0 || clip.RootVelocity[1] != 0 || clip.RootVelocity[2] != 0)) {
                    // Exactly linear: the root's delta over any span is velocity x time.
                    for (int i = 0; i < 3; ++i) p[size_t(i)] += clip.RootVelocity[size_t(i)] * float(kKeyStepMs * k);
                } else {
                    // Sway and noise are bounded, so an axis strays from the rest offset by no
                    // more than 1.5 times the amplitude, 1.95 units for the widest kind.
                    for (uint32_t i = 0; i < 3; ++i) p[i] += 1.5f * sway * noise(seed, uint32_t(c), 2 + i);
                }
                l.Positions[b].push_back(p);
                // The axis hashes the bone and kind but not the clip, so a bone turns about the
                // same axis in every clip. Adding 1.5 keeps z at 0.5 or more, so the length
                // divided by below cannot be zero.
                float axis[3] = {noise(seed, 7, 1), noise(seed, 7, 2), noise(seed, 7, 3) + 1.5f};
                const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
                // The swing's size depends on the clip and stays within 0.75 radians times the
                // amplitude.
                const float angle = (0.25f + 0.5f * std::fabs(noise(seed, uint32_t(c), 9))) * std::sin(cycle * 0.5f + phase) *
                                    amplitude;
                // Dividing by the length here normalises the axis within the half-angle formula,
                // which makes the stored x, y, z, w a unit quaternion.
                const float s = std::sin(0.5f * angle) / length;
                l.Rotations[b].push_back({axis[0] * s, axis[1] * s, axis[2] * s, std::cos(0.5f * angle)});
            }
        }
        l.Clips.push_back(clip);
        // A key's gap between clips keeps each clip's keys to itself.
        cursor = clip.End + kKeyStepMs;
    }
    return l;
}

namespace {

// Fills a 32-byte sampler record that names its arrays by index in the key data table, so the same
// sampler serves every clip's block. The root's position track gives sampler(1, 3): array 1, three
// floats a key, stride 12. Bytes not written here stay zero.
std::array<uint8_t, 32> sampler(uint32_t valueArray, uint32_t numbers) {
    std::array<uint8_t, 32> s{};
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(s.data() + at, &v, 4); };
    put(0, 1);       // linear (rotations spherical)
    put(4, 4);       // key times in whole milliseconds
    put(12, 0);      // array 0: the shared key times
    put(16, 6);      // float values
    put(20, numbers);
    put(24, valueArray);
    const uint16_t offset = 0, stride = uint16_t(4 * numbers);
    std::memcpy(s.data() + 28, &offset, 2);
    std::memcpy(s.data() + 30, &stride, 2);
    return s;
}

// A key data table in a new on-demand record's data: the kind word, a size and a slot per
// array, then the arrays.
RegionId keyData(CSceneFileWriter& w, const std::vector<std::vector<uint8_t>>& arrays) {
    // With 70 bones there are 141 arrays, so the table takes 4 + 8 x 141 = 1132 bytes. Slot j has
    // its size at 4 + 8j and its pointer at 8 + 8j. Table and arrays share one stream, which makes
    // the clip's keys a single block.
    const RegionId stream = w.addStream();
    const SPlace table = w.addRecord(stream, 4 + 8 * uint32_t(arrays.size()));
    w.setU32(table, 2); // key times shared by every track
    for (size_t j = 0; j < arrays.size(); ++j) {
        const SPlace a = w.addBytes(stream, arrays[j].data(), uint32_t(arrays[j].size()));
        w.setU32(table + 4 + 8 * uint32_t(j), uint32_t(arrays[j].size()));
        w.setPointer(table + 8 + 8 * uint32_t(j), a);
    }
    return stream;
}

// Adds the raw bytes of N floats to the end of a byte array: 12 for a position, 16 for a rotation.
// This is the packing that the sampler's stride expects.
template <size_t N>
void append(std::vector<uint8_t>& out, const std::array<float, N>& v) {
    const size_t at = out.size();
    out.resize(at + 4 * N);
    std::memcpy(out.data() + at, v.data(), 4 * N);
}

// Builds the node of a bone and, by recursion, everything below it, scanning the whole list for
// children at each level. It ends because a parent always stands before its children, so there are
// no cycles. Only bones reachable from the starting one appear.
SNodeDesc nodeTree(const Library& l, size_t bone) {
    SNodeDesc n;
    n.Id = n.Name = l.Bones[bone].Id;
    n.Position = l.Bones[bone].Rest;
    for (size_t c = 0; c < l.Bones.size(); ++c)
        if (l.Bones[c].Parent == int32_t(bone)) n.Children.push_back(nodeTree(l, c));
    return n;
}

} // namespace

// Needs at least one bone, and key lists in the order of the clips, since clips are cut out by
// counting keys and not by looking up times. The default range spans the whole timeline, or 0 to 0
// if there are no keys.
void addLibrary(CSceneFileWriter& w, CColladaFileBuilder& b, const Library& l) {
    b.setDefaultRange(SRangeDesc{"all", 0, l.Times.empty() ? 0 : l.Times.back()});
    b.setSharedKeyTimes(1);
    uint32_t key = 0;
    for (const Clip& clip : l.Clips) {
        const uint32_t first = key, last = key + uint32_t(clip.Keys) - 1;
        // Array 0 holds the key times, then each bone has its positions at 1 + 2b and its
        // rotations at 2 + 2b. The samplers below rely on these indexes. A clip of 16 keys gives
        // 64 bytes of times, and 192 and 256 bytes for a bone.
        std::vector<std::vector<uint8_t>> arrays(1 + 2 * l.Bones.size());
        for (uint32_t k = first; k <= last; ++k) {
            const int32_t t = l.Times[k];
            const size_t at = arrays[0].size();
            arrays[0].resize(at + 4);
            std::memcpy(arrays[0].data() + at, &t, 4);
            for (size_t bone = 0; bone < l.Bones.size(); ++bone) {
                append(arrays[1 + 2 * bone], l.Positions[bone][k]);
                append(arrays[2 + 2 * bone], l.Rotations[bone][k]);
            }
        }
        b.addOnDemand(keyData(w, arrays), clip.Start, clip.End);
        b.addClip(SRangeDesc{clip.Name, clip.Start, clip.End});
        key = last + 1;
    }
    // Tracks are added position first, then rotation, for each bone in turn, which fixes the order
    // the header promises. The rotation of bone 3 is track 7 and reads array 1 + 6 + 1 = 8.
    for (size_t bone = 0; bone < l.Bones.size(); ++bone) {
        for (int rotation = 0; rotation < 2; ++rotation) {
            SAnimationDesc desc;
            desc.Name = l.Bones[bone].Id + (rotation ? "-rotation" : "-position");
            desc.Samplers = {sampler(uint32_t(1 + 2 * bone + size_t(rotation)), rotation ? 4 : 3)};
            desc.Channels = {{l.Bones[bone].Id, rotation ? 5 : 1, "", 0}};
            const SPlace info = w.addRecord(kResident, 12);
            w.setU32(info, 0);
            w.setU32(info + 4, 1);
            const float stored[5] = {0, 0, 0, 1, 1};
            w.setPointer(info + 8, w.addBytes(kResident, stored, 20));
            desc.TargetInfo = info;
            b.addAnimation(desc);
        }
    }
    b.addVisualScene("skeleton", "skeleton", {nodeTree(l, 0)});
    b.addSceneInstance(6, "#skeleton");
}

bool writeLibrary(const Library& library, SSceneFile& out, std::string* error) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    addLibrary(w, b, library);
    b.finish();
    return w.build(out, error);
}

namespace {

// A file written by `write`, saved at the path.
template <typename Write>
bool saveWritten(const std::string& path, std::string* error, Write write) {
    // The file is built in memory first, so if `write` fails nothing is saved to the path. `write`
    // reports its own failure; only a failed save sets the message here, and a null `error` drops
    // it.
    SSceneFile file;
    if (!write(file)) return false;
    if (!file.save(path)) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace

bool saveLibrary(const Library& library, const std::string& path, std::string* error) {
    return saveWritten(path, error, [&](SSceneFile& file) { return writeLibrary(library, file, error); });
}

namespace {

// A quad of four vertices around a height, skinned whole to one bone, seen from both sides (a
// camera behind a character sees its back).
SMeshDataDesc partQuad(float height, float half) {
    // The quad stands in the x-z plane at y = 0. Height 8 and half 12 give x from -12 to 12 and z
    // from -4 to 20. The box repeats these extents and has to follow the corners.
    SMeshDataDesc d;
    d.Interleaved = true;
    d.VertexCount = 4;
    SVertexArrayDesc position;
    position.Stride = 12;
    d.Arrays = {position};
    const float corners[4][3] = {{-half, 0, height - half}, {half, 0, height - half}, {half, 0, height + half}, {-half, 0, height + half}};
    d.VertexData.resize(sizeof(corners));
    std::memcpy(d.VertexData.data(), corners, sizeof(corners));
    d.Box = {-half, 0, height - half, half, 0, height + half};
    SPrimitiveGroupDesc g;
    g.LastVertex = 3;
    g.IndexCount = 12;
    // The first two triangles cover the quad and the last two repeat them with the winding
    // reversed, hence 12 indices for four vertices.
    g.Indices = indices16({0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2});
    d.Groups.push_back(g);
    return d;
}

// The four zeros are one entry per vertex of partQuad, all for the single bone listed, so their
// number has to follow its VertexCount.
SSkinDataDesc partSkin(const std::string& geometry, const std::string& bone) {
    return rigidSkin("#" + geometry, {bone}, std::vector<uint8_t>(4, 0));
}

// Skins find their joints by scope id.
void scopeBones(SNodeDesc& node) {
    node.ScopeId = node.Id;
    for (SNodeDesc& child : node.Children) scopeBones(child);
}

} // namespace

const std::vector<ModelPartGroup>& modelPartGroups() {
    static const std::vector<ModelPartGroup> groups = {
        // Heights in the bone's own frame (the parts are skinned to it): the head round the
        // head, the torso round the chest, the legs below the pelvis down to the feet; sizes of
        // a person, not specks.
        {"head", {"#head_bare", "#head_cap"}, "Bip01_Head-node", 8, 12},
        {"torso", {"#torso_shirt", "#torso_jacket", "#torso_vest"}, "Bip01_Spine1-node", 0, 22},
        {"legs", {"#legs_jeans", "#legs_shorts"}, "Bip01_Pelvis-node", -45, 42},
    };
    return groups;
}

// Writes the skeleton, the material, the parts and then the model nodes into one file. Each group
// needs at least one part, because the first is taken as default. Part names become geometry and
// controller ids, so they have to differ across groups as well. With no model nodes the file still
// holds the skeleton and the shadow node.
bool writeModelFile(const std::vector<std::string>& modelNodes, SSceneFile& out, std::string* error,
                    const std::vector<ModelPartGroup>& groups) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    const std::vector<Bone>& bones = bipedBones();
    Library skeleton;
    skeleton.Bones = bones;
    std::vector<SNodeDesc> nodes = {nodeTree(skeleton, 0)};
    // Runs before the weapon nodes are hung in, so only the bones get scope ids.
    scopeBones(nodes[0]);
    // The weapon nodes hang under the hands, wherever those are in the tree.
    struct Weapon {
        const char* hand;
        const char* node;
    };
    for (const Weapon& weapon : {Weapon{"Bip01_L_Hand-node", "l_h_weapon-node"}, Weapon{"Bip01_R_Hand-node", "r_h_weapon-node"}}) {
        // A depth-first walk over pointers into the tree. When the hand is found its own children
        // are not on the stack yet, so growing its list leaves the stacked pointers valid. If no
        // node has the hand's id, no weapon node is added.
        std::vector<SNodeDesc*> open = {&nodes[0]};
        while (!open.empty()) {
            SNodeDesc* n = open.back();
            open.pop_back();
            if (n->Id == weapon.hand) {
                SNodeDesc child;
                child.Id = child.Name = weapon.node;
                n->Children.push_back(child);
                break;
            }
            for (SNodeDesc& c : n->Children) open.push_back(&c);
        }
    }
    SNodeDesc shadow;
    shadow.Id = shadow.Name = "shadow-node";
    nodes.push_back(shadow);

    // Every part draws in the one character material, white, so that a model's parts share one
    // buffer. The effect culls back faces; each part's quad has both windings.
    b.addEffect(opaqueUnlitEffect(kCharacterEffect, "#define MATERIAL_COLOR\n"));
    SMaterialDesc material;
    material.Name = kCharacterMaterial;
    // Index 0 is the effect added just above; an effect added before it would shift the index.
    material.EffectIndex = 0;
    const uint32_t materialIndex = b.addMaterial(material);

    // One modular mesh shared by every model node: each group's parts are quads skinned to a
    // bone of the group, so a part choice shows in the mesh's buffers.
    SModularDesc modular;
    for (const ModelPartGroup& group : groups) {
        SModularCategoryDesc category;
        category.Name = group.Name;
        category.DefaultPart = group.Parts[0];
        float half = group.Half;
        for (const std::string& part : group.Parts) {
            // Drops the '#': "#head_cap" gives the controller "head_cap" and the geometry
            // "head_cap_mesh", which the skin refers to as "#head_cap_mesh".
            const std::string id = part.substr(1);
            b.addGeometry(SGeometryDesc{id + "_mesh", 0, b.writeMeshData(kResident, partQuad(group.Height, half))});
            b.addController(SControllerDesc{0, id, b.writeSkinData(kResident, partSkin(id + "_mesh", group.Bone))});
            // A controller instance: +4 its reference, +12 and +16 its one material binding (of
            // 68 bytes, the material's index at +8), +20 the rendering layer.
            const SPlace instance = w.addRecord(kResident, 24);
            w.setPointer(instance + 4, b.text(part));
            const SPlace binding = w.addRecord(kResident, 68);
            w.setU32(binding + 8, materialIndex);
            w.setU32(instance + 12, 1);
            w.setPointer(instance + 16, binding);
            w.setI32(instance + 20, 3);
            category.Parts.push_back(instance);
            // Widens the next part, so the torso's three quads have halves of 22, 23 and 24 and
            // can be told apart by their extents.
            half += 1;
        }
        modular.Categories.push_back(category);
    }
    // Written once, after all categories are complete. The nodes below differ only in name and in
    // their instance, such as "#char_cop_body", and all point to this record.
    const SPlace modularRecord = b.writeModular(modular);
    for (const std::string& name : modelNodes) {
        SNodeDesc model;
        model.Id = model.Name = name;
        model.Instances.push_back(SInstanceDesc{13, b.modularInstance(modularRecord, "#" + name + "_body", 3)});
        nodes.push_back(model);
    }
    b.addVisualScene("models", "models", nodes);
    b.addSceneInstance(6, "#models");
    b.finish();
    return w.build(out, error);
}

const std::vector<ModelFile>& defaultModelFiles() {
    static const std::vector<ModelFile> files = [] {
        std::vector<ModelFile> f = {
            {"char_pedestrians_male.bdae",
             {"char_ped_m01", "char_ped_m01_lod0", "char_ped_m01_LOD1", "char_ped_m01_lod2", "char_ped_m02",
              "char_ped_m02_Lod0", "char_ped_m02_lod1", "char_cop", "char_cop_lod0", "char_cop_lod1"}},
            {"char_pedestrians_female.bdae",
             {"char_ped_f01", "char_ped_f01_lod0", "char_ped_f01_lod1", "char_ped_f02", "char_ped_f02_LOD0"}},
            {"char_maincharacter.bdae", {"char_maincharacter", "char_maincharacter_lod0", "char_maincharacter_Lod1"}},
        };
        // The story characters' files, under the names the model table gives them until the
        // story names its characters.
        for (int i = 1; i <= 13; ++i) {
            // Pads to two digits: 7 gives "char_ingame_story07.bdae" with the nodes
            // "char_story07", "char_story07_lod0" and "char_story07_LOD1".
            const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
            const std::string base = std::string("char_story") + number;
            f.push_back({std::string("char_ingame_story") + number + ".bdae", {base, base + "_lod0", base + "_LOD1"}});
        }
        return f;
    }();
    return files;
}

bool saveModelFile(const std::vector<std::string>& modelNodes, const std::string& path, std::string* error,
                   const std::vector<ModelPartGroup>& groups) {
    return saveWritten(path, error, [&](SSceneFile& file) { return writeModelFile(modelNodes, file, error, groups); });
}

} // namespace animlib
