/*
 * Adapts a file with signed 31-bit sizes and positions to an unsigned reader, and uses it to load
 * on-demand blocks. With no file, sizes, positions and reads come back as 0 and seeks fail.
 * acquireOnDemandBlock first tries to share a block that already has users and opens the stream
 * file only when that yields nothing.
 */
#include "quarra/collada/COnDemandFileReader.h"

#include "quarra/collada/CColladaResFile.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/SResOnDemand.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/io/IReadFile.h"

#include <algorithm>

namespace quarra {

COnDemandFileReader::COnDemandFileReader(IReadFile* file) : File(file), NoFile(file == nullptr) {}

COnDemandFileReader::~COnDemandFileReader() = default;

bool COnDemandFileReader::read(uint32_t bytes, uint32_t offset, void* destination, int line) {
    (void)line;
    // Succeeds only if every requested byte arrived; a short read is reported as failure, though
    // the destination may be partly filled.
    return seek(offset) && read(destination, bytes) == bytes;
}

uint32_t COnDemandFileReader::getSize() {
    const int32_t size = File ? File->getSize() : 0;
    return size > 0 ? uint32_t(size) : 0;
}

uint32_t COnDemandFileReader::getPos() {
    const int32_t pos = File ? File->getPos() : 0;
    return pos > 0 ? uint32_t(pos) : 0;
}

uint32_t COnDemandFileReader::read(void* buffer, uint32_t size) {
    if (!File) return 0;
    // The file's interface counts in 31 bits.
    uint32_t done = 0;
    while (done < size) {
        // Parts of at most 1 GiB fit the signed count: a 2.5 GiB request takes at least three
        // calls. An error or end of file stops the loop, and the bytes read so far are returned.
        const uint32_t part = std::min<uint32_t>(size - done, 0x40000000u);
        const int32_t got = File->read(static_cast<uint8_t*>(buffer) + done, part);
        if (got <= 0) break;
        done += uint32_t(got);
    }
    return done;
}

bool COnDemandFileReader::seek(uint32_t position) {
    // Larger positions would turn negative in the cast, so they are refused before it.
    return File && position <= 0x7FFFFFFFu && File->seek(int32_t(position), false);
}

const char* COnDemandFileReader::getName() {
    const char* name = File ? File->getFileName() : nullptr;
    return name ? name : "";
}

const uint8_t* acquireOnDemandBlock(SResOnDemand& record, CColladaResFile* file) {
    if (record.getUserCount() >= 1) {
        // Loaded already: one more user, nothing read.
        COnDemandFileReader none(nullptr);
        if (const uint8_t* block = record.acquire(none)) return block;
    }
    const char* stream = file ? file->getStreamFileName() : "";
    CColladaResFileManager* cache = file ? file->getCache() : nullptr;
    IFileSystem* fileSystem = cache ? cache->getFileSystem() : nullptr;
    RefPtr<IReadFile> readFile = fileSystem && stream && *stream ? fileSystem->createAndOpenFile(stream) : nullptr;
    if (!readFile) return nullptr;
    // readFile stays in scope until acquire has returned, so the file is still open while the
    // block is read.
    COnDemandFileReader reader(readFile.get());
    return record.acquire(reader);
}

} // namespace quarra
