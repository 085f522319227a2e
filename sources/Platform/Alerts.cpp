/*
 * Logs alerts and lets another presenter take over through an atomic pointer.
 */
#include "Platform/Alerts.h"

#include "Platform/SystemUI.h"

#include <atomic>

namespace {
std::atomic<int> g_nextAlert{1};
LinuxAlertPresenter g_linuxPresenter;
std::atomic<AlertPresenter*> g_presenter{nullptr};
} // namespace

int LinuxAlertPresenter::Show(const AlertRequest& request) {
    // fetch_add gives the value before the addition, so the first id is 1.
    int id = g_nextAlert.fetch_add(1, std::memory_order_acq_rel);
    PlatformLog("Alert: %s: %s [%s]%s%s%s\n", request.title.c_str(), request.message.c_str(),
                request.cancelButton.c_str(), request.otherButton.empty() ? "" : " [", request.otherButton.c_str(),
                request.otherButton.empty() ? "" : "]");
    return id;
}

AlertPresenter* GetAlertPresenter() {
    AlertPresenter* presenter = g_presenter.load(std::memory_order_acquire);
    // Null stands for the built-in presenter. A replacement is held by plain pointer and not
    // owned, so it must outlive its use here.
    return presenter ? presenter : &g_linuxPresenter;
}

void SetAlertPresenter(AlertPresenter* presenter) {
    g_presenter.store(presenter, std::memory_order_release);
}
