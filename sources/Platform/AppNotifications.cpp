/*
 * Keeps a process-wide list of numbered callbacks and hands each posted notification to them in
 * order of registration. One mutex guards the list and the id counter; it is not held while a
 * callback runs, so a callback can add or remove observers without deadlock.
 */
#include "Platform/AppNotifications.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Entry {
    int id;
    AppNotifications::Observer observer;
};

std::mutex g_mutex;
std::vector<Entry> g_observers;
int g_nextId = 1;

} // namespace

namespace AppNotifications {

int AddObserver(Observer observer) {
    std::lock_guard<std::mutex> guard(g_mutex);
    int id = g_nextId++;
    if (g_nextId <= 0) g_nextId = 1;
    g_observers.push_back(Entry{id, std::move(observer)});
    return id;
}

void RemoveObserver(int id) {
    if (id == 0) return;
    std::lock_guard<std::mutex> guard(g_mutex);
    g_observers.erase(std::remove_if(g_observers.begin(), g_observers.end(), [id](const Entry& e) { return e.id == id; }),
                      g_observers.end());
}

void Post(AppNotification notification) {
    std::vector<int> ids;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        for (const Entry& e : g_observers) ids.push_back(e.id);
    }
    // Each id is looked up again just before its call; an observer added during the post is not in
    // ids and waits for the next one.
    for (int id : ids) {
        Observer observer;
        {
            std::lock_guard<std::mutex> guard(g_mutex);
            for (const Entry& e : g_observers)
                if (e.id == id) observer = e.observer;
        }
        // The local copy keeps the callable alive even if the observer removes its own entry.
        if (observer) observer(notification);
    }
}

} // namespace AppNotifications
