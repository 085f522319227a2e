/*
 * Turns tracked events into JSON texts and queues them until TakeCollected or a holder of the lock
 * removes them. The typed entry points all end in Track, which copies the definition out under the
 * lock, builds the text without it, logs a record if logging is on, and locks again to append. One
 * process-wide tracker is owned by a unique pointer and published through an atomic, so Create
 * must come before use, and Destroy must not run while another thread still uses the pointer.
 */
#include "kzot/TrackingManager.h"

#include "kzf/thread/SpinLock.h"

#include <json/value.h>
#include <json/writer.h>

#include <cmath>
#include <memory>

namespace kzot {

namespace {

std::unique_ptr<TrackingManager> g_owner;
std::atomic<TrackingManager*> g_tracker{nullptr};

// The event's JSON text. The data object keeps the definition's order, which JsonCpp's own
// objects (sorted by key) do not: the members are written here one by one, each value through
// JsonCpp's writer.
class EventText {
public:
    // The value must already be JSON text, since Write emits it as it stands. A repeated name
    // replaces the value but keeps the member's first position: a parameter named "ver" overwrites
    // the version yet stays in front.
    void Set(const std::string& name, std::string value) {
        for (auto& member : members_) {
            if (member.first == name) {
                member.second = std::move(value);
                return;
            }
        }
        members_.emplace_back(name, std::move(value));
    }

