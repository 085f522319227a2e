#pragma once
// What a caller of the scene manager's XML scene files attaches to nodes of its own: read back
// per node, asked for per node when writing, and told of each node once it is complete.
namespace quarra {

class CAttributes;
class ISceneNode;

class ISceneUserDataSerializer {
public:
    virtual ~ISceneUserDataSerializer() = default;
    // After the node's attributes, materials, user data and children were read.
    virtual void onCreateNode(ISceneNode* node) = 0;
    // Each "attributes" element of the node's "userData".
    virtual void onReadUserData(ISceneNode* node, CAttributes* attributes) = 0;
    // The node's data to write, or null for none.
    virtual RefPtr<CAttributes> createUserData(ISceneNode* node) = 0;
};

} // namespace quarra
