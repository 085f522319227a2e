#pragma once
// STAND-IN: the engine file system over the framework's file-system root, reduced to plain
// files of the data folder opened by name. The engine file system replaces this file and its
// source.
#include "quarra/io/IFileSystem.h"

namespace kzf {
class FileSystem;
}

namespace quarra {

class CKzfFileSystem : public IFileSystem {
public:
    // Names resolve in the root's data folder; without a root (no framework application) they
    // are used as they stand.
    explicit CKzfFileSystem(kzf::FileSystem* dataRoot);

    RefPtr<IReadFile> createAndOpenFile(const char* name) override;
    RefPtr<IReadFile> createMemoryReadFile(const void* memory, int32_t size, const char* name,
                                           bool deleteWhenDone) override;
    bool existFile(const char* name) override;

    kzf::FileSystem* getDataRoot() const { return DataRoot; }

private:
    kzf::FileSystem* DataRoot;
};

} // namespace quarra
