#pragma once
// A level-of-detail selector: a counted object, named after the level-of-detail instance it was
// made for (or the streaming table's selector), that picks which of its levels to show from the
// camera and a world box. Level 0 is the finest, getLevelCount() - 1 the coarsest; a selector
// made for n boundaries selects among n + 1 levels.
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>
#include <string>

namespace quarra {

class ICameraSceneNode;
class IWriteFile;

class ILODSelector : public IRefCounted {
public:
    // The level to show for a world box seen from the camera, given the level shown now;
    // `maxDistance` (when at least 0) is a distance from which on the coarsest level is shown
    // (range selectors). A selector that does not choose keeps the current level (within its
    // levels).
    virtual uint32_t select(const ICameraSceneNode* camera, const box3d& box, uint32_t currentLevel,
                            float maxDistance) {
        (void)camera;
        (void)box;
        (void)maxDistance;
        const uint32_t count = getLevelCount();
        return count == 0 ? 0 : (currentLevel < count ? currentLevel : count - 1);
    }
    // The number of levels.
    virtual uint32_t getLevelCount() const = 0;
    // Its four-character kind ("proj", "rang"); 0 for others.
    virtual uint32_t getType() const { return 0; }
    // The boundary values, then the hysteresis values (raw 32-bit floats), then the name's
    // length + 1 (32-bit) and its bytes with their terminating zero. False when a write failed.
    virtual bool write(IWriteFile* file) const;
    const char* getName() const { return Name.c_str(); }
    void setName(const char* name) { Name = name ? name : ""; }

protected:
    // The common tail of write: the name as described there.
    bool writeName(IWriteFile* file) const;

private:
    std::string Name;
};

} // namespace quarra
