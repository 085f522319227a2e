#pragma once
// The driver's look-up tables: textures made from table generators, one per distinct generator
// name, handed to everyone who asks with an equally named generator. Lights take their
// attenuation tables here; the driver prunes the tables nobody else holds.
//
// A table is a 2D texture of 512 x 1 texels (every driver has 2D textures), sampled nearest and
// clamped to its edges. Where the driver takes 32-bit float RGBA textures, each texel holds the
// sample in red, green and blue (alpha 1); otherwise the texture is 8-bit RGBA and each texel
// holds the sample, held to 0..1, as a 24-bit fixed-point number, red the most significant
// byte: a shader reads it back as dot(texel.rgb, vec3(16711680.0, 65280.0, 255.0) / 16777215.0)
// (the GLSL shader manager defines QUARRA_LUT_RGBA8 for such drivers).
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CNamedIDTable.h"
#include "quarra/video/ILookUpTableGenerator.h"
#include "quarra/video/ITexture.h"

#include "kzf/thread/SpinLock.h"

#include <cstdint>
#include <set>

namespace quarra {

class IVideoDriver;

class CLookUpTableManager {
public:
    // Samples per table.
    static constexpr uint32_t kTableSize = 512;

    // The texel format of a driver's tables: EPF_RGBA32F, EPF_R8G8B8A8 or EPF_UNKNOWN (none).
    static video::EPixelFormat getTableFormat(const IVideoDriver* driver);
    // A sample as the 8-bit tables hold it, and back.
    static void encodeSample(float value, uint8_t texel[4]);
    static float decodeSample(const uint8_t texel[4]);

    explicit CLookUpTableManager(IVideoDriver* driver);
    // Removes every table nobody else holds, then lets go of the rest.
    ~CLookUpTableManager();
    CLookUpTableManager(const CLookUpTableManager&) = delete;
    CLookUpTableManager& operator=(const CLookUpTableManager&) = delete;

    // The generator's table with one reference for the caller: the texture of an equally named
    // table, or a new texture of the generator's 512 samples. `out` is null when the driver
    // takes neither texture format or refuses the texture (logged once per table name).
    void getTable(RefPtr<ITexture>& out, ILookUpTableGenerator* generator);
    // Registers a texture under a name with no generator and returns its id (0xFFFF for a
    // taken name or no texture). With `takeName` the manager keeps its own copy of the name;
    // otherwise the caller's text must stay as it is while the table exists.
    uint16_t insertTable(const char* name, ITexture* texture, bool takeName);
    // 0xFFFF when absent.
    uint16_t getTableID(const char* name) const;
    // Null for an id without a table.
    ITexture* getTableTexture(uint16_t id) const;
    // The generator that made the table; null for inserted tables and ids without one.
    RefPtr<ILookUpTableGenerator> getTableGenerator(uint16_t id) const;
    // Removes a table (with its generator) that only the manager holds, or any with `force`.
    bool removeTable(uint16_t id, bool force);
    // Removes, in name order, every table only the manager holds (or every one with `force`);
    // returns how many went.
    uint32_t removeTables(bool force);
    uint32_t getTableCount() const;

    IVideoDriver* getDriver() const { return Driver; }

private:
    using Table = CNamedIDTable<RefPtr<ITexture>, RefPtr<ILookUpTableGenerator>>;

    // Reports a table that could not be made, once per name.
    void reportFailure(const char* name, const char* why);

    Table Tables;
    IVideoDriver* Driver;
    kzf::SpinLock FailuresLock;
    std::set<EngineString> Failures;
};

} // namespace quarra
