#pragma once
// Scene files for the reader's tests: written by the writer of tools/scenefile (or by the
// Python writer), loaded from memory.
#include "ColladaFileBuilder.h"
#include "SceneDescription.h"
#include "SceneFileWriter.h"
#include "TestSupport.h"

#include "quarra/collada/SColladaRoot.h"
#include "quarra/collada/SResFile.h"
#include "quarra/collada/SResOnDemand.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace sftest {

inline scenefile::SSceneFile build(const scenefile::CSceneFileWriter& w) {
    scenefile::SSceneFile file;
    std::string error;
    EXPECT_TRUE(w.build(file, &error)) << error;
    return file;
}

// Loads bytes as the file `name`; dependencies go to `loader` when given.
inline int load(quarra::SResFile& f, const std::vector<uint8_t>& bytes, const char* name = "test.bdae",
                quarra::IResDependencyLoader* loader = nullptr) {
    quarra::CResMemoryStream stream(bytes.data(), uint32_t(bytes.size()), name);
    return f.load(stream, loader);
}

// Records the dependencies asked for.
struct RecordingDependencies : quarra::IResDependencyLoader {
    std::vector<std::string> Names;
    void loadDependency(const char* path) override { Names.push_back(path ? path : ""); }
};

// A memory stream that counts the reads of a given offset, for on-demand loading.
class CountingStream final : public quarra::IResStream {
public:
    CountingStream(const std::vector<uint8_t>& bytes, std::atomic<int>* reads = nullptr)
        : Inner(bytes.data(), uint32_t(bytes.size()), "counted.bdae"), Reads(reads) {}
    uint32_t getSize() override { return Inner.getSize(); }
    uint32_t getPos() override { return Inner.getPos(); }
    uint32_t read(void* buffer, uint32_t size) override {
        if (Reads) Reads->fetch_add(1);
        return Inner.read(buffer, size);
    }
    bool seek(uint32_t position) override { return Inner.seek(position); }
    const char* getName() override { return Inner.getName(); }

private:
    quarra::CResMemoryStream Inner;
    std::atomic<int>* Reads;
};

// The loaded place of a file offset in the resident data (the image keeps file offsets).
inline const uint8_t* resident(const quarra::SResFile& f, uint32_t fileOffset) {
    return f.getImage() + fileOffset;
}

using kztest::sourceDir;

inline std::string binaryDir() {
    if (const char* dir = std::getenv("KZ_BINARY_DIR"); dir && *dir) return dir;
    return ".";
}

inline uint32_t u32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace sftest
