#pragma once
// Prints its text with a font, centred on the screen position of its absolute translation as
// the scene's active camera sees it. Registers every frame in the transparent pass; has an
// empty box and is not cloned.
#include "quarra/core/EngineString.h"
#include "quarra/scene/ITextSceneNode.h"

namespace quarra {

class CCollisionManager;
class IGUIFont;

class CTextSceneNode : public ITextSceneNode {
public:
    // The font is grabbed; the collision manager is not (it belongs to the scene manager). A
    // null text is the empty one.
    CTextSceneNode(int32_t id, IGUIFont* font, CCollisionManager* collisionManager, const vector3d& position,
                   const wchar_t* text, color textColour);
    ~CTextSceneNode() override;

    int32_t onRegisterSceneNode(intptr_t context) override;
    // Nothing without font or collision manager.
    void render(uint32_t data) override;
    const box3d& getBoundingBox() const override { return BoundingBox; }
    uint32_t getType() const override { return ESNT_TEXT; }
    RefPtr<ISceneNode> clone() override { return nullptr; }

    void setText(const wchar_t* text) override;
    void setTextColour(color c) override { TextColour = c; }
    const EngineWString& getText() const { return Text; }
    color getTextColour() const { return TextColour; }

private:
    EngineWString Text;
    color TextColour;
    IGUIFont* Font;
    CCollisionManager* CollisionManager;
    box3d BoundingBox;
};

} // namespace quarra
