/*
 * Builds the framebuffer a view draws into, presents it to the view's window, and passes touches,
 * keys and mouse input on to the application's input devices. initWithFrame and resizeTo make the
 * buffers through createFrameBuffer; bind selects them for drawing, and flush resolves the samples
 * if needed and presents. Settings, context, screen and window have to be set before
 * initWithFrame, and the context must be current whenever buffers are made or deleted. Input that
 * finds no application or device is dropped.
 */
#include "kzf/app/GLView.h"

#include "kzf/app/App.h"
#include "kzf/app/DeviceClass.h"
#include "kzf/console/Console.h"
#include "kzf/input/InputManager.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>

namespace kzf {

namespace {

// Finds a name only as a whole word in the space-separated list: "GL_OES_depth24" does not match
// inside a longer name that starts the same way. A null list, which glGetString can return, counts
// as having no extensions.
bool HasExtension(const char* extensions, const char* name) {
    if (!extensions) return false;
    size_t length = std::strlen(name);
    for (const char* p = extensions; (p = std::strstr(p, name)) != nullptr; p += length) {
        // The start of the list is tested first, since p[-1] would read before it.
        bool startsWord = p == extensions || p[-1] == ' ';
        bool endsWord = p[length] == '\0' || p[length] == ' ';
        if (startsWord && endsWord) return true;
    }
    return false;
}

} // namespace

GenericGLView::GenericGLView() = default;

GenericGLView::~GenericGLView() {
    destroyFrameBuffer();
}

void GenericGLView::setCreationSettings(CreationSettings* settings) {
    // The pointer is kept, so the settings must outlive the view.
    creationSettings_ = settings;
    if (!settings) return;
    switch (settings->antiAliasSetting) {
    case 0:
        activateMSAA_ = false;
        desiredMSAA_ = 0;
        break;
    case 1:
        activateMSAA_ = true;
        desiredMSAA_ = 2;
        break;
    case 2:
    case 3:
        activateMSAA_ = true;
        desiredMSAA_ = 4;
        break;
    default:
        activateMSAA_ = true;
        // Other values switch multisampling on but ask for no samples, so createFrameBuffer still
        // takes the plain path.
        desiredMSAA_ = 0;
        break;
    }
    requestedDepthBits_ = settings->zBufferSize;
    requestedStencilBits_ = settings->useStencilbuffer ? 8 : 0;
}

void GenericGLView::setWindow(WindowSystem* windowSystem, PlatformWindow* window) {
    windowSystem_ = windowSystem;
    window_ = window;
}

uint32_t GenericGLView::ColorFormat() const {
    return requestedScreenBits_ <= 16 ? GL_RGB565 : GL_RGBA8;
}

bool GenericGLView::initWithFrame(const RectF& frame) {
    frame_ = frame;
    if (windowSystem_) {
        if (std::optional<float> scale = windowSystem_->GetScreenScale(screen_)) {
            contentScale_ = QueryDeviceClass() == kThirdGenTabletDeviceClass ? 1.41f : *scale;
            if (window_) windowSystem_->SetWindowContentScale(window_, contentScale_);
        }
    }
    // The names are zeroed without deleting anything, so this is for a view that has no buffers
    // yet; resizeTo is the way to replace existing ones.
    viewFramebuffer_ = viewRenderbuffer_ = depthRenderbuffer_ = stencilRenderbuffer_ = 0;
    resolveFramebuffer_ = resolveColorbuffer_ = 0;
    stencil1Supported_ = stencil4Supported_ = stencil8Supported_ = false;
    packedDepth24Stencil8Supported_ = depth24Supported_ = depth32Supported_ = false;
    initGL();
    return createFrameBuffer();
}

void GenericGLView::resizeTo(const SizeF& size) {
    // An unchanged size returns early and keeps the buffers with their contents. A real change
    // deletes and rebuilds them, so the next frame has to draw everything again.
    if (frame_.width == size.width && frame_.height == size.height) return;
    frame_.width = size.width;
    frame_.height = size.height;
    destroyFrameBuffer();
    createFrameBuffer();
}

void GenericGLView::initGL() {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    bool es2 = windowSystem_ && context_ && windowSystem_->GetContextApi(context_) == 2;
    stencil8Supported_ = HasExtension(extensions, "GL_OES_stencil8") || es2;
    packedDepth24Stencil8Supported_ = HasExtension(extensions, "GL_OES_packed_depth_stencil");
    depth24Supported_ = HasExtension(extensions, "GL_OES_depth24");
}

// Takes its size from the backing size, so StorageFromLayer must have run before. The new
// renderbuffer stays bound and the caller owns the name.
uint32_t GenericGLView::MakeRenderbuffer(uint32_t format, int samples) {
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    if (samples > 0) glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, backingWidth_, backingHeight_);
    else glRenderbufferStorage(GL_RENDERBUFFER, format, backingWidth_, backingHeight_);
    return name;
}

