#pragma once
// Streaming files for the tests, written by tools/stream_files.py from a JSON description, and
// a target that records what a streaming processor hands it.
#include "quarra/io/IReadFile.h"
#include "quarra/scene/IStreamingProcessor.h"

#include "TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace streamtest {

using namespace quarra;

using kztest::sourceDir;

inline std::string toolPath() { return sourceDir() + "/tools/stream_files.py"; }

// The files of one generated city part, in memory.
struct World {
    std::map<std::string, std::vector<uint8_t>> files;
    // From manifest.txt: the ids of each non-empty cell; per item its batch and V, X, E sizes.
    std::map<uint32_t, std::vector<uint32_t>> cells;
    struct Item {
        uint32_t batch, vertexBytes, indexBytes, extBytes;
    };
    std::vector<Item> items;
    std::vector<uint32_t> lodSegments;

    // A memory read file over a copy of the file's bytes (or of the given bytes), named as
    // the file.
    RefPtr<IReadFile> open(const std::string& name) const { return open(name, files.at(name)); }
    static RefPtr<IReadFile> open(const std::string& name, const std::vector<uint8_t>& bytes) {
        uint8_t* copy = new uint8_t[bytes.size() + 1];
        if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
        return createMemoryReadFile(copy, int32_t(bytes.size()), name.c_str(), true);
    }
    uint32_t workBuffer() const {
        uint32_t v;
        std::memcpy(&v, files.at("stream_info.bin").data() + 24, 4);
        return v;
    }
};

// Runs the generator on the description; an empty world (no files) when it fails.
inline World generate(const std::string& specJson) {
    World w;
    kztest::TempDir dir;
    const std::string spec = dir.file("spec.json");
    if (!kztest::writeFile(spec, specJson)) return w;
    const std::string out = dir.file("out");
    if (kztest::run(std::string(kztest::python3()) + " " + kztest::shellQuote(toolPath()) + " write " +
                    kztest::shellQuote(spec) + " " + kztest::shellQuote(out)) != 0)
        return w;
    for (const char* name : {"stream_info.bin", "batch_info.bin", "bih_struct.bin", "bih_data.bin",
                             "lod_selector.bin", "lod_table.bin", "lod_data.bin"})
        w.files[name] = kztest::readFile(out + "/" + name);
    const std::vector<uint8_t> manifest = kztest::readFile(out + "/manifest.txt");
    std::istringstream lines(std::string(manifest.begin(), manifest.end()));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "cell") {
            uint32_t cell, id;
            words >> cell;
            while (words >> id) w.cells[cell].push_back(id);
        } else if (kind == "item") {
            uint32_t id;
            World::Item item;
            words >> id >> item.batch >> item.vertexBytes >> item.indexBytes >> item.extBytes;
            w.items.push_back(item);
        } else if (kind == "lodsegment") {
            uint32_t id;
            words >> id;
            w.lodSegments.push_back(id);
        }
    }
    return w;
}

// Records the target calls of a pass: P preClean, B AddBatch, S AddSegment, R RemoveSegment,
// A AfterRemove, E AfterAdd. Segments are held like the batch mesh holds them: an add of a held
// id succeeds without change, removals of ids not held are ignored.
class RecordingTarget : public IStreamingTarget {
public:
    struct Call {
        char kind;
        uint32_t id;
        bool operator==(const Call&) const = default;
    };

    void preClean() override {
        calls.push_back({'P', 0});
        if (onPreClean) onPreClean();
    }
    int32_t AddBatch(uint32_t batchId) override {
        calls.push_back({'B', batchId});
        return 1;
    }
    int32_t AddSegment(const SStreamedSegmentRecord& record, const void* vertexData, const void* indexData,
                       int32_t noNotify, uint32_t indexGrowHint) override {
        calls.push_back({'S', record.SegmentId});
        // Every byte handed over is read, so that ASan sees a pointer past the buffer.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < record.ExtraBytes; ++i) sum += record.ExtraData[i];
        for (uint32_t i = 0; i < record.VertexBytes; ++i) sum += static_cast<const uint8_t*>(vertexData)[i];
        for (uint32_t i = 0; i < record.IndexBytes; ++i) sum += static_cast<const uint8_t*>(indexData)[i];
        checksum += sum;
        lastNoNotify = noNotify;
        lastGrowHint = indexGrowHint;
        records.push_back(record);
        const int32_t result = onAdd ? onAdd(record) : 1;
        if (result == 1) held.insert(record.SegmentId);
        return result;
    }
    int32_t RemoveSegment(uint32_t segmentId, int32_t noNotify) override {
        calls.push_back({'R', segmentId});
        lastNoNotify = noNotify;
        held.erase(segmentId);
        return 1;
    }
    void AfterRemove() override { calls.push_back({'A', 0}); }
    void AfterAdd() override { calls.push_back({'E', 0}); }
    void clear(int32_t) override { held.clear(); }

    std::vector<uint32_t> ids(char kind) const {
        std::vector<uint32_t> out;
        for (const Call& c : calls)
            if (c.kind == kind) out.push_back(c.id);
        return out;
    }
    std::string kinds() const {
        std::string s;
        for (const Call& c : calls) s += c.kind;
        return s;
    }

    std::vector<Call> calls;
    std::vector<SStreamedSegmentRecord> records;
    std::set<uint32_t> held;
    std::function<int32_t(const SStreamedSegmentRecord&)> onAdd;
    std::function<void()> onPreClean;
    uint64_t checksum = 0;
    int32_t lastNoNotify = -1;
    uint32_t lastGrowHint = 0;
};

} // namespace streamtest
