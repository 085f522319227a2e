#pragma once
// An invisible obstacle placed where characters take cover: the four sides of its model's box
// become thin walls of a static body in the physics world, with the box's height range. The
// characters find them through the physics queries and the contact listener, by the object's
// cover flag (0x2000).
#include "Game/World/LevelObject.h"

class CoverObject : public LevelObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 25;
    using Record = LevelObjectData;

    explicit CoverObject(bool deleteOnUnload) : LevelObject(deleteOnUnload) {}

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    ph::phBody* GetBody() const override { return body; }
    // Destroys the body with its user record, then the base Unload (which may delete the object).
    void Unload() override;

    // The common record, then CreateBody.
    void Load(const LevelObjectData& record);
    // The static body of the four walls from the scene node's model box, placed and turned as
    // the object. An object without a node of its own (a pooled or missing model) gets no body
    // and one log line.
    void CreateBody();

    ph::phBody* body = nullptr;
};
