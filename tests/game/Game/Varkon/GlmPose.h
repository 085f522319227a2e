#pragma once
// The generated library's keys evaluated with GLM, apart from the engine: a clip's pose at a
// time, the upper-body mask and the cross-fade from a frozen pose, as the animator's tree should
// make them; and the bones' world matrices of a pose, as the scene should compose them.
#include "CharacterLibrary.h"

#include "Game/Varkon/AnimatorTree.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace glmpose {

struct Pose {
    std::vector<glm::vec3> positions;
    std::vector<glm::quat> rotations;
};

// The library's keys as the engine's key rules read them: the key at or before the time,
// interpolated unless the whole millisecond is the key's own, the clip's last key at its end.
class Reference {
public:
    explicit Reference(const animlib::Library& l) : library_(l) {
        for (const char* b : AnimatorTree::kUpperBodyBones) upper_.insert(b);
    }
    Pose clip(int32_t clipIndex, float time) const {
        const animlib::Clip& c = library_.Clips[size_t(clipIndex)];
        size_t first = 0;
        for (int32_t i = 0; i < clipIndex; ++i) first += size_t(library_.Clips[size_t(i)].Keys);
        const int32_t local = std::min(int32_t(time) - c.Start, c.End - c.Start);
        const size_t k = first + size_t(std::min(local / animlib::kKeyStepMs, c.Keys - 1));
        const bool between = k + 1 < first + size_t(c.Keys) && uint32_t(time) != uint32_t(library_.Times[k]);
        const float f = between ? (time - float(library_.Times[k])) / float(animlib::kKeyStepMs) : 0.0f;
        Pose p;
        for (size_t b = 0; b < library_.Bones.size(); ++b) {
            const auto& pk = library_.Positions[b];
            const auto& rk = library_.Rotations[b];
            const glm::vec3 p0(pk[k][0], pk[k][1], pk[k][2]);
            const glm::quat q0(rk[k][3], rk[k][0], rk[k][1], rk[k][2]);
            if (!between) {
                p.positions.push_back(p0);
                p.rotations.push_back(q0);
                continue;
            }
            const glm::vec3 p1(pk[k + 1][0], pk[k + 1][1], pk[k + 1][2]);
            const glm::quat q1(rk[k + 1][3], rk[k + 1][0], rk[k + 1][1], rk[k + 1][2]);
            p.positions.push_back(glm::mix(p0, p1, f));
            p.rotations.push_back(glm::slerp(q0, q1, f));
        }
        return p;
    }
    // The masked node: the ten upper-body bones from the upper group, the rest from the lower.
    Pose masked(const Pose& upper, const Pose& lower) const {
        Pose p = lower;
        for (size_t b = 0; b < library_.Bones.size(); ++b)
            if (upper_.count(library_.Bones[b].Id)) {
                p.positions[b] = upper.positions[b];
                p.rotations[b] = upper.rotations[b];
            }
        return p;
    }
    // The bones' world matrices: each bone's key position and rotation under its parent's, the
    // root under `node`.
    std::vector<glm::mat4> world(const Pose& pose, const glm::mat4& node) const {
        std::vector<glm::mat4> out(library_.Bones.size());
        for (size_t b = 0; b < library_.Bones.size(); ++b) {
            const int32_t parent = library_.Bones[b].Parent;
            const glm::mat4 local = glm::translate(glm::mat4(1.0f), pose.positions[b]) * glm::mat4_cast(pose.rotations[b]);
            out[b] = (parent < 0 ? node : out[size_t(parent)]) * local;
        }
        return out;
    }
    // The root: the tree's pose, then d of the frozen pose.
    static Pose fade(const Pose& tree, const Pose& frozen, float d) {
        if (d == 0.0f) return tree;
        Pose p = tree;
        for (size_t b = 0; b < tree.positions.size(); ++b) {
            p.positions[b] = (1.0f - d) * tree.positions[b] + d * frozen.positions[b];
            p.rotations[b] = glm::slerp(tree.rotations[b], frozen.rotations[b], d);
        }
        return p;
    }

private:
    const animlib::Library& library_;
    std::set<std::string> upper_;
};

} // namespace glmpose
