#pragma once
// What the delegate asks of the link-outs and of the game-info and tracking senders. They
// implement these interfaces and install themselves; until a service is installed the
// delegate logs the request and drops it.
#include <memory>
#include <string>

// Builds and opens a link-out: kind 0 Twitter, 1 Facebook, 2 review, 3 promoted game, 4 store,
// 5 customer support, 6 privacy notice. Main thread.
class LinkOutService {
public:
    virtual ~LinkOutService() = default;
    virtual void enterLink(int languageIndex, int kind) = 0;
};

// Sends the game-info record; resume is 1 when the application returns to the foreground.
class GameInfoSender {
public:
    virtual ~GameInfoSender() = default;
    virtual void QRBSendGameInfo(int languageIndex, const std::string& version, const std::string& productCode,
                                 int resume) = 0;
};

// Posts one block of form-encoded text; -1 while a post is in flight, else 0.
class TrackingSender {
public:
    virtual ~TrackingSender() = default;
    virtual int getContentLink(void* caller, const std::string& url, const std::string& content) = 0;
};

// Makes a tracking sender for each post.
class TrackingSenderFactory {
public:
    virtual ~TrackingSenderFactory() = default;
    virtual std::unique_ptr<TrackingSender> CreateTrackingSender() = 0;
};

// Sends the device's user information (its token, language and identifiers) on a thread of
// its own; the frame starts it once a notification token has come and the network is
// reachable.
class UserInfoSender {
public:
    virtual ~UserInfoSender() = default;
    virtual void SendUserInfo() = 0;
};

// Whether the network can be reached: some interface other than the loopback is up and
// running with an address. Any thread.
bool IsNetworkReachable();
// Tests answer the reachability question themselves; null asks the machine again.
void SetNetworkReachableQuery(bool (*query)());

namespace Senders {

// Null uninstalls. Any thread.
void SetLinkOutService(LinkOutService* service);
LinkOutService* GetLinkOutService();
void SetGameInfoSender(GameInfoSender* sender);
GameInfoSender* GetGameInfoSender();
void SetTrackingSenderFactory(TrackingSenderFactory* factory);
TrackingSenderFactory* GetTrackingSenderFactory();
void SetUserInfoSender(UserInfoSender* sender);
UserInfoSender* GetUserInfoSender();
// The installed sender's SendUserInfo; without one the request is logged and dropped.
void SendUserInfo();

} // namespace Senders