bool GenericGLView::AttachDepthAndStencil(int samples) {
    // One combined buffer serves both attachments. It is stored only as the depth buffer, so
    // destroyFrameBuffer deletes it once.
    if (requestedDepthBits_ == 24 && packedDepth24Stencil8Supported_ && requestedStencilBits_ == 8) {
        depthRenderbuffer_ = MakeRenderbuffer(GL_DEPTH24_STENCIL8, samples);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRenderbuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRenderbuffer_);
        return true;
    }
    // Anything but a supported request for 24 bits falls back to 16; a request for 32 gets 16 as
    // well. An unsupported stencil is left out without an error.
    uint32_t depthFormat = requestedDepthBits_ == 24 && depth24Supported_ ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16;
    depthRenderbuffer_ = MakeRenderbuffer(depthFormat, samples);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRenderbuffer_);
    if (stencil8Supported_ && requestedStencilBits_ >= 8) {
        stencilRenderbuffer_ = MakeRenderbuffer(GL_STENCIL_INDEX8, samples);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencilRenderbuffer_);
    }
    return true;
}

bool GenericGLView::StorageFromLayer() {
    // The queries below read the renderbuffer that is bound, so the caller binds its color buffer
    // first. Without a window the backing size keeps its old value.
    int width = 0;
    int height = 0;
    if (!windowSystem_ || !window_) return false;
    bool stored = windowSystem_->StorageFromDrawable(window_, ColorFormat(), width, height);
    // The size is what the renderbuffer really got, as the layer's storage would report it.
    GLint w = 0;
    GLint h = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    backingWidth_ = w;
    backingHeight_ = h;
    return stored;
}

int32_t GenericGLView::maxSamples() const {
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    return most;
}

bool GenericGLView::createFrameBuffer() {
    // Limits the wish to what the driver offers: 4 wanted with a maximum of 2 gives 2. samples_
    // stays 0 unless the multisampled buffers turn out complete.
    int samples = std::min<int>(desiredMSAA_, maxSamples());
    samples_ = 0;

    bool complete = false;
    if (activateMSAA_ && samples > 0) {
        // The resolve buffer comes first because its storage comes from the window and sets the
        // backing size. The multisampled buffers below are made with that size and must match it
        // for the blit in flush.
        glGenFramebuffers(1, &resolveFramebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer_);
        glGenRenderbuffers(1, &resolveColorbuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveColorbuffer_);
        StorageFromLayer();
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColorbuffer_);

        glGenFramebuffers(1, &viewFramebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, viewFramebuffer_);
        viewRenderbuffer_ = MakeRenderbuffer(ColorFormat(), samples);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, viewRenderbuffer_);
        AttachDepthAndStencil(samples);

        GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        // Both framebuffers must be complete. Checking the second one binds it, so the view's own
        // is bound again afterwards for drawing.
        if (status == GL_FRAMEBUFFER_COMPLETE) {
            glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer_);
            status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        }
        if (status == GL_FRAMEBUFFER_COMPLETE) {
            glBindFramebuffer(GL_FRAMEBUFFER, viewFramebuffer_);
            samples_ = samples;
            complete = true;
        } else {
            ReportError("Failed to make complete framebuffer object %x", unsigned(status));
        }
    } else {
        glGenFramebuffers(1, &viewFramebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, viewFramebuffer_);
        glGenRenderbuffers(1, &viewRenderbuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, viewRenderbuffer_);
        StorageFromLayer();
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, viewRenderbuffer_);
        AttachDepthAndStencil(0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) complete = true;
        else ReportError("failed to make complete framebuffer object.");
    }
    // A failed attempt leaves no half-built objects: all names return to 0.
    if (!complete) {
        destroyFrameBuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return false;
    }
    return true;
}

// Names of 0 are skipped and deleted ones become 0, so this works after a partial set-up and when
// called twice.
void GenericGLView::destroyFrameBuffer() {
    auto dropFramebuffer = [](uint32_t& name) {
        if (name) glDeleteFramebuffers(1, &name);
        name = 0;
    };
    auto dropRenderbuffer = [](uint32_t& name) {
        if (name) glDeleteRenderbuffers(1, &name);
        name = 0;
    };
    dropFramebuffer(viewFramebuffer_);
    dropRenderbuffer(viewRenderbuffer_);
    dropRenderbuffer(depthRenderbuffer_);
    dropRenderbuffer(stencilRenderbuffer_);
    dropFramebuffer(resolveFramebuffer_);
    dropRenderbuffer(resolveColorbuffer_);
}

