#pragma once
// Helpers of the texture loading tests: a data folder served through the engine file system,
// fixture files written by ImageMagick, nvcompress and zip, and a memory policy whose answers
// the test sets (installed by replacing the manager's holder, as the game does).
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/CTextureMemoryPolicy.h"

#include "../core/EngineTestSupport.h"
#include "ImageTestKit.h"
#include "TestSupport.h"
#include "TextureTestKit.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace loadtest {

using namespace quarra;

class ScriptedPolicy : public CTextureMemoryPolicy {
public:
    explicit ScriptedPolicy(CTextureManager* owner) : CTextureMemoryPolicy(owner) {}

    uint32_t getLevelSkipCount(ITexture*) override { return levelSkip.load(); }
    bool keepReduced(ITexture*) override { return reduced.load(); }
    bool deferLoading(ITexture*) override { return defer.load(); }
    bool useProxy(ITexture*) override { return proxy.load(); }
    uint32_t getProxyLevelCount(ITexture*) override { return proxyLevels.load(); }
    ITexture* getProxyTexture(ITexture*) override { return readyProxy; }
    // Waits while the gate is closed, so that a test sees a task that has not finished.
    bool makeRoom(uint32_t bytes) override {
        {
            std::unique_lock<std::mutex> lock(gateMutex);
            gateChanged.wait(lock, [&] { return gateOpen; });
        }
        ++makeRoomCalls;
        return !refuseRoom.load() && CTextureMemoryPolicy::makeRoom(bytes);
    }

    void setGate(bool open) {
        std::lock_guard<std::mutex> lock(gateMutex);
        gateOpen = open;
        gateChanged.notify_all();
    }

    std::atomic<uint32_t> levelSkip{0};
    std::atomic<bool> reduced{false};
    std::atomic<bool> defer{true};
    std::atomic<bool> proxy{true};
    std::atomic<uint32_t> proxyLevels{2};
    std::atomic<bool> refuseRoom{false};
    std::atomic<int> makeRoomCalls{0};
    ITexture* readyProxy = nullptr;

private:
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = true;
};

// A folder of data files named relative to it, as the game's archives name them.
class DataFolder {
public:
    DataFolder() : fs_(new CKzfFileSystem(nullptr)) {
        std::filesystem::create_directories(root());
        fs_->addFolderFileArchive(root().c_str(), false, false);
    }

    std::string root() const { return dir_.file("data"); }
    std::string path(const std::string& name) const { return root() + "/" + name; }
    std::string scratch(const std::string& name) const { return dir_.file(name); }
    CKzfFileSystem* fileSystem() const { return fs_.get(); }
    const kztest::TempDir& dir() const { return dir_; }

    // Runs a command in the folder (after making the folder of `out`).
    bool make(const std::string& out, const std::string& command) const {
        const std::string target = path(out);
        return imgtest::tool("mkdir -p " + kztest::shellQuote(target.substr(0, target.rfind('/'))) + " && cd " +
                             kztest::shellQuote(root()) + " && " + command);
    }
    // An image written by ImageMagick: `spec` is what convert draws (e.g. "-size 8x8 xc:red").
    bool magick(const std::string& out, const std::string& spec) const {
        return make(out, "/usr/bin/convert " + spec + " " + kztest::shellQuote(out));
    }
    // A DDS file by nvcompress from a w x h ImageMagick gradient; options such as "-rgb" or
    // "-bc1" (mip levels unless "-nomips").
    bool dds(const std::string& out, uint32_t w, uint32_t h, const std::string& options) const {
        const std::string png = scratch("nv-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
        return imgtest::tool("/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                             " gradient:orange-navy -fill '#3c8' -draw 'point 1,1' " + kztest::shellQuote(png)) &&
               make(out, "/usr/bin/nvcompress " + options + " " + kztest::shellQuote(png) + " " +
                             kztest::shellQuote(out) + " >/dev/null");
    }
    imgtest::Bytes read(const std::string& name) const { return kztest::readFile(path(name)); }

private:
    kztest::TempDir dir_;
    RefPtr<CKzfFileSystem> fs_;
};

// The four little-endian bytes of a value, as a SPLIT entry holds its channel.
inline std::string le32Text(uint32_t v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

} // namespace loadtest
