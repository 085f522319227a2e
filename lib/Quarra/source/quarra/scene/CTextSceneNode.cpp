/*
 * Draws a line of text at the screen position of a point in the scene: registration queues the
 * node as transparent, and render then projects its absolute position and hands the text to the
 * font.
 */
#include "quarra/scene/CTextSceneNode.h"

#include "quarra/gui/IGUIFont.h"
#include "quarra/scene/CCollisionManager.h"
#include "quarra/scene/CSceneManager.h"

#include <cwchar>

namespace quarra {

CTextSceneNode::CTextSceneNode(int32_t id, IGUIFont* font, CCollisionManager* collisionManager,
                               const vector3d& position, const wchar_t* text, color textColour)
    : ITextSceneNode(id, position),
      Text(text ? text : L""),
      TextColour(textColour),
      Font(font),
      CollisionManager(collisionManager) {
    // The font's reference is held for the node's lifetime and dropped in the destructor; the
    // collision manager is kept as a plain pointer.
    if (Font) Font->grab();
}

CTextSceneNode::~CTextSceneNode() {
    if (Font) Font->drop();
}

int32_t CTextSceneNode::onRegisterSceneNode(intptr_t context) {
    if (SceneManager)
        SceneManager->getRegistrationTarget()->registerNodeForRendering(this, context, nullptr, 0, ESNRP_TRANSPARENT,
                                                                        nullptr, kNodeRenderingLayer);
    return 1;
}

void CTextSceneNode::render(uint32_t) {
    if (!Font || !CollisionManager) return;
    const vector2di at = CollisionManager->projectToScreen(getAbsolutePosition());
    Font->draw(Text.c_str(), rect(at.X, at.Y, at.X + 1, at.Y + 1), TextColour, true, true, nullptr);
}

void CTextSceneNode::setText(const wchar_t* text) {
    // Null becomes an empty text, as in the constructor.
    Text.assign(text ? text : L"");
}

} // namespace quarra
