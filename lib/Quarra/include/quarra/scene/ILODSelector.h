#pragma once
// A level-of-detail selector: a counted object, named after the level-of-detail instance it was
// made for, that picks which of its levels to show from the camera and a world box. Level 0 is the finest, getLevelCount() - 1 the coarsest; a selector
// made for n boundaries selects among n + 1 levels. The selectors of scene files fill it in.
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>
#include <string>

namespace quarra {

class ICameraSceneNode;

class ILODSelector : public IRefCounted {
public:
    // The number of levels.
    virtual uint32_t getLevelCount() const = 0;
    // The level to show for a box seen from the camera, given the level shown now; `bias` is
    // the caller's adjustment (-1: none). A selector that does not choose keeps the current
    // level (within its levels).
    virtual uint32_t selectLevel(const ICameraSceneNode* camera, const box3d& box, uint32_t currentLevel, float bias) {
        (void)camera;
        (void)box;
        (void)bias;
        const uint32_t count = getLevelCount();
        return count == 0 ? 0 : (currentLevel < count ? currentLevel : count - 1);
    }
    const char* getName() const { return Name.c_str(); }
    void setName(const char* name) { Name = name ? name : ""; }

private:
    std::string Name;
};

} // namespace quarra
