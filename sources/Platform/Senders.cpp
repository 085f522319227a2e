#include "Platform/Senders.h"

#include <atomic>

namespace {
std::atomic<LinkOutService*> g_links{nullptr};
std::atomic<GameInfoSender*> g_gameInfo{nullptr};
std::atomic<TrackingSenderFactory*> g_tracking{nullptr};
} // namespace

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

} // namespace Senders
