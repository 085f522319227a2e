#include "quarra/io/CKzfFileSystem.h"

#include "quarra/core/Log.h"

#include "kzf/io/FileFlags.h"
#include "kzf/io/FileSystem.h"

#include <cstring>
#include <sys/stat.h>

namespace quarra {

namespace {

// The name in the root's data folder (mounts and redirections applied); without a root the
// name as it stands. False (logged) when the full path does not fit.
bool resolve(kzf::FileSystem* root, const char* name, char* out, size_t size) {
    if (!name) return false;
    if (!root) {
        if (std::strlen(name) >= size) return false;
        std::strcpy(out, name);
        return true;
    }
    root->ResolvePath(name, kzf::kFileRead | kzf::kFileLocationData, out, size);
    if (out[0] == '\0' && name[0] != '\0') {
        printLogWithHint("file system: path too long", name, ELL_ERROR);
        return false;
    }
    return true;
}

} // namespace

CKzfFileSystem::CKzfFileSystem(kzf::FileSystem* dataRoot) : DataRoot(dataRoot) {}

RefPtr<IReadFile> CKzfFileSystem::createAndOpenFile(const char* name) {
    char path[kzf::kMaxPath];
    if (!resolve(DataRoot, name, path, sizeof path)) return nullptr;
    return createReadFile(path);
}

RefPtr<IReadFile> CKzfFileSystem::createMemoryReadFile(const void* memory, int32_t size, const char* name,
                                                       bool deleteWhenDone) {
    return quarra::createMemoryReadFile(memory, size, name, deleteWhenDone);
}

bool CKzfFileSystem::existFile(const char* name) {
    char path[kzf::kMaxPath];
    if (!name || !*name || !resolve(DataRoot, name, path, sizeof path)) return false;
    struct stat st {};
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace quarra
