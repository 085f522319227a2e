#pragma once
// A camera placed in the level data (the scene-camera slot, kind 3): scripts put one in the slot
// and switch to it, fixed in the world or carried along with an object. Also a level object
// ("SceneCamera") with its own record.
#include "Game/Camera/Camera.h"
#include "Game/World/LevelObjectData.h"
#include "Game/World/Transformation.h"

class DataStream;

// The scene camera's record: the common spawn record, a flag and three floats (read, not used),
// and the point it looks at.
struct SceneCameraData : LevelObjectData {
    bool flag = false;
    float values[3] = {0.0f, 0.0f, 0.0f};
    int32_t lookAt[3] = {0, 0, 0};

    // False when the record was cut short (what did not come stays zero).
    bool Read(DataStream& s);
    void Write(DataStream& s) const;
};

class SceneCamera : public Camera, public Transformation {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 12;
    static constexpr int32_t kKind = 3;

    explicit SceneCamera(bool deleteOnUnload);

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    virtual const RttiRecord* GetRtti() const { return &kTypeRecord; }

    bool IsOverWater() override { return false; }
    // With an object (a seated character's vehicle instead): the offsets of the camera and its
    // target turned with the object, then one update.
    void Activate(LevelObject* object, int32_t placement) override;
    void Update(float dt) override;
    void Reserved() override {}
    void Deactivate() override {}
    void Activate() override { Transformation::Activate(); }

    // Without a record: made and activated with no object.
    static LevelObject* Create(int32_t deleteOnUnload);
    // From its record: made, activated with no object, loaded, warmed up.
    static LevelObject* CreateFromStream(DataStream& stream, int32_t deleteOnUnload);

    using Record = SceneCameraData;
    // The level-object part, then the camera at the object's place looking at its point.
    void Load(const SceneCameraData& record);

    bool attached = true;
    quarra::vector3d localTarget;
    quarra::vector3d positionOffset;
    quarra::vector3d targetOffset;
};
