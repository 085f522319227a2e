/*
 * Holds the parts of the drawing state that need no engine: the paired 3D matrix and character
 * stacks, the perspective figures worked out from a field of view, and the process-wide handler
 * pointer, which is stored without taking ownership.
 */
#include "swfplayer/swf/RenderHandler.h"

#include <cmath>

namespace swfplayer {

namespace {
RenderHandler* g_renderHandler = nullptr;
} // namespace

RenderHandler::~RenderHandler() = default;

void RenderHandler::push3DTransform(const float* matrix, DisplayCharacter* id) {
    SwfMatrix4 m;
    if (matrix)
        for (int i = 0; i < 16; ++i) m.m[i] = matrix[i];
    // The stacks stay paired: an id without its matrix would misread every later top.
    if (!transform3DStack.pushBack(m)) return;
    if (!id3DStack.pushBack(id)) transform3DStack.popBack();
}

void RenderHandler::pop3DTransform() {
    transform3DStack.popBack();
    id3DStack.popBack();
}

void RenderHandler::setPerspective(float fov, const int32_t size[2]) {
    const double angle = double(fov) * 3.14159265358979323846 * 0.5 / 180.0;
    // Half the width over the tangent would be the usual distance; here the full width is used, so
    // 90 degrees gives a focal length of about the width itself.
    focalLength = float(double(size[0]) / std::tan(angle));
    cosHalfFieldOfView = float(std::cos(angle));
    fieldOfView = fov;
    movieWidth = size[0];
    movieHeight = size[1];
    for (SwfMatrix4& m : transform3DStack) m.setIdentity();
    transform3DStack.resize(0);
    id3DStack.resize(0);
}

RenderHandler* swf_get_render_handler() {
    return g_renderHandler;
}

void swf_set_render_handler(RenderHandler* handler) {
    g_renderHandler = handler;
}

} // namespace swfplayer
