#include "quarra/io/CKzfFileSystem.h"

#include <sys/stat.h>

namespace quarra {

CKzfFileSystem::CKzfFileSystem(kzf::FileSystem* dataRoot) : DataRoot(dataRoot) {}

// Names are opened as they stand, relative to the working directory, which the framework's
// set-up makes the data folder.
RefPtr<IReadFile> CKzfFileSystem::createAndOpenFile(const char* name) {
    return createReadFile(name);
}

RefPtr<IReadFile> CKzfFileSystem::createMemoryReadFile(const void* memory, int32_t size, const char* name,
                                                       bool deleteWhenDone) {
    return quarra::createMemoryReadFile(memory, size, name, deleteWhenDone);
}

bool CKzfFileSystem::existFile(const char* name) {
    struct stat st {};
    return name && *name && stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace quarra
