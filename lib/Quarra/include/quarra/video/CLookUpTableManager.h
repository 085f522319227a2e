#pragma once
// STAND-IN: the look-up-table manager as far as the video driver uses it: a map of named table
// textures under a spin lock, shared by name, and a purge of the tables nobody else holds.
// Table generators come with the materials subsystem, whose manager replaces this file and its
// source.
#include "quarra/core/IRefCounted.h"

#include "kzf/thread/SpinLock.h"

#include <cstdint>
#include <map>
#include <string>

namespace quarra {

class ITexture;
class IVideoDriver;

class CLookUpTableManager {
public:
    explicit CLookUpTableManager(IVideoDriver* driver);
    ~CLookUpTableManager();
    CLookUpTableManager(const CLookUpTableManager&) = delete;
    CLookUpTableManager& operator=(const CLookUpTableManager&) = delete;

    // Keeps the table under its name unless the name is taken; returns the table kept.
    RefPtr<ITexture> addTable(const char* name, ITexture* table);
    // The table of that name, or null.
    RefPtr<ITexture> getTable(const char* name) const;
    uint32_t getTableCount() const;
    // Removes the tables that only the manager holds; returns how many went.
    uint32_t purge(uint32_t mode);

    IVideoDriver* getDriver() const { return Driver; }

private:
    IVideoDriver* Driver;
    mutable kzf::SpinLock Lock;
    std::map<std::string, RefPtr<ITexture>> Tables;
};

} // namespace quarra
