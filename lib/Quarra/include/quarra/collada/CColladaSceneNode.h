#pragma once
// The scene nodes a scene database builds from a file's node records, and the base they share
// with the root scene node: a handle on the database that made the node (keeping the file
// alive) and the node record, which gives the node its UID, scope id, extra data and the
// transformation it can be reset to. A node's box is the union of the boxes of its drawn and
// grouping children (computeBoundingBox), -1..1 until computed.
#include "quarra/collada/SColladaRoot.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <cstdint>
#include <memory>

namespace quarra {

class CColladaDatabase;

class CColladaNodeBase : public CEmptySceneNode {
public:
    // Takes a handle of its own on `database` (null: none); `record` may be null (the root).
    CColladaNodeBase(const CColladaDatabase* database, const SColladaNode* record);
    ~CColladaNodeBase() override;

    // Null for a node made without a database.
    const CColladaDatabase* getDatabase() const { return Database.get(); }
    const SColladaNode* getRecord() const { return Record; }

    // The record's id and scope id ("" without a record).
    const char* getUID() const override;
    const char* getScopeID() const override;
    // The record's extra data and its first word (null and 0 without).
    const void* getExtraData() const;
    uint32_t getExtraDataWord() const;

    // Position, rotation and scale from the record (nothing without one); with `recursive`, the
    // same on every child.
    void resetToRecordTransform(bool recursive) override;

    // The union of the children's boxes (mesh, skinned, modular, facing and collada nodes; the
    // collada and facing children recompute theirs first), each transformed by the child's
    // relative transformation. A node without such children keeps its box.
    virtual void computeBoundingBox();
    void setBoundingBox(const box3d& box) { Box = box; }

    // The type codes computeBoundingBox counts.
    static bool countsInBoundingBox(uint32_t type);

protected:
    // The union described at computeBoundingBox; false (and `out` untouched) without children
    // that count.
    bool unionOfChildBoxes(box3d& out);
    void copyColladaMembers(const CColladaNodeBase& other);

    std::unique_ptr<CColladaDatabase> Database;
    const SColladaNode* Record;
};

// A node of the file's node tree ("daen").
class CColladaSceneNode : public CColladaNodeBase {
public:
    static constexpr uint32_t kType = makeSceneNodeType('d', 'a', 'e', 'n');

    CColladaSceneNode(const CColladaDatabase* database, const SColladaNode* record)
        : CColladaNodeBase(database, record) {}

    uint32_t getType() const override { return kType; }
    RefPtr<ISceneNode> clone() override;
};

} // namespace quarra
