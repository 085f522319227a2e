#pragma once
// Animation libraries for the animator tests, written by the writer of tools/scenefile: tracks of
// float or quantised keys at key times of any stored format, held in streamed blocks that overlap
// by one key (or in one block), with one key time array for every track when the library shares
// its key times; clips, events and a visual scene for the stored values. Scenes to play them on
// are a root with plain nodes of the tracks' targets.
#include "AnimationLibraryTestKit.h"

#include "quarra/collada/CColladaAnimationTreeCookie.h"
#include "quarra/collada/IColladaSceneNodeAnimator.h"

#include <cmath>
#include <string>
#include <vector>

namespace animkit {

using namespace quarra;
using namespace scenefile;

struct ClipTrack {
    std::string Target;
    int32_t Type = 1;           // 1 position, 5 rotation quaternion, 10 scale, ...
    uint32_t Numbers = 3;       // numbers per key
    uint32_t Quantization = 2;  // 0 signed bytes, 1 signed 16-bit, 2 floats (no record)
    std::vector<float> Scale, Offset;      // per number, for quantised keys
    std::vector<std::vector<float>> Keys;  // per key: floats, or the stored integers
    uint32_t Interpolation = 1;
    // Key times of the track's own instead of the library's (one block only; Keys then hold
    // one entry per own time).
    std::vector<int32_t> OwnTimes;
};

struct ClipLibrary {
    uint32_t TimeFormat = 4;      // 1 8-bit frames, 3 16-bit frames, 4 milliseconds
    std::vector<int32_t> Times;   // stored key times
    bool Shared = false;          // one key time array, blocks of kind 2, the root's shared flag
    // Key index ranges of the blocks; empty: one block of every key.
    std::vector<std::pair<uint32_t, uint32_t>> Blocks;
    SRangeDesc Range{"all", 0, 0}; // end 0: the last key's time
    std::vector<SRangeDesc> Clips;
    std::vector<ClipTrack> Tracks;
    std::vector<SNodeDesc> Nodes;
    bool WithEvents = false;
    SEventsDesc Events;
    // The library's key time array stored with a size of 0 (its bytes stay where they are).
    bool EmptyTimes = false;
};

// A stored key time in whole milliseconds.
inline int32_t keyMs(const ClipLibrary& d, uint32_t key) {
    return d.TimeFormat == 4 ? d.Times[key] : int32_t(float(d.Times[key]) * kAnimationFrameMs);
}

inline std::vector<uint8_t> timeBytes(uint32_t format, const std::vector<int32_t>& times, uint32_t first,
                                      uint32_t last) {
    std::vector<uint8_t> out;
    for (uint32_t k = first; k <= last; ++k) {
        const int32_t t = times[k];
        if (format == 1) out.push_back(uint8_t(t));
        if (format == 3) out.insert(out.end(), {uint8_t(t), uint8_t(t >> 8)});
        if (format == 4) {
            const auto b = tracktest::bytesOf(std::vector<int32_t>{t});
            out.insert(out.end(), b.begin(), b.end());
        }
    }
    return out;
}

inline std::vector<uint8_t> timeBytes(const ClipLibrary& d, uint32_t first, uint32_t last) {
    return timeBytes(d.TimeFormat, d.Times, first, last);
}

inline uint32_t numberBytes(const ClipTrack& t) { return t.Quantization == 0 ? 1 : t.Quantization == 1 ? 2 : 4; }

inline std::vector<uint8_t> valueBytes(const ClipTrack& t, uint32_t first, uint32_t last) {
    std::vector<uint8_t> out;
    for (uint32_t k = first; k <= last; ++k)
        for (float v : t.Keys[k]) {
            if (t.Quantization == 0) out.push_back(uint8_t(int8_t(v)));
            if (t.Quantization == 1) {
                const int16_t s = int16_t(v);
                out.insert(out.end(), {uint8_t(s), uint8_t(uint16_t(s) >> 8)});
            }
            if (t.Quantization == 2) {
                const auto b = tracktest::bytesOf(std::vector<float>{v});
                out.insert(out.end(), b.begin(), b.end());
            }
        }
    return out;
}

inline SSceneFile writeClipLibrary(const ClipLibrary& d) {
    return coltest::writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        const uint32_t keys = uint32_t(d.Times.size());
        SRangeDesc range = d.Range;
        if (range.End == 0 && keys) range.End = keyMs(d, keys - 1);
        b.setDefaultRange(range);
        b.setSharedKeyTimes(d.Shared ? 1 : 0);
        std::vector<std::pair<uint32_t, uint32_t>> blocks = d.Blocks;
        if (blocks.empty() && keys) blocks.push_back({0, keys - 1});
        // Array 0 the key times, then the tracks' own key times, then each track's values (the
        // last track's last: a read past them leaves the data).
        std::vector<uint32_t> timeArray(d.Tracks.size(), 0), valueArray(d.Tracks.size());
        uint32_t next = 1;
        for (size_t i = 0; i < d.Tracks.size(); ++i)
            if (!d.Tracks[i].OwnTimes.empty()) timeArray[i] = next++;
        for (size_t i = 0; i < d.Tracks.size(); ++i) valueArray[i] = next++;
        for (const auto& [first, last] : blocks) {
            std::vector<std::vector<uint8_t>> arrays{timeBytes(d, first, last)};
            for (const ClipTrack& t : d.Tracks)
                if (!t.OwnTimes.empty())
                    arrays.push_back(timeBytes(d.TimeFormat, t.OwnTimes, 0, uint32_t(t.OwnTimes.size() - 1)));
            for (const ClipTrack& t : d.Tracks)
                arrays.push_back(t.OwnTimes.empty() ? valueBytes(t, first, last)
                                                    : valueBytes(t, 0, uint32_t(t.Keys.size() - 1)));
            b.addOnDemand(tracktest::writeKeyData(w, d.Shared ? 2 : 1, arrays, d.EmptyTimes ? 0 : UINT32_MAX),
                          keyMs(d, first), keyMs(d, last));
        }
        for (size_t i = 0; i < d.Tracks.size(); ++i) {
            const ClipTrack& t = d.Tracks[i];
            SAnimationDesc desc;
            desc.Name = "anim" + std::to_string(i);
            desc.Samplers = {tracktest::samplerBytes(t.Interpolation, d.TimeFormat, timeArray[i], valueArray[i], 6,
                                                     t.Numbers, 0, uint16_t(t.Numbers * numberBytes(t)))};
            desc.Channels = {{t.Target, t.Type, "", 0}};
            const SPlace info = w.addRecord(kResident, 12);
            w.setU32(info, 0);
            w.setU32(info + 4, 1);
            const float stored[5] = {0, 0, 0, 1, 1};
            w.setPointer(info + 8, w.addBytes(kResident, stored, 20));
            desc.TargetInfo = info;
            if (t.Quantization != 2) {
                const SPlace q = w.addRecord(kResident, 12);
                w.setU32(q, t.Quantization);
                w.setPointer(q + 4, w.addBytes(kResident, t.Scale.data(), uint32_t(4 * t.Scale.size())));
                w.setPointer(q + 8, w.addBytes(kResident, t.Offset.data(), uint32_t(4 * t.Offset.size())));
                desc.Quantization = q;
            }
            b.addAnimation(desc);
        }
        for (const SRangeDesc& clip : d.Clips) b.addClip(clip);
        if (d.WithEvents) b.setEvents(d.Events);
        if (!d.Nodes.empty()) b.addVisualScene("scene", "scene", d.Nodes);
    });
}