    std::string Write(int32_t eventId) const {
        std::string out = "{\"type\":" + std::to_string(eventId) +
                          ",\"ts\":\"INSERT_TS_HERE\",\"token\":\"INSERT_TOKEN_HERE\",\"data\":{";
        bool first = true;
        for (const auto& [name, value] : members_) {
            if (!first) out += ',';
            first = false;
            out += Json::valueToQuotedString(name.c_str());
            out += ':';
            out += value;
        }
        out += "}}";
        return out;
    }

private:
    std::vector<std::pair<std::string, std::string>> members_;
};

// The casts cut the 64-bit field to 32 bits: 4294967295 prints unchanged as Unsigned but as -1 as
// Integer.
std::string ValueText(const TrackValue& v) {
    switch (v.type) {
    case TrackType::Integer: return Json::valueToString(Json::LargestInt(int32_t(v.integer)));
    case TrackType::Unsigned: return Json::valueToString(Json::LargestUInt(uint32_t(v.integer)));
    case TrackType::Real:
        // JSON has no infinities or NaN: such a value goes out as null.
        return std::isfinite(v.real) ? Json::valueToString(v.real) : std::string("null");
    case TrackType::Text: return Json::valueToQuotedString(v.text.c_str());
    }
    return "null";
}

// Only the exact spellings "true" and "TRUE" count; a missing attribute or "True" means not
// batchable.
bool IsBatchable(const EventDefinition& definition) {
    auto it = definition.attributes.find("batchable");
    return it != definition.attributes.end() && (it->second == "true" || it->second == "TRUE");
}

using Locked = kzf::LockGuard<kzf::Mutex>;

} // namespace

TrackingManager* TrackingManager::Create(const std::string& version, int32_t gameId, int32_t flag) {
    Destroy();
    g_owner.reset(new TrackingManager(version, gameId, flag));
    g_tracker.store(g_owner.get(), std::memory_order_release);
    return g_owner.get();
}

TrackingManager* TrackingManager::GetInstance() {
    return g_tracker.load(std::memory_order_acquire);
}

void TrackingManager::Destroy() {
    // Unpublished before the delete, so a later GetInstance gets null instead of a dead pointer.
    // Pointers handed out earlier become invalid at the reset.
    g_tracker.store(nullptr, std::memory_order_release);
    g_owner.reset();
}

TrackingManager::TrackingManager(const std::string& version, int32_t gameId, int32_t flag)
    : version_(version), gameId_(gameId), flag_(flag) {}

TrackingManager::~TrackingManager() = default;

void TrackingManager::TrackEvent(int32_t eventId, int32_t priority, const std::string& first,
                                 const std::string& second, int32_t third, const std::string& fourth,
                                 uint32_t fifth) {
    TrackEvent<I>(eventId, priority, first, second, third, fourth, fifth);
}

void TrackingManager::Track(int32_t eventId, int32_t priority, const TrackValue* values, size_t count) {
    std::vector<std::string> parameters;
    bool batchable = false;
    {
        Locked hold(lock_);
        // The reference is used only under the lock, because SetDefinition on another thread may
        // replace the contents as soon as it is released; hence the copies.
        EventDefinition& definition = definitions_[eventId];
        parameters = definition.parameters;
        batchable = IsBatchable(definition);
    }

    EventText text;
    text.Set("ver", Json::valueToQuotedString(version_.c_str()));
    // Names and values pair by index, and an empty name drops its value without shifting the later
    // ones: names "a", "", "b" with values 1, 2, 3 give a=1 and b=3.
    for (size_t i = 0; i < parameters.size() && i < count; ++i) {
        if (parameters[i].empty()) continue;
        text.Set(parameters[i], ValueText(values[i]));
    }
    // Batchable wins over priority: an event with priority 1 still gets kind 2 if its definition
    // is batchable. Priorities other than 1 count as normal.
    int32_t kind = priority == 1 ? 1 : 0;
    if (batchable) {
        kind = 2;
        text.Set("count", "0");
    }
    CollectedEvent event{eventId, kind, text.Write(eventId)};

    if (IsLogging()) {
        Json::Value record(Json::objectValue);
        record["EventType"] = kind;
        record["Data"] = event.text;
        {
            Locked hold(lock_);
            record["KzotState"] = state_;
            record["InternalTimer"] = timer_;
            record["CurrentMessageQueueSize"] = Json::UInt64(messages_.size());
            record["CurrentPrioMessageQueueSize"] = Json::UInt64(priorityMessages_.size());
            // Read before this event is appended, so the first event on an empty queue logs 0. The
            // scope ends before WriteLog, which takes the same lock itself.
            record["CollectorQueueSize"] = Json::UInt64(collected_.size());
        }
        WriteLog(record);
    }

    Locked hold(lock_);
    // Grows in fixed steps, so a full queue of 128 asks for room for 256, then 384. After
    // TakeCollected the queue starts again from an unallocated vector.
    if (collected_.size() == collected_.capacity()) collected_.reserve(collected_.capacity() + kQueueBlock);
    collected_.push_back(std::move(event));
}

void TrackingManager::SetDefinition(int32_t eventId, EventDefinition definition) {
    Locked hold(lock_);
    definitions_[eventId] = std::move(definition);
}

bool TrackingManager::GetDefinition(int32_t eventId, EventDefinition* out) {
    Locked hold(lock_);
    auto it = definitions_.find(eventId);
    if (it == definitions_.end()) return false;
    if (out) *out = it->second;
    return true;
}

std::vector<CollectedEvent> TrackingManager::TakeCollected() {
    Locked hold(lock_);
    std::vector<CollectedEvent> taken;
    // The swap moves no events one by one, which keeps the lock short, and it hands the allocation
    // to the caller along with the events.
    taken.swap(collected_);
    return taken;
}

size_t TrackingManager::CollectedCount() {
    Locked hold(lock_);
    return collected_.size();
}

size_t TrackingManager::CollectedCapacity() {
    Locked hold(lock_);
    return collected_.capacity();
}

void TrackingManager::WriteLog(const Json::Value& record) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // Serialised before locking, so other threads do not wait for the JSON writer; the empty
    // indentation keeps each record on one line.
    std::string line = Json::writeString(builder, record);
    Locked hold(lock_);
    log_.push_back(std::move(line));
}

std::vector<std::string> TrackingManager::GetLog() {
    Locked hold(lock_);
    return log_;
}

void TrackingManager::Update(double frameMs) {
    Locked hold(lock_);
    timer_ += frameMs;
}

void TrackingManager::SetState(int32_t state) {
    Locked hold(lock_);
    state_ = state;
}

int32_t TrackingManager::GetState() {
    Locked hold(lock_);
    return state_;
}

double TrackingManager::GetTimer() {
    Locked hold(lock_);
    return timer_;
}

} // namespace kzot
