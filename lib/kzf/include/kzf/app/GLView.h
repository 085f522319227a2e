#pragma once
#include "kzf/app/CreationSettings.h"
#include "kzf/app/WindowSystem.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kzf {

class AppDelegate;

// One touch of a touch set: its identity and its position in the view, in points.
struct TouchPoint {
    int32_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
};

// The framework's OpenGL ES view: one frame buffer (optionally multisampled, with a resolve
// buffer) built from the creation settings, whose colour storage comes from the window the
// view lives in. The delegate creates views on the main thread; bind and flush run on the
// frame thread, which owns the view's context while it draws.
class GenericGLView {
public:
    GenericGLView();
    // Destroys the frame buffer (in the view's context, which the caller has made current).
    virtual ~GenericGLView();
    GenericGLView(const GenericGLView&) = delete;
    GenericGLView& operator=(const GenericGLView&) = delete;

    // Keeps the settings pointer and derives multisampling, depth and stencil from it.
    void setCreationSettings(CreationSettings* settings);
    void setScreen(int screen) { screen_ = screen; }
    void setContext(GraphicsContext* context) { context_ = context; }
    // The window whose drawable gives the colour storage, and its window system.
    void setWindow(WindowSystem* windowSystem, PlatformWindow* window);
    void setDelegate(AppDelegate* delegate) { delegate_ = delegate; }

    // Takes the content scale from the screen (1.41 on device class 8), picks the colour
    // format, then builds the frame buffer in the current context. True when it is complete.
    virtual bool initWithFrame(const RectF& frame);
    // Reads the extension string into the support flags.
    void initGL();
    // Builds the frame buffer; false (after a report and with every name 0) when incomplete.
    bool createFrameBuffer();
    void destroyFrameBuffer();
    // Makes the view's context current (drawing to the view's window) and binds the frame
    // buffer. False when the context could not be made current.
    bool bind();
    // Resolves (when multisampling), presents in the window and binds the frame buffer again.
    void flush();
    // What the delegate's Present does for this view's screen: flush. A view whose frames run
    // on a thread of their own may gather a frame's presents into one.
    virtual void present() { flush(); }
    // The frame buffer is not rebuilt when the layout changes.
    virtual void layoutSubviews() {}
    // The window was resized to `size` points: the view takes that frame and builds its frame
    // buffer again at the window's new drawable size, as a view made at that size would have.
    // In the view's context.
    void resizeTo(const SizeF& size);

    // The delegate's frame asks the main view to draw first. False: the view leaves the
    // frame to the delegate, which runs the application's Update itself.
    virtual bool drawView() { return false; }
    // Runs main-thread work that needs the view's context, made current for it, apart from
    // any frame.
    virtual void runContextWork(const std::function<void()>& work);
    // Stops whatever draws frames for this view (before the application goes).
    virtual void stopDrawing() {}

