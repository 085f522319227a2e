#pragma once
// Sprite sheets for tests: written by tools/sprite_file.py from a JSON description, loaded from
// memory with textures of a null driver, and drawn into a recorder instead of the driver.
#include "Data/Flipsheet/Flipsheet.h"
#include "TestSupport.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/STextureDesc.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sheettest {

// The bytes sprite_file.py writes for the description (empty when it fails).
inline std::vector<uint8_t> WriteSheet(const std::string& json) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("spec.json"), json);
    int status = -1;
    const std::string out = kztest::runTool("sprite_file.py", {"write", dir.file("spec.json"), dir.file("out.sprite")}, &status);
    EXPECT_EQ(status, 0) << out;
    return kztest::readFile(dir.file("out.sprite"));
}

// A null driver that makes textures of any size.
class SheetDriver : public quarra::CNullDriver {
public:
    SheetDriver() : CNullDriver(nullptr) {
        addFeature(quarra::EVDF_NON_SQUARE_TEXTURES);
        addFeature(quarra::EVDF_NPOT_TEXTURES);
    }
};

// A texture of the null driver (no pixels).
inline quarra::RefPtr<quarra::ITexture> MakeTexture(quarra::IVideoDriver& driver, const std::string& name, uint32_t width,
                                                    uint32_t height) {
    quarra::STextureDesc desc;
    desc.Width = width;
    desc.Height = height;
    desc.PixelFormat = quarra::video::EPF_A8R8G8B8;
    return driver.createTexture(name.c_str(), desc);
}

// One draw of a module as the sheet hands it on.
struct SheetDraw {
    int x, y;              // position
    quarra::rect source;   // texels, corners exchanged by flips
    quarra::rect clip;
    uint32_t colour;       // first corner, or 0xFFFFFFFF without a colour set
};

class SheetRecorder : public SpriteDrawTarget {
public:
    SheetRecorder() { Flipsheet::SetDrawTarget(this); }
    ~SheetRecorder() override { Flipsheet::SetDrawTarget(nullptr); }
    void DrawImage(quarra::ITexture*, const quarra::vector2di& position, const quarra::rect& source,
                   const quarra::rect& clip, const quarra::color* colours) override {
        draws.push_back({position.X, position.Y, source, clip, colours ? colours[0].toWord() : 0xFFFFFFFFu});
    }
    std::vector<SheetDraw> draws;
};

// Files and textures in memory; the names asked for are kept in order.
class SheetFiles {
public:
    SheetFiles() : driver_(new SheetDriver()) {}
    void AddFile(const std::string& name, std::vector<uint8_t> bytes) { files_[name] = std::move(bytes); }
    void AddTexture(const std::string& name, uint32_t width, uint32_t height) { textures_[name] = {width, height}; }
    FlipsheetSource Source(int width = 960, int height = 640) {
        FlipsheetSource source;
        source.readFile = [this](const std::string& name, std::vector<uint8_t>& data) {
            filesAsked.push_back(name);
            auto it = files_.find(name);
            if (it == files_.end()) return false;
            data = it->second;
            return true;
        };
        source.loadTexture = [this](const std::string& name) -> quarra::RefPtr<quarra::ITexture> {
            texturesAsked.push_back(name);
            auto it = textures_.find(name);
            if (it == textures_.end()) return nullptr;
            return MakeTexture(*driver_, name, it->second.first, it->second.second);
        };
        source.dropTexture = [](quarra::RefPtr<quarra::ITexture>& texture) { texture = nullptr; };
        source.screenWidth = width;
        source.screenHeight = height;
        return source;
    }
    std::vector<std::string> filesAsked;
    std::vector<std::string> texturesAsked;

private:
    quarra::RefPtr<SheetDriver> driver_;
    std::map<std::string, std::vector<uint8_t>> files_;
    std::map<std::string, std::pair<uint32_t, uint32_t>> textures_;
};

} // namespace sheettest
