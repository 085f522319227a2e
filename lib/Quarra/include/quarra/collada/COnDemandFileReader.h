#pragma once
// The reader through which users of on-demand records (animation key blocks, geometries and
// controllers kept on demand) read a scene file's stream area: a counted read file, opened again
// by the file's stream name, read at absolute offsets. It is the stream an on-demand record
// loads from (SResOnDemand::acquire).
#include "quarra/collada/SResFile.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

class CColladaResFile;
class IReadFile;
struct SResOnDemand;

class COnDemandFileReader final : public IResStream {
public:
    // Null file: the reader reads nothing (isValid answers false).
    explicit COnDemandFileReader(IReadFile* file);
    ~COnDemandFileReader() override;
    COnDemandFileReader(const COnDemandFileReader&) = delete;
    COnDemandFileReader& operator=(const COnDemandFileReader&) = delete;

    bool isValid() const { return !NoFile; }
    // Reads `bytes` bytes at file offset `offset` into `destination`; true when all were read.
    // `line` names the caller's source line for nothing but debugging.
    bool read(uint32_t bytes, uint32_t offset, void* destination, int line = 0);

    // The stream form.
    uint32_t getSize() override;
    uint32_t getPos() override;
    uint32_t read(void* buffer, uint32_t size) override;
    bool seek(uint32_t position) override;
    const char* getName() override;

private:
    RefPtr<IReadFile> File;
    bool NoFile;
};

// A scene file's on-demand record made ready for one more user: held already, it only counts the
// user; otherwise it is read from the file's stream file through its cache's file system. Null
// when it cannot be read (the caller says what is missing).
const uint8_t* acquireOnDemandBlock(SResOnDemand& record, CColladaResFile* file);

} // namespace quarra
