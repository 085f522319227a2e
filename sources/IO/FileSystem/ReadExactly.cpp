/*
 * Treats a null file or a short read as failure.
 */
#include "IO/FileSystem/ReadExactly.h"

#include "IO/FileSystem/FileSystemBase.h"

bool ReadExactly(DataFile* file, void* buffer, int64_t count) {
    return file && file->Read(buffer, count) == count;
}
