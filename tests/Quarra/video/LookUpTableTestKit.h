#pragma once
// A null driver for the look-up table tests: it takes float RGBA textures, or only 8-bit RGBA
// ones, or neither, and counts the textures it makes.
#include "quarra/video/CNullDriver.h"

namespace lut {

class TableDriver : public quarra::CNullDriver {
public:
    enum Formats { kFloats, kBytesOnly, kNone };

    explicit TableDriver(Formats formats = kFloats) : CNullDriver(nullptr), formats_(formats) {
        addFeature(quarra::EVDF_NON_SQUARE_TEXTURES);
    }
    quarra::video::EPixelFormat getTextureFormat(quarra::video::EPixelFormat format) const override {
        using namespace quarra::video;
        if (formats_ == kNone) return EPF_UNKNOWN;
        if (formats_ == kBytesOnly && format == EPF_RGBA32F) return EPF_R8G8B8A8;
        return format;
    }
    quarra::RefPtr<quarra::ITexture> createTextureImpl(const char* name, const quarra::STextureDesc& desc) override {
        ++texturesMade;
        return CNullDriver::createTextureImpl(name, desc);
    }

    int texturesMade = 0;

private:
    Formats formats_;
};

} // namespace lut