bool GenericGLView::bind() {
    bool current = windowSystem_ && windowSystem_->MakeCurrent(context_, window_);
    // Framebuffer names belong to a context, so nothing is bound unless this view's context became
    // current.
    if (current) glBindFramebuffer(GL_FRAMEBUFFER, viewFramebuffer_);
    return current;
}

void GenericGLView::flush() {
    if (!windowSystem_) return;
    // The present goes to this view's window, whichever window the context drew to last.
    windowSystem_->MakeCurrent(context_, window_);
    if (activateMSAA_ && resolveFramebuffer_) {
        // The scissor test also clips blits, so a scissor left on by the frame would resolve just
        // a part of the picture. It is put back afterwards.
        GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        if (scissor) glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, viewFramebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer_);
        glBlitFramebuffer(0, 0, backingWidth_, backingHeight_, 0, 0, backingWidth_, backingHeight_, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        // Once resolved, the samples, depth and stencil are no longer needed, and the driver is
        // told it may drop them. The next frame cannot rely on their contents.
        const GLenum discard[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
        glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 3, discard);
        if (scissor) glEnable(GL_SCISSOR_TEST);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveColorbuffer_);
        windowSystem_->PresentFramebuffer(window_, resolveFramebuffer_, backingWidth_, backingHeight_);
    } else {
        glBindRenderbuffer(GL_RENDERBUFFER, viewRenderbuffer_);
        windowSystem_->PresentFramebuffer(window_, viewFramebuffer_, backingWidth_, backingHeight_);
    }
    // Leaves the view's own framebuffer bound, so later drawing does not land in the resolve
    // buffer.
    glBindFramebuffer(GL_FRAMEBUFFER, viewFramebuffer_);
}

void GenericGLView::runContextWork(const std::function<void()>& work) {
    // The work runs at once on the calling thread, with this view's window as the surface.
    if (windowSystem_) windowSystem_->MakeCurrent(context_, window_);
    work();
}

// ---------------------------------------------------------------------------------------

void MainGLView::Push(int32_t type, const std::vector<TouchPoint>& touches) {
    // Touches go to gamepad 0, one call for each touch.
    App* app = App::GetInstance();
    if (!app) return;
    Gamepad* pad = app->GetInputManager().GetGamepad(0);
    if (!pad) return;
    for (const TouchPoint& touch : touches) pad->PushTouch(0, type, touch.id, touch.x, touch.y, true);
}

void MainGLView::touchesBegan(const std::vector<TouchPoint>& touches) {
    Push(IET_TOUCHPAD_BEGAN, touches);
}

void MainGLView::touchesMoved(const std::vector<TouchPoint>& touches) {
    Push(IET_TOUCHPAD_MOVED, touches);
}

void MainGLView::touchesEnded(const std::vector<TouchPoint>& touches) {
    Push(IET_TOUCHPAD_ENDED, touches);
}

void MainGLView::touchesCancelled(const std::vector<TouchPoint>& touches) {
    // The application sees a cancelled touch as an ended one, so the finger does not stay down.
    touchesEnded(touches);
}

namespace {

// Looked up for each event, because the application may not exist yet or may be gone already.
Keyboard* AppKeyboard() {
    App* app = App::GetInstance();
    return app ? app->GetInputManager().GetKeyboard(0) : nullptr;
}

Mouse* AppMouse() {
    App* app = App::GetInstance();
    return app ? app->GetInputManager().GetMouse(0) : nullptr;
}

} // namespace

void MainGLView::keyDown(int32_t key) {
    if (Keyboard* keyboard = AppKeyboard()) keyboard->PushKey(IET_KEY_PRESSED, key);
}

void MainGLView::keyUp(int32_t key) {
    if (Keyboard* keyboard = AppKeyboard()) keyboard->PushKey(IET_KEY_RELEASED, key);
}

void MainGLView::mouseDown(int32_t button, float x, float y) {
    if (Mouse* mouse = AppMouse()) mouse->PushMouse(IET_MOUSE_BTN_DOWN, button, x, y, 0);
}

void MainGLView::mouseUp(int32_t button, float x, float y) {
    if (Mouse* mouse = AppMouse()) mouse->PushMouse(IET_MOUSE_BTN_UP, button, x, y, 0);
}

void MainGLView::mouseMoved(float x, float y) {
    if (Mouse* mouse = AppMouse()) mouse->PushMouse(IET_MOUSE_MOVED, 0, x, y, 0);
}

void MainGLView::scrollWheel(int32_t steps, float x, float y) {
    // The wheel steps travel in the last argument, which is 0 for the other mouse events.
    if (Mouse* mouse = AppMouse()) mouse->PushMouse(IET_MOUSE_WHEEL, 0, x, y, steps);
}

} // namespace kzf
