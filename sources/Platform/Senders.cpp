/*
 * Holds one atomic pointer for each installable service, and decides whether the network counts as
 * reachable. An installer stores with release order and a caller loads with acquire order, so
 * whoever sees the pointer also sees the object as it was set up before the install. Nothing here
 * deletes a service: it must outlive its last use, and uninstalling does not wait for a call
 * already running.
 */
#include "Platform/Senders.h"

#include "kzf/console/Console.h"

#include <atomic>

#include <ifaddrs.h>
#include <net/if.h>

namespace {
std::atomic<LinkOutService*> g_links{nullptr};
std::atomic<GameInfoSender*> g_gameInfo{nullptr};
std::atomic<TrackingSenderFactory*> g_tracking{nullptr};
std::atomic<UserInfoSender*> g_userInfo{nullptr};
std::atomic<bool (*)()> g_reachable{nullptr};
} // namespace

bool IsNetworkReachable() {
    // An installed query decides alone; the interfaces are then not looked at.
    if (bool (*query)() = g_reachable.load(std::memory_order_acquire)) return query();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool reachable = false;
    for (const ifaddrs* entry = list; entry && !reachable; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        // An entry without an address has a null ifa_addr. The loop stops at the first match, so
        // one such interface is enough.
        reachable = entry->ifa_addr && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return reachable;
}

void SetNetworkReachableQuery(bool (*query)()) {
    g_reachable.store(query, std::memory_order_release);
}

namespace Senders {

void SetLinkOutService(LinkOutService* service) {
    g_links.store(service, std::memory_order_release);
}

LinkOutService* GetLinkOutService() {
    return g_links.load(std::memory_order_acquire);
}

void SetGameInfoSender(GameInfoSender* sender) {
    g_gameInfo.store(sender, std::memory_order_release);
}

GameInfoSender* GetGameInfoSender() {
    return g_gameInfo.load(std::memory_order_acquire);
}

void SetTrackingSenderFactory(TrackingSenderFactory* factory) {
    g_tracking.store(factory, std::memory_order_release);
}

TrackingSenderFactory* GetTrackingSenderFactory() {
    return g_tracking.load(std::memory_order_acquire);
}

void SetUserInfoSender(UserInfoSender* sender) {
    g_userInfo.store(sender, std::memory_order_release);
}

UserInfoSender* GetUserInfoSender() {
    return g_userInfo.load(std::memory_order_acquire);
}

void SendUserInfo() {
    // The pointer is loaded once, so an uninstall between the test and the call cannot turn it
    // null.
    if (UserInfoSender* sender = GetUserInfoSender()) sender->SendUserInfo();
    else kzf::Println("UpdateUserInfo: no sender; the user information is not sent");
}

} // namespace Senders