    // Accessors.
    GraphicsContext* context() const { return context_; }
    int screen() const { return screen_; }
    CreationSettings* creationSettings() const { return creationSettings_; }
    PlatformWindow* window() const { return window_; }
    WindowSystem* windowSystem() const { return windowSystem_; }
    AppDelegate* delegate() const { return delegate_; }
    const RectF& frame() const { return frame_; }
    float contentScale() const { return contentScale_; }
    bool activateMSAA() const { return activateMSAA_; }
    int32_t desiredMSAA() const { return desiredMSAA_; }
    int32_t requestedScreenBits() const { return requestedScreenBits_; }
    int32_t requestedDepthBits() const { return requestedDepthBits_; }
    int32_t requestedStencilBits() const { return requestedStencilBits_; }
    uint32_t viewFramebuffer() const { return viewFramebuffer_; }
    uint32_t viewRenderbuffer() const { return viewRenderbuffer_; }
    uint32_t depthRenderbuffer() const { return depthRenderbuffer_; }
    uint32_t stencilRenderbuffer() const { return stencilRenderbuffer_; }
    uint32_t resolveFramebuffer() const { return resolveFramebuffer_; }
    uint32_t resolveColorbuffer() const { return resolveColorbuffer_; }
    // The sample count the frame buffer was built with (0: single-sampled).
    int32_t samples() const { return samples_; }
    int32_t backingWidth() const { return backingWidth_; }
    int32_t backingHeight() const { return backingHeight_; }
    bool Stencil1Supported() const { return stencil1Supported_; }
    bool Stencil4Supported() const { return stencil4Supported_; }
    bool Stencil8Supported() const { return stencil8Supported_; }
    bool PackedDepth24Stencil8Supported() const { return packedDepth24Stencil8Supported_; }
    bool Depth24Supported() const { return depth24Supported_; }
    bool Depth32Supported() const { return depth32Supported_; }

protected:
    // The colour format of the storage: RGB565 for 16 bits or less, else RGBA8.
    uint32_t ColorFormat() const;
    // The implementation's largest sample count.
    virtual int32_t maxSamples() const;
    void setRequestedScreenBits(int32_t bits) { requestedScreenBits_ = bits; }

private:
    bool AttachDepthAndStencil(int samples);
    uint32_t MakeRenderbuffer(uint32_t format, int samples);
    bool StorageFromLayer();

    int32_t backingWidth_ = 0;
    int32_t backingHeight_ = 0;
    bool activateMSAA_ = false;
    int32_t desiredMSAA_ = 0;
    int32_t samples_ = 0;
    int32_t requestedScreenBits_ = 32;
    int32_t requestedDepthBits_ = 24;
    int32_t requestedStencilBits_ = 8;
    int screen_ = 0;
    GraphicsContext* context_ = nullptr;
    uint32_t viewFramebuffer_ = 0;
    uint32_t viewRenderbuffer_ = 0;
    uint32_t depthRenderbuffer_ = 0;
    uint32_t stencilRenderbuffer_ = 0;
    uint32_t resolveFramebuffer_ = 0;
    uint32_t resolveColorbuffer_ = 0;
    bool stencil1Supported_ = false;
    bool stencil4Supported_ = false;
    bool stencil8Supported_ = false;
    bool packedDepth24Stencil8Supported_ = false;
    bool depth24Supported_ = false;
    bool depth32Supported_ = false;
    CreationSettings* creationSettings_ = nullptr;

    WindowSystem* windowSystem_ = nullptr;
    PlatformWindow* window_ = nullptr;
    AppDelegate* delegate_ = nullptr;
    RectF frame_;
    float contentScale_ = 1.0f;
};

// The main screen's view: feeds touches to touch pad 0 of the gamepad device, and a
// desktop's keys and mouse to the keyboard and mouse devices.
class MainGLView : public GenericGLView {
public:
    bool canBecomeFirstResponder() const { return true; }
    // Touch-pad events 214, 215 and 216 in the set's order, positions converted by the
    // application.
    virtual void touchesBegan(const std::vector<TouchPoint>& touches);
    virtual void touchesMoved(const std::vector<TouchPoint>& touches);
    virtual void touchesEnded(const std::vector<TouchPoint>& touches);
    // Ends the touches as touchesEnded does.
    virtual void touchesCancelled(const std::vector<TouchPoint>& touches);
    // Key events 204 and 205 for a key index.
    virtual void keyDown(int32_t key);
    virtual void keyUp(int32_t key);
    // Mouse events 200 to 203; positions in the view, in points.
    virtual void mouseDown(int32_t button, float x, float y);
    virtual void mouseUp(int32_t button, float x, float y);
    virtual void mouseMoved(float x, float y);
    virtual void scrollWheel(int32_t steps, float x, float y);
    virtual void motionBegan() {}
    virtual void motionEnded() {}
    virtual void motionCancelled() { motionEnded(); }

private:
    void Push(int32_t type, const std::vector<TouchPoint>& touches);
};

} // namespace kzf
