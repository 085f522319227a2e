#pragma once
// Parent markers carry a set of other named level objects with them: activated, deactivated,
// moved or turned, the marker takes its children along, keeping the offsets and relative
// rotations they had when it took them over. Random encounters place groups of objects with
// them. A jump marker is a parent marker that defines a stunt jump: its own box is the zone
// that arms the jump, and its children, found by names derived from its own, are the jump's
// camera, its start zone and its landing zones. Leaving the start zone airborne starts the
// jump script in slow motion; landing in a landing zone completes the jump, and the first
// completion of each jump is saved and counted. Game thread only.
#include "Game/World/Transformation.h"

#include "quarra/core/Geometry.h"
#include "quarra/core/Quaternion.h"
#include "quarra/core/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

// The parent marker's spawn record: the common record, then an int32 count N and N strings,
// the children's names.
struct ParentMarkerData : LevelObjectData {
    std::vector<std::string> childNames;

    // The common record, then the names. A count below 0 or past what the bytes left can hold
    // gives no names, a name longer than the bytes left ends the names; each with a log line.
    // True when the whole record came.
    bool Read(DataStream& stream);
    void Write(DataStream& stream) const;
};

// The jump marker's record: the parent marker's, then the trigger box as six int32, the
// maximum corner first.
struct JumpMarkerData : ParentMarkerData {
    int32_t triggerMax[3] = {};
    int32_t triggerMin[3] = {};

    bool Read(DataStream& stream);
    void Write(DataStream& stream) const;
};

class ParentMarker : public Transformation {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 28;
    using Record = ParentMarkerData;

    // A child as the marker took it over: the offset from the marker in world axes and the
    // rotation relative to the marker's.
    struct Child {
        LevelObject* object = nullptr;
        quarra::vector3d offset;
        quarra::quaternion rotation;
    };

    explicit ParentMarker(bool deleteOnUnload) : Transformation(deleteOnUnload) {}

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // The marker's own activation, then each child enabled.
    void Activate() override;
    // The marker's own deactivation, each child destroyed through the manager (which only
    // deactivates a named object), then the marker into list 3.
    void Deactivate() override;
    // Forgets the names and the children, then the base Unload (which may delete the object).
    void Unload() override;
    // Moves every child by the marker's move.
    void SetPosition(const quarra::vector3d& p) override;
    // Each child placed by the marker's new transformation times its own entry: its relative
    // rotation, and its offset as a translation.
    void SetRotation(const quarra::quaternion& q) override;
    void MoveTo(LevelObject* other) override { SnapTo(other); }
    // Takes the object's rotation, then its position.
    void SnapTo(LevelObject* object);

    // Transformation's load, then the children's names.
    void Load(const ParentMarkerData& record);
    // Finds each named child, notes its offset and relative rotation and moves it to list 3;
    // then forgets the names. A name that finds nothing is left out with a log line. Does
    // nothing once the marker has its children.
    void ResolveChildren();

    bool HasChildTable() const { return hasChildTable; }

    std::vector<std::string> childNames;
    std::vector<Child> children;
    int32_t childCount = 0;
    bool hasChildTable = false;

protected:
    // The child entry of an object at its current place.
    Child TakeOver(LevelObject* object) const;
    // Set while the marker passes an operation to its children: a child that leads back to the
    // marker (data naming the marker among its own descendants) is not passed it again.
    bool busy_ = false;
};

// The process-wide state of the stunt jumps.
struct JumpState {
    // Milliseconds an armed jump waits for its start.
    static constexpr float kArmingMs = 5000.0f;
    int32_t armedJumpId = -1;
    float armTimer = 0.0f;
    bool jumpInProgress = false;
    bool jumpsEnabled = true;
    // Jump markers with children, and one done flag per jump id below it (the progress file's
    // JUMP records).
    int32_t jumpCount = 0;
    std::vector<uint8_t> doneFlags;

    // jumpCount = count, with that many flags, all clear.
    void SetJumpCount(int32_t count);
    bool IsDone(int32_t jumpId) const;
};
JumpState& GetJumpState();

class JumpParentMarker : public ParentMarker {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 40;
    static constexpr int32_t kMetaType = 291;
    // The script a jump runs, and the alias it finds the jump's camera under.
    static constexpr const char* kScriptName = "JumpStart";
    static constexpr const char* kCameraAlias = "SceneCamera_Jump";
    // The text shown at the first completion of a jump.
    static constexpr int32_t kFirstCompletionText = 12865;
    using Record = JumpMarkerData;

    explicit JumpParentMarker(bool deleteOnUnload) : ParentMarker(deleteOnUnload) {}

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    bool IsSceneNodeVisible() const override { return true; }
    // UpdateBy with the frame time.
    float Update() override;
    // Arming, the arming clock (on the marker of jump 0), the start and the end of the jump.
    void UpdateBy(float elapsedMs);

    // The parent marker's load, then the trigger box.
    void Load(const JumpMarkerData& record);
    // With children: the jump id from the last two characters of the name, then the camera
    // "SceneCamera_Jump_<id>", the start zone "JumpParentMarker_Start_<id>" and the landing
    // zones "JumpParentMarker_End<i>_<id>", each moved to list 2. A marker whose name does not
    // end in two digits, or without its camera or start zone, gets no children and is logged; a
    // missing landing zone is left out with a log line.
    void ResolveChildren();
    // Resolves the jump markers of list 2 (metatype 291) and moves them to list 0 (their
    // children stay in list 2), counts the jumps and clears their done flags. A marker whose
    // jump id is not below the count is dropped (logged) and the count taken again.
    static void SetUpAll();

    quarra::box3d triggerBox;
    int32_t jumpId = -1;
};

// Whether p lies in the box, boundaries included.
bool InsideBox(const quarra::box3d& box, const quarra::vector3d& p);
