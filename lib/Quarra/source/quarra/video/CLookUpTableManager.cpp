/*
 * Turns generators of sample curves into one-row textures and keeps them by name, so that a second
 * request for the same name gets the same texture. A request first searches the table store; on a
 * miss it picks a texel format the driver accepts, runs the generator, encodes the samples and
 * hands the texels to a new texture. The store also remembers the generator beside its texture.
 * Failures give a null result and are logged once per name.
 */
#include "quarra/video/CLookUpTableManager.h"

#include "quarra/core/Log.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/STextureDesc.h"

#include "kzf/memory/Memory.h"

#include <cstring>

namespace quarra {

namespace {
constexpr const char* kTag = "quarra/video/CLookUpTableManager.cpp";
} // namespace

CLookUpTableManager::CLookUpTableManager(IVideoDriver* driver) : Driver(driver) {}

CLookUpTableManager::~CLookUpTableManager() {
    removeTables(false);
    // What others still hold is let go here; the table's destructor drops the rest.
    Tables.clear();
}

// A format is usable if the driver maps it to itself, meaning that it would not substitute another
// one. Float comes first because it stores samples without the 24-bit rounding of encodeSample.
video::EPixelFormat CLookUpTableManager::getTableFormat(const IVideoDriver* driver) {
    if (!driver) return video::EPF_UNKNOWN;
    if (driver->getTextureFormat(video::EPF_RGBA32F) == video::EPF_RGBA32F) return video::EPF_RGBA32F;
    if (driver->getTextureFormat(video::EPF_R8G8B8A8) == video::EPF_R8G8B8A8) return video::EPF_R8G8B8A8;
    return video::EPF_UNKNOWN;
}

void CLookUpTableManager::encodeSample(float value, uint8_t texel[4]) {
    const double held = value > 0.0f ? (value < 1.0f ? double(value) : 1.0) : 0.0;
    // The arithmetic is done in double because adding 0.5 to numbers this large would be rounded
    // away in float.
    const uint32_t fixed = uint32_t(held * 16777215.0 + 0.5);
    texel[0] = uint8_t(fixed >> 16);
    texel[1] = uint8_t(fixed >> 8);
    texel[2] = uint8_t(fixed);
    texel[3] = 255;
}

// Inverse of encodeSample, ignoring alpha: 255, 255, 255 gives exactly 1.
float CLookUpTableManager::decodeSample(const uint8_t texel[4]) {
    return float(double(uint32_t(texel[0]) << 16 | uint32_t(texel[1]) << 8 | texel[2]) / 16777215.0);
}

void CLookUpTableManager::reportFailure(const char* name, const char* why) {
    {
        kzf::SpinLockGuard guard(FailuresLock);
        // Only the first failure of a name is logged, even if a later one has another reason. The
        // inner scope ends the lock before the logging starts.
        if (!Failures.insert(EngineString(name)).second) return;
    }
    printLogf(ELL_ERROR, "look-up table %s: %s", name, why);
}

void CLookUpTableManager::getTable(RefPtr<ITexture>& out, ILookUpTableGenerator* generator) {
    out = nullptr;
    if (!generator) return;
    const EngineString& name = generator->getName();

    const uint16_t id = Tables.getID(name.c_str());
    if (id != Table::INVALID_ID) {
        out = Tables.getObject(id);
        // An entry without a texture falls through and is built anew.
        if (out) return;
    }

    const video::EPixelFormat format = getTableFormat(Driver);
    if (format == video::EPF_UNKNOWN) {
        reportFailure(name.c_str(), "the driver takes neither float nor 8-bit RGBA textures");
        return;
    }
    float samples[kTableSize];
    // Generators may leave samples alone (the base writes none).
    std::memset(samples, 0, sizeof samples);
    generator->generate(samples, kTableSize);

    const bool floats = format == video::EPF_RGBA32F;
    // Four floats take 16 bytes a texel, the packed form 4.
    const size_t bytes = kTableSize * (floats ? 4 * sizeof(float) : 4);
    auto* texels = static_cast<uint8_t*>(MemAllocTagged(bytes, kTag));
    if (!texels) {
        reportFailure(name.c_str(), "out of memory");
        return;
    }
    for (uint32_t i = 0; i < kTableSize; ++i) {
        if (floats) {
            const float texel[4] = {samples[i], samples[i], samples[i], 1.0f};
            std::memcpy(texels + i * sizeof texel, texel, sizeof texel);
        } else {
            encodeSample(samples[i], texels + i * 4);
        }
    }

    STextureDesc desc;
    desc.Type = ETT_2D;
    desc.PixelFormat = format;
    desc.Layout = 0;
    desc.Usage = 0;
    desc.Width = kTableSize;
    desc.Height = 1;
    desc.Depth = 1;
    // Driver cannot be null here: a null driver has no known format and returned above.
    RefPtr<ITexture> texture = Driver->createTexture(name.c_str(), desc);
    if (!texture) {
        // The texels are handed over further down, so until then this method must free them
        // itself.
        MemFree(texels);
        reportFailure(name.c_str(), "the driver made no texture");
        return;
    }
    // Samples are looked up, not blended: nearest, and the edges hold past the ends.
    texture->setMinFilter(ETFT_NEAREST);
    texture->setMagFilter(ETFT_NEAREST);
    texture->setWrap(0, ETW_CLAMP_TO_EDGE);
    texture->setWrap(1, ETW_CLAMP_TO_EDGE);
    texture->setClientData(texels, true, true);

    // The texture's own copy of the name keys the entry: it lives as long as the entry holds
    // the texture, whatever becomes of the generator's.
    RefPtr<ILookUpTableGenerator> held(generator);
    // The callback puts the generator into the new entry, where getTableGenerator finds it.
    const uint16_t added = Tables.add(texture->getName().c_str(), texture, false,
                                      [&held](RefPtr<ILookUpTableGenerator>& slot) { slot = std::move(held); });
    if (added == Table::INVALID_ID)
        printLogf(ELL_WARNING, "look-up table %s: not kept by the manager", name.c_str());
    // The caller gets the texture even if the store refused it; a later request would then
    // generate it again.
    out = std::move(texture);
}

uint16_t CLookUpTableManager::insertTable(const char* name, ITexture* texture, bool takeName) {
    // No callback is passed, so a table inserted this way records no generator.
    return Tables.add(name, RefPtr<ITexture>(texture), takeName);
}

uint16_t CLookUpTableManager::getTableID(const char* name) const {
    return Tables.getID(name);
}

ITexture* CLookUpTableManager::getTableTexture(uint16_t id) const {
    return Tables.getObject(id).get();
}

RefPtr<ILookUpTableGenerator> CLookUpTableManager::getTableGenerator(uint16_t id) const {
    // The lock is held until the returned pointer has its own reference, so the entry cannot be
    // removed between finding the node and copying from it.
    kzf::SpinLockGuard guard(Tables.getLock());
    const Table::SNode* node = Tables.getNode(id);
    return node ? node->Extra : nullptr;
}

bool CLookUpTableManager::removeTable(uint16_t id, bool force) {
    return Tables.remove(id, force);
}

uint32_t CLookUpTableManager::removeTables(bool force) {
    return Tables.removeUnreferenced(force);
}

uint32_t CLookUpTableManager::getTableCount() const {
    return Tables.getCount();
}

} // namespace quarra
