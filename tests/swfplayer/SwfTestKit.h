#pragma once
// Helpers shared by the movie player's tests: an in-memory source file that counts what is
// read from it, a host interface that opens real files and keeps the player's log lines, and
// Python-run fixture writers.
#include "swfplayer/base/FlashHostInterface.h"
#include "swfplayer/base/SwfFile.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/Globals.h"

#include "kzf/io/FileStream.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace swftest {

// Bytes in memory behind a SwfFile's operations, counting the calls and bytes read.
struct MemorySource {
    std::vector<uint8_t> bytes;
    int32_t pos = 0;
    int32_t reads = 0;
    int32_t bytesRead = 0;
    int32_t seeks = 0;
    int* closes = nullptr;   // counts the file's closes when set (see open)

    explicit MemorySource(std::vector<uint8_t> b) : bytes(std::move(b)) {}

    // A SwfFile over this source (the file does not own it).
    swfplayer::SwfFile* open() {
        using swfplayer::SwfFile;
        return new SwfFile(
            this,
            [](void* dst, int32_t count, void* h) {
                auto* s = static_cast<MemorySource*>(h);
                ++s->reads;
                int32_t left = int32_t(s->bytes.size()) - s->pos;
                int32_t n = count < left ? count : left;
                if (n <= 0) return int32_t(0);
                std::memcpy(dst, s->bytes.data() + s->pos, size_t(n));
                s->pos += n;
                s->bytesRead += n;
                return n;
            },
            [](const void*, int32_t, void*) { return int32_t(0); },
            [](int32_t position, void* h) {
                auto* s = static_cast<MemorySource*>(h);
                ++s->seeks;
                s->pos = position < 0 ? 0 : position > int32_t(s->bytes.size()) ? int32_t(s->bytes.size()) : position;
                return s->pos;
            },
            [](void* h) {
                auto* s = static_cast<MemorySource*>(h);
                s->pos = int32_t(s->bytes.size());
                return int32_t(0);
            },
            [](void* h) { return static_cast<MemorySource*>(h)->pos; },
            [](void* h) {
                auto* s = static_cast<MemorySource*>(h);
                return s->pos >= int32_t(s->bytes.size());
            },
            [](void* h) {
                auto* s = static_cast<MemorySource*>(h);
                if (s->closes) ++*s->closes;
                return int32_t(0);
            });
    }
};

// Opens files as their paths stand and keeps every log line; installed for the process while
// it lives.
class RecordingHost : public swfplayer::FlashHostInterface {
public:
    RecordingHost() : previous_(swfplayer::swf_get_host_interface()) { swfplayer::swf_set_host_interface(this); }
    ~RecordingHost() override { swfplayer::swf_set_host_interface(previous_); }

    kzf::FileStream* openFile(const char* path, const char* mode) override {
        lastMode = mode ? mode : "";
        ++opens;
        if (refuse) return nullptr;
        auto* stream = new kzf::FileStream;
        stream->Open(path, kzf::kFileRead | kzf::kFileLocationNone);
        return stream;
    }
    void log(int level, const char* text, void*) override {
        lines.push_back(text);
        levels.push_back(level);
    }
    // Every line kept so far, joined.
    std::string text() const {
        std::string all;
        for (const std::string& line : lines) all += line;
        return all;
    }
    bool logged(const std::string& part) const { return text().find(part) != std::string::npos; }

    std::vector<std::string> lines;
    std::vector<int> levels;
    std::string lastMode;
    int opens = 0;
    bool refuse = false;

private:
    swfplayer::FlashHostInterface* previous_;
};

// Runs a Python program (given as text) with the given arguments; its standard output.
inline std::string python(const std::string& program, const std::string& args = "", int* status = nullptr) {
    return kztest::runOutput(std::string(kztest::python3()) + " -c " + kztest::shellQuote(program) + " " + args, status);
}

inline std::string toolPath(const std::string& name) {
    return kztest::sourceDir() + "/tools/" + name;
}

// The bytes tools/movie_file.py writes for a JSON description.
inline std::vector<uint8_t> writeMovie(const std::string& spec) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("spec.json"), spec);
    int status = -1;
    std::string out = kztest::runTool("movie_file.py", {"write", dir.file("spec.json"), dir.file("out.swf")}, &status);
    if (status != 0) {
        ADD_FAILURE() << "movie_file.py failed: " << out;
        return {};
    }
    return kztest::readFile(dir.file("out.swf"));
}

// The action records (movie_file.py's JSON) of this.method(args), its result dropped; the
// arguments are whole numbers.
inline std::string callOnThis(const std::string& method, const std::vector<int>& args = {}) {
    std::string values;
    for (auto it = args.rbegin(); it != args.rend(); ++it) values += R"(["int", )" + std::to_string(*it) + "], ";
    return R"({"op": "Push", "values": [)" + values + R"(["int", )" + std::to_string(args.size()) +
           R"(], ["string", "this"]]}, {"code": 28}, {"op": "Push", "values": [["string", ")" + method +
           R"("]]}, {"code": 82}, {"code": 23})";
}

// A movie played as its player's root: the definition read from the bytes, the root movie and
// its top clip, which has executed the tags of frame 0 as a display list would.
struct PlayedMovie {
    explicit PlayedMovie(const std::vector<uint8_t>& bytes, swfplayer::PlayerContext* context = nullptr)
        : player((swfplayer::initStandardMembers(), new swfplayer::SwfPlayer(context))), source(bytes) {
        using namespace swfplayer;
        registerTagLoaders();
        definition = new MovieDefImpl(player.get(), 0, 0);
        definition->read(source.open());
        root = new RootMovie(player.get(), definition.get());
        player->setRootMovie(root.get());
        top = static_cast<sprite*>(player->createSpriteInstance(definition.get(), root.get(), nullptr, -1));
        root->setRootClip(top.get());
        top->executeFrameTags(0, false);
    }
    swfplayer::SwfPtr<swfplayer::SwfPlayer> player;
    MemorySource source;
    swfplayer::SwfPtr<swfplayer::MovieDefImpl> definition;
    swfplayer::SwfPtr<swfplayer::RootMovie> root;
    swfplayer::SwfPtr<swfplayer::sprite> top;
};

// Debian's FreeHEP jars that the movie tools in tools/movies compile and run against.
inline std::string freehepClasspath() {
    std::string cp;
    for (const char* jar : {"freehep-graphicsio-swf", "freehep-graphicsio", "freehep-graphicsbase", "freehep-graphics2d",
                            "freehep-io", "freehep-util"}) {
        cp += std::string(cp.empty() ? "" : ":") + "/usr/share/java/" + jar + ".jar";
    }
    return cp;
}

} // namespace swftest
