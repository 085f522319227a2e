/*
 * Opens data files through the engine file system and keeps one atomic pointer to the current file
 * system object. Opening wraps the engine file in a DataFile that holds its own counted reference;
 * the caller gives the wrapper back through CloseFile.
 */
#include "IO/FileSystem/FileSystemBase.h"

#include "Core/Application.h"

#include "quarra/IDevice.h"
#include "quarra/io/IFileSystem.h"

#include <atomic>

namespace {
std::atomic<FileSystemBase*> g_fileSystem{nullptr};
} // namespace

// --- data files ----------------------------------------------------------------------------

DataFile::DataFile(quarra::IReadFile* file) : file_(file) {
    if (file_) file_->grab();
}

DataFile::~DataFile() {
    if (file_) file_->drop();
}

int64_t DataFile::GetSize() {
    return file_ ? int64_t(file_->getSize()) : 0;
}

int64_t DataFile::Read(void* buffer, int64_t count) {
    if (!file_ || !buffer || count <= 0) return 0;
    return int64_t(file_->read(buffer, uint32_t(uint64_t(count))));
}

bool DataFile::Seek(int64_t position) {
    return file_ && file_->seek(int32_t(uint32_t(uint64_t(position))), false);
}

int64_t DataFile::Tell() {
    return file_ ? int64_t(file_->getPos()) : 0;
}

// --- file systems --------------------------------------------------------------------------

FileSystemBase::~FileSystemBase() {
    FileSystemBase* self = this;
    // Clears the pointer just when it still names this object, so destroying an older file system
    // leaves a newer one current. The exchange may write to its first argument, hence the local
    // copy.
    g_fileSystem.compare_exchange_strong(self, nullptr);
}

FileSystemBase* FileSystemBase::Get() {
    return g_fileSystem.load(std::memory_order_acquire);
}

void FileSystemBase::SetCurrent(FileSystemBase* fileSystem) {
    // The release store pairs with the acquire load in Get: a thread that sees the pointer also
    // sees what was written before it was set.
    g_fileSystem.store(fileSystem, std::memory_order_release);
}

DataFileSystem::DataFileSystem() {
    SetCurrent(this);
}

int32_t DataFileSystem::CloseFile(DataFile*& file) {
    delete file;
    file = nullptr;
    return 0;
}

DataFile* DataFileSystem::OpenFile(const char* name) {
    quarra::IDevice* device = Application::GetDevice();
    quarra::IFileSystem* fileSystem = device ? device->getFileSystem() : nullptr;
    quarra::RefPtr<quarra::IReadFile> file;
    if (fileSystem && name) file = fileSystem->createAndOpenFile(name);
    // A wrapper is made even when nothing was opened. For an opened file its constructor grabs a
    // reference before the local RefPtr lets go on return.
    return new DataFile(file.get());
}

DataFile* DataFileSystem::Open(const char* name) {
    return OpenFile(name);
}

DataFile* DataFileSystem::OpenRead(const char* name) {
    return OpenFile(name);
}
