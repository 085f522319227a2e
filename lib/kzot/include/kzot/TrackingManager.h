#pragma once
// The event tracker: event definitions by id, the game's version text, and the queue of
// collected events that the sender takes under the tracker's lock. Every event is built by
// TrackEvent from an event id, a priority flag and up to 20 values whose JSON types the variant
// (A to I) fixes.
//
// STAND-IN: the tracker as the game's event builders meet it. The definition file, the message
// and priority queues' sending, the token, the timer's clock and the log file come with the
// tracking library's own sender, which replaces the state kept here (the builders stay).
#include "kzf/thread/Mutex.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Json {
class Value;
}

namespace kzot {

// An event's definition: its attributes (only "batchable" is read) and its parameter names in
// order; an empty name stands for a missing entry, whose value is skipped.
struct EventDefinition {
    std::map<std::string, std::string> attributes;
    std::vector<std::string> parameters;
};

// What the collected-event queue holds.
struct CollectedEvent {
    int32_t eventId = 0;
    // 2 batchable, 1 priority, 0 normal.
    int32_t kind = 0;
    std::string text;
};

enum class TrackType : uint8_t { Integer, Real, Unsigned, Text };

// One value of an event in its JSON type.
struct TrackValue {
    TrackType type = TrackType::Integer;
    int64_t integer = 0;   // Integer (int32 range) and Unsigned (uint32 range)
    double real = 0.0;
    std::string text;
};

constexpr size_t kMaxTrackValues = 20;

// The variants: the JSON types of the leading values; every further value is an integer.
template <TrackType... Leading>
struct TrackVariant {
    static constexpr std::array<TrackType, sizeof...(Leading)> kLeading{Leading...};
    static constexpr TrackType TypeAt(size_t i) { return i < kLeading.size() ? kLeading[i] : TrackType::Integer; }
};
using A = TrackVariant<>;
using B = TrackVariant<>;
using C = TrackVariant<TrackType::Unsigned>;
using D = TrackVariant<TrackType::Integer, TrackType::Real, TrackType::Unsigned>;
using E = TrackVariant<TrackType::Integer, TrackType::Integer, TrackType::Unsigned>;
using F = TrackVariant<TrackType::Integer, TrackType::Unsigned>;
using G = TrackVariant<TrackType::Real, TrackType::Unsigned, TrackType::Unsigned, TrackType::Real>;
using H = TrackVariant<TrackType::Integer, TrackType::Real, TrackType::Real, TrackType::Unsigned, TrackType::Unsigned>;
using I = TrackVariant<TrackType::Text, TrackType::Text, TrackType::Integer, TrackType::Text, TrackType::Unsigned>;

class TrackingManager {
public:
    // Makes the process's tracker (replacing an earlier one) with the game's version text, its
    // numeric tracking identifier and the start flag.
    static TrackingManager* Create(const std::string& version, int32_t gameId, int32_t flag);
    // The tracker, or null before Create. Any thread.
    static TrackingManager* GetInstance();
    // Drops the tracker (shutdown and tests).
    static void Destroy();

    ~TrackingManager();
    TrackingManager(const TrackingManager&) = delete;
    TrackingManager& operator=(const TrackingManager&) = delete;

    // Builds the event and appends it to the collected queue. Each value is converted to the
    // variant's type at its position (texts from anything convertible to a string view, reals
    // from any number, integers and unsigned values from integers, cut to 32 bits); the values
    // not given count as zeros (empty texts).
    // Values beyond the definition's parameters are ignored.
    template <class Variant, class... Values>
    void TrackEvent(int32_t eventId, int32_t priority, const Values&... values) {
        static_assert(sizeof...(Values) <= kMaxTrackValues, "at most 20 values");
        std::array<TrackValue, kMaxTrackValues> list;
        Fill<Variant>(list, std::index_sequence_for<Values...>{}, values...);
        for (size_t i = sizeof...(Values); i < kMaxTrackValues; ++i) list[i].type = Variant::TypeAt(i);
        Track(eventId, priority, list.data(), list.size());
    }
    // Variant I with its three texts by reference (the launch event).
    void TrackEvent(int32_t eventId, int32_t priority, const std::string& first, const std::string& second,
                    int32_t third, const std::string& fourth, uint32_t fifth);

    // The builder behind every variant.
    void Track(int32_t eventId, int32_t priority, const TrackValue* values, size_t count);

    // The definitions, guarded by the lock (events are built on the game thread and, for the
    // lifecycle events, on the main thread). TrackEvent adds an empty definition for an id it
    // does not know. GetDefinition copies one out; false when there is none.
    void SetDefinition(int32_t eventId, EventDefinition definition);
    bool GetDefinition(int32_t eventId, EventDefinition* out);

    const std::string& GetVersion() const { return version_; }
    int32_t GetGameId() const { return gameId_; }

    // The lock the sender takes the collected queue under.
    kzf::Mutex& GetLock() { return lock_; }
    // Caller holds the lock.
    std::vector<CollectedEvent>& GetCollectedQueue() { return collected_; }
    // Takes every collected event (under the lock).
    std::vector<CollectedEvent> TakeCollected();
    // Collected events and the queue's capacity in entries (under the lock).
    size_t CollectedCount();
    size_t CollectedCapacity();

    // The log: one record a tracked event while logging is on.
    void SetLogging(bool on) { logging_.store(on, std::memory_order_release); }
    bool IsLogging() const { return logging_.load(std::memory_order_acquire); }
    void WriteLog(const Json::Value& record);
    // The records written so far, as JSON texts (under the lock).
    std::vector<std::string> GetLog();

    // The per-frame update with the frame time in milliseconds: advances the internal timer.
    void Update(double frameMs);

    // Values the log records carry (under the lock).
    void SetState(int32_t state);
    int32_t GetState();
    double GetTimer();
    // The sender's queues of packed messages (empty in this stand-in).
    std::vector<std::string>& GetMessageQueue() { return messages_; }
    std::vector<std::string>& GetPriorityQueue() { return priorityMessages_; }

    // Entries the collected queue grows by.
    static constexpr size_t kQueueBlock = 128;

private:
    TrackingManager(const std::string& version, int32_t gameId, int32_t flag);

    template <TrackType T, class V>
    static void Put(TrackValue& out, const V& value) {
        out.type = T;
        if constexpr (T == TrackType::Text) {
            static_assert(std::is_convertible_v<const V&, std::string_view>, "a text value");
            out.text = std::string(std::string_view(value));
        } else if constexpr (T == TrackType::Real) {
            static_assert(std::is_arithmetic_v<V>, "a number");
            out.real = double(value);
        } else {
            static_assert(std::is_integral_v<V> || std::is_enum_v<V>, "an integer");
            if constexpr (T == TrackType::Unsigned) out.integer = int64_t(uint32_t(value));
            else out.integer = int64_t(int32_t(value));
        }
    }
    template <class Variant, class... Values, size_t... Is>
    static void Fill(std::array<TrackValue, kMaxTrackValues>& out, std::index_sequence<Is...>, const Values&... values) {
        (Put<Variant::TypeAt(Is)>(out[Is], values), ...);
    }

    std::string version_;
    int32_t gameId_ = 0;
    int32_t flag_ = 0;
    int32_t state_ = 0;
    double timer_ = 0.0;
    std::atomic<bool> logging_{false};
    std::map<int32_t, EventDefinition> definitions_;
    kzf::Mutex lock_;
    std::vector<CollectedEvent> collected_;
    std::vector<std::string> messages_;
    std::vector<std::string> priorityMessages_;
    std::vector<std::string> log_;
};

} // namespace kzot
