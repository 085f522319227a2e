#pragma once
// The driver's look-up tables: one-dimensional float textures made from table generators, one
// per distinct generator name, handed to everyone who asks with an equally named generator.
// Lights take their attenuation tables here; the driver prunes the tables nobody else holds.
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CNamedIDTable.h"
#include "quarra/video/ILookUpTableGenerator.h"
#include "quarra/video/ITexture.h"

#include <cstdint>

namespace quarra {

class IVideoDriver;

class CLookUpTableManager {
public:
    // Samples per table.
    static constexpr uint32_t kTableSize = 512;

    explicit CLookUpTableManager(IVideoDriver* driver);
    // Removes every table nobody else holds, then lets go of the rest.
    ~CLookUpTableManager();
    CLookUpTableManager(const CLookUpTableManager&) = delete;
    CLookUpTableManager& operator=(const CLookUpTableManager&) = delete;

    // The generator's table with one reference for the caller: the texture of an equally named
    // table, or a new 512-texel 1D float texture of the generator's samples. `out` is null
    // (logged) when the driver refuses the texture.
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

    Table Tables;
    IVideoDriver* Driver;
};

} // namespace quarra
