#include "kzf/app/HeadlessShell.h"

#include <sys/utsname.h>

namespace kzf {

HeadlessShell::HeadlessShell(int width, int height, float scale)
    : width_(width), height_(height), scale_(scale < 1.0f ? 1.0f : scale) {}

void HeadlessShell::InitView(CreationSettings& settings, AppViewInfo&) {
    settings.screenScale = scale_;
    settings.windowWidth = int32_t(float(width_) * scale_);
    settings.windowHeight = int32_t(float(height_) * scale_);
    if ((settings.driverType & 3) == 0) settings.driverType = 3;
}

GraphicsContext* HeadlessShell::GetMainContext() {
    return nullptr;
}

bool HeadlessShell::Prepare(int screen) {
    return screen == 0;
}

void HeadlessShell::Present(int) {}

int HeadlessShell::GetFrameBuffer(int screen) {
    return screen == 0 ? 0 : -1;
}

void HeadlessShell::GetWindowSize(int screen, int& width, int& height) {
    width = screen == 0 ? width_ : 0;
    height = screen == 0 ? height_ : 0;
}

bool HeadlessShell::ConnectDisplay(int) {
    return false;
}

bool HeadlessShell::DisconnectDisplay(int) {
    return false;
}

int HeadlessShell::GetDisplayStatus(int screen) {
    return screen == 0 ? kScreenInUse : kScreenAbsent;
}

bool HeadlessShell::SetCurrentContext(GraphicsContext* context) {
    return context == nullptr;
}

GraphicsContext* HeadlessShell::GetCurrentContext() {
    return nullptr;
}

std::optional<bool> HeadlessShell::IsMultitaskingSupported() {
    // A desktop process goes on running in the background.
    return true;
}

std::string HeadlessShell::GetMachineName() {
    utsname names;
    if (uname(&names) != 0) return std::string();
    return names.machine;
}

std::string HeadlessShell::GetBundleFolder() {
    std::lock_guard<std::mutex> guard(mutex_);
    return bundle_;
}

std::string HeadlessShell::GetDocumentsFolder() {
    std::lock_guard<std::mutex> guard(mutex_);
    return documents_;
}

std::string HeadlessShell::GetTemporaryFolder() {
    std::lock_guard<std::mutex> guard(mutex_);
    return temporary_;
}

void HeadlessShell::SetFolders(const std::string& bundle, const std::string& documents, const std::string& temporary) {
    std::lock_guard<std::mutex> guard(mutex_);
    bundle_ = bundle;
    documents_ = documents;
    temporary_ = temporary;
}

void HeadlessShell::SetAccelerometerReceiver(AccelerometerReceiver* receiver, double interval) {
    std::lock_guard<std::mutex> guard(mutex_);
    receiver_ = receiver;
    interval_ = receiver ? interval : 0.0;
}

void HeadlessShell::RemoveAccelerometerReceiver(AccelerometerReceiver* receiver) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (receiver_ == receiver) {
        receiver_ = nullptr;
        interval_ = 0.0;
    }
}

AccelerometerReceiver* HeadlessShell::GetAccelerometerReceiver() {
    std::lock_guard<std::mutex> guard(mutex_);
    return receiver_;
}

double HeadlessShell::GetAccelerometerInterval() {
    std::lock_guard<std::mutex> guard(mutex_);
    return interval_;
}

} // namespace kzf
