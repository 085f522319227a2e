#pragma once
// Remote notifications: their payloads and the source that registers the device for them. On
// this platform there is no notification service: registration fails at once and nothing
// arrives; tests hand payloads to the delegate themselves.
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

class GameDelegate;

// A notification's payload: a dictionary of texts and nested dictionaries.
class PushPayload {
public:
    PushPayload& Set(const std::string& key, const std::string& text);
    PushPayload& Set(const std::string& key, const PushPayload& dictionary);
    bool Empty() const { return entries_.empty(); }
    // The text at a path of keys ({"aps", "alert", "body"}); "" when a key is missing or the
    // path ends on a dictionary or runs through a text.
    std::string Text(std::initializer_list<const char*> path) const;
    // A one-line description for the log: "key = value; key = (...)".
    std::string Describe() const;

private:
    struct Value {
        std::string text;
        std::shared_ptr<PushPayload> dictionary;
    };
    std::map<std::string, Value> entries_;
};

// Notification types.
constexpr int kNotificationBadge = 1;
constexpr int kNotificationSound = 2;
constexpr int kNotificationAlert = 4;

class PushSource {
public:
    virtual ~PushSource() = default;
    // Asks for remote notifications of the types; the outcome reaches the delegate as a device
    // token or as a failure, possibly at once.
    virtual void RegisterForRemoteNotifications(int types, GameDelegate& delegate) = 0;
    // The types the user allows.
    virtual int EnabledRemoteNotificationTypes() = 0;
};

// This platform's source: registration fails at once, no type is enabled.
class LinuxPushSource : public PushSource {
public:
    void RegisterForRemoteNotifications(int types, GameDelegate& delegate) override;
    int EnabledRemoteNotificationTypes() override { return 0; }
};

// The source in use (this platform's unless replaced; null restores it).
PushSource* GetPushSource();
void SetPushSource(PushSource* source);
