#pragma once
// A null driver that can make the one-dimensional float textures look-up tables are (or, for
// tests of refusals, cannot), counting the textures it makes.
#include "quarra/video/CNullDriver.h"

namespace lut {

class TableDriver : public quarra::CNullDriver {
public:
    explicit TableDriver(bool tables = true) : CNullDriver(nullptr) {
        if (!tables) return;
        addFeature(uint32_t(quarra::EVDF_TEXTURE_TYPE) + quarra::ETT_1D);
        addFeature(quarra::EVDF_NON_SQUARE_TEXTURES);
    }
    quarra::RefPtr<quarra::ITexture> createTextureImpl(const char* name, const quarra::STextureDesc& desc) override {
        ++texturesMade;
        return CNullDriver::createTextureImpl(name, desc);
    }

    int texturesMade = 0;
};

} // namespace lut
