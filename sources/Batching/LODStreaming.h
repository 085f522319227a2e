#pragma once
// The game's level-of-detail streaming: objects and their levels carry extension records
// (SegmentExt), read from the data file as each object's record is read and handed back to the
// world when the object goes.
#include "quarra/scene/CLODStreaming.h"

class LODStreaming : public quarra::CLODStreaming {
public:
    using quarra::CLODStreaming::CLODStreaming;
    // Hands the extensions back while the game's hooks still apply.
    ~LODStreaming() override;

protected:
    bool readObjectExtension(quarra::IReadFile* data, uint32_t objectIndex, void*& out) override;
    bool readLevelExtension(quarra::IReadFile* data, int32_t firstSegmentId, void*& out) override;
    void releaseObjectExtension(void*& ext) override;
    void releaseLevelExtension(void*& ext) override;
};
