#pragma once
// Animation libraries for the animation set and streaming tests: scene files written by the
// writer of tools/scenefile with keyed animations over node, morph weight, material and float
// channels, their keys in on-demand blocks of the stream area, clips and a visual scene whose
// nodes hold the targets' stored values; opened through a scene file cache over a file system
// that counts how often each file is opened.
#include "ColladaTestKit.h"
#include "TrackHandlerTestKit.h"

#include "quarra/collada/CColladaAnimationStreamingManager.h"

#include <atomic>
#include <map>
#include <mutex>

namespace animtest {

using namespace quarra;
using namespace scenefile;

struct AnimDesc {
    AnimDesc(std::string target, int32_t type, uint32_t components, uint32_t subTarget = 0,
             std::string subTargetName = "")
        : Target(std::move(target)), Type(type), Components(components), SubTarget(subTarget),
          SubTargetName(std::move(subTargetName)) {}
    std::string Target;
    int32_t Type = 1;
    uint32_t Components = 3; // floats per key
    uint32_t SubTarget = 0;
    std::string SubTargetName;
};

struct BlockDesc {
    int32_t First = 0, Last = 0;
    // Keys short of what every animation needs: the block fails the key check.
    bool Short = false;
};

struct LibraryDesc {
    SRangeDesc Range{"all", 0, 30};
    std::vector<AnimDesc> Animations;
    std::vector<BlockDesc> Blocks{{0, 30}};
    std::vector<SRangeDesc> Clips;
    // Node ids of the visual scene (their stored position, rotation and scale are constants).
    std::vector<std::string> Nodes;
};

// Two keys per block (its first and last key), `components` floats each; `more` adds records of
// other kinds.
inline SSceneFile writeLibrary(const LibraryDesc& d,
                               const std::function<void(CSceneFileWriter&, CColladaFileBuilder&)>& more = {}) {
    return coltest::writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        if (more) more(w, b);
        b.setDefaultRange(d.Range);
        for (const BlockDesc& block : d.Blocks) {
            std::vector<std::vector<uint8_t>> arrays;
            arrays.push_back(tracktest::bytesOf(std::vector<int32_t>{block.First, block.Last}));
            for (const AnimDesc& a : d.Animations) {
                std::vector<float> values(2 * a.Components);
                for (size_t i = 0; i < values.size(); ++i) values[i] = float(block.First) + float(i);
                if (block.Short) values.resize(a.Components);
                arrays.push_back(tracktest::bytesOf(values));
            }
            b.addOnDemand(tracktest::writeKeyData(w, 1, arrays), block.First, block.Last);
        }
        for (size_t i = 0; i < d.Animations.size(); ++i) {
            const AnimDesc& a = d.Animations[i];
            SAnimationDesc desc;
            desc.Name = "anim" + std::to_string(i);
            desc.Samplers = {tracktest::samplerBytes(1, 4, 0, 1 + uint32_t(i), 6, a.Components, 0,
                                                     uint16_t(4 * a.Components))};
            desc.Channels = {{a.Target, a.Type, a.SubTargetName, a.SubTarget}};
            const SPlace info = w.addRecord(kResident, 12);
            w.setU32(info, 0);
            w.setU32(info + 4, 1);
            const float stored[5] = {0, 0, 0, 1, 1};
            w.setPointer(info + 8, w.addBytes(kResident, stored, 20));
            desc.TargetInfo = info;
            b.addAnimation(desc);
        }
        for (const SRangeDesc& clip : d.Clips) b.addClip(clip);
        if (!d.Nodes.empty()) {
            std::vector<SNodeDesc> nodes;
            for (const std::string& id : d.Nodes) {
                SNodeDesc n;
                n.Id = n.Name = id;
                n.Position = {1, 2, 3};
                nodes.push_back(n);
            }
            b.addVisualScene("scene", "scene", nodes);
        }
    });
}

// A file system that counts the opens of each file name.
class CountingFileSystem : public CKzfFileSystem {
public:
    CountingFileSystem() : CKzfFileSystem(nullptr) {}
    RefPtr<IReadFile> createAndOpenFile(const char* name) override {
        {
            std::lock_guard<std::mutex> guard(Mutex);
            ++Opens[name ? name : ""];
        }
        return CKzfFileSystem::createAndOpenFile(name);
    }
    int opens(const std::string& name) {
        std::lock_guard<std::mutex> guard(Mutex);
        return Opens[name];
    }

private:
    std::mutex Mutex;
    std::map<std::string, int> Opens;
};

// A cache over a counting file system, a streaming manager and a folder of libraries. The
// engine logger records.
struct LibraryFixture {
    kztest::ScopedEngine Engine;
    kztest::TempDir Dir;
    RefPtr<CountingFileSystem> FileSystem{new CountingFileSystem};
    RefPtr<CColladaResFileManager> Cache{new CColladaResFileManager(nullptr, FileSystem.get())};
    CColladaAnimationStreamingManager* Streaming = new CColladaAnimationStreamingManager;
    RefPtr<kztest::RecordingLogger> Log{new kztest::RecordingLogger};

    LibraryFixture() { setEngineLogger(Log.get()); }
    ~LibraryFixture() {
        delete Streaming;
        Cache = nullptr;
        SResFile::clearBankRegistry();
        setEngineLogger(nullptr);
    }
    std::string save(const std::string& name, const LibraryDesc& d,
                     const std::function<void(CSceneFileWriter&, CColladaFileBuilder&)>& more = {}) const {
        const std::string p = Dir.file(name);
        EXPECT_TRUE(writeLibrary(d, more).save(p)) << p;
        return p;
    }
    CColladaDatabase open(const std::string& name, const LibraryDesc& d) const {
        return CColladaDatabase(save(name, d).c_str());
    }
};

} // namespace animtest
