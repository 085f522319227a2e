/*
 * Loads a file in one go into a heap block and hands that block to the buffer stream base, so
 * later reads come from memory. The loader gives back either a complete block or null, and the
 * constructor calls Reset just for a block, so after a failed load the stream stays as the base
 * class made it.
 */
#include "IO/DataStream/FileBufferStream.h"

#include "Core/Application.h"

#include "kzf/console/Console.h"
#include "kzf/memory/Memory.h"
#include "quarra/IDevice.h"
#include "quarra/io/IFileSystem.h"

void* LoadFileToMemory(const char* path, int32_t* outSize) {
    quarra::IDevice* device = Application::GetDevice();
    quarra::IFileSystem* fileSystem = device ? device->getFileSystem() : nullptr;
    if (!path || !fileSystem) return nullptr;
    quarra::RefPtr<quarra::IReadFile> file = fileSystem->createAndOpenFile(path);
    if (!file) return nullptr;
    const int32_t size = file->getSize();
    if (size < 0) return nullptr;
    // One byte at least, so that an empty file is told from a missing one.
    void* block = MemAllocTagged(size > 0 ? size_t(size) : 1, path);
    if (!block) {
        kzf::ReportError("LoadFileToMemory: no memory for %s (%d bytes)\n", path, size);
        return nullptr;
    }
    const int32_t got = size > 0 ? file->read(block, uint32_t(size)) : 0;
    if (got != size) {
        kzf::ReportError("LoadFileToMemory: %s: read %d of %d bytes\n", path, got, size);
        MemFree(block);
        return nullptr;
    }
    if (outSize) *outSize = size;
    return block;
}

FileBufferStream::FileBufferStream(const char* path, uint32_t mode) {
    int32_t size = 0;
    if (void* block = LoadFileToMemory(path, &size)) Reset(mode, size, block);
}

FileBufferStream::~FileBufferStream() {
    Close();
    // The loaded block came from the tagged allocator, so it goes back through MemFree; a growable
    // buffer is not freed here.
    if (!IsGrowable()) MemFree(GetData());
}
