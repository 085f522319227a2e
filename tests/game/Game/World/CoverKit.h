#pragma once
// Cover objects for the tests and benchmarks: a scene node whose model box is given (a cover
// object's walls follow its model box) and a cover object of such a box with the cover flag.
#include "Game/Varkon/CoverObject.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <memory>

namespace coverkit {

class BoxNode : public quarra::CEmptySceneNode {
public:
    explicit BoxNode(const quarra::box3d& box) : CEmptySceneNode(-1), box_(box) {}
    const quarra::box3d& getBoundingBox() const override { return box_; }

private:
    quarra::box3d box_;
};

// Walls around the box at the position, turned about the vertical by the degrees given; no
// body when the walls could not be made.
inline std::unique_ptr<CoverObject> MakeCover(const quarra::vector3d& at, const quarra::box3d& box,
                                              float turnDegrees = 0.0f) {
    auto cover = std::make_unique<CoverObject>(false);
    cover->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new BoxNode(box));
    if (turnDegrees != 0.0f) cover->SetRotationEuler({0.0f, 0.0f, turnDegrees});
    cover->SetPosition(at);
    cover->flags |= LevelObject::kFlagCover;
    cover->CreateBody();
    return cover;
}

} // namespace coverkit