// Nodes of the visual scene for targets, at their stored position.
inline std::vector<SNodeDesc> nodesFor(const std::vector<std::string>& ids) {
    std::vector<SNodeDesc> nodes;
    for (const std::string& id : ids) {
        SNodeDesc n;
        n.Id = n.Name = id;
        n.Position = {1, 2, 3};
        nodes.push_back(n);
    }
    return nodes;
}

// A scene file root (materials and registries, no file) with one child per UID.
struct Scene {
    RefPtr<CRootSceneNode> Root{new CRootSceneNode()};
    std::vector<RefPtr<coltest::TestNode>> Nodes;

    explicit Scene(const std::vector<std::string>& uids = {}) {
        for (const std::string& uid : uids) add(uid);
    }
    coltest::TestNode* add(const std::string& uid, ISceneNode* parent = nullptr) {
        RefPtr<coltest::TestNode> n(new coltest::TestNode(makeSceneNodeType('d', 'a', 'e', 'n'), uid.c_str()));
        (parent ? parent : Root.get())->addChild(n.get());
        Nodes.push_back(n);
        return n.get();
    }
    coltest::TestNode* node(size_t i) const { return Nodes[i].get(); }
    ~Scene() {
        if (Root) Root->removeAll();
    }
};

inline std::array<float, 3> position(const ISceneNode* n) {
    const vector3d& p = n->getPosition();
    return {p.X, p.Y, p.Z};
}

} // namespace animkit
