#pragma once
// The application's activity notifications (the platform's notification centre for "will
// resign active" and "did become active"): the delegate posts them after its own handling,
// observers such as the movie player react. Main thread.
#include <functional>

enum class AppNotification {
    kWillResignActive,
    kDidBecomeActive,
};

namespace AppNotifications {

using Observer = std::function<void(AppNotification)>;

// Returns the observer's id (never 0).
int AddObserver(Observer observer);
// Unknown ids and 0 are ignored.
void RemoveObserver(int id);
// Tells every observer, in the order they were added. An observer may add or remove
// observers; those removed before their turn are not told.
void Post(AppNotification notification);

} // namespace AppNotifications
