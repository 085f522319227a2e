// The tracking event builders: every variant's JSON read back by Python's json module (keys,
// order and JSON types), batchable and priority kinds, unknown ids, extra values, the log
// record and the growth of the collected queue.
#include "kzot/TrackingManager.h"

#include "TestSupport.h"
#include "kzf/thread/SpinLock.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// Each JSON text read by Python and written back as one line: the event's keys, then each data
// member as name:type:value in the order the text has them.
std::vector<std::string> describe(const std::vector<std::string>& texts) {
    kztest::TempDir dir;
    std::string lines;
    // The script reads one event per line, so a text must not contain a raw line break; inside
    // JSON strings a line break is written as an escape.
    for (const std::string& t : texts) lines += t + "\n";
    kztest::writeFile(dir.file("events.txt"), lines);
    // Python's dict keeps the members in the order of the text, and its json module reads 3 as int
    // but 3.0 as float. That makes both the order and the number format visible to the tests.
    kztest::writeFile(dir.file("describe.py"), R"(import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    event = json.loads(line)
    data = event.get("data", {})
    members = " ".join("%s:%s:%s" % (k, type(v).__name__, v) for k, v in data.items())
    print("%s | %s" % (",".join(event.keys()), members))
)");
    int status = -1;
    std::string out = kztest::runOutput(std::string(kztest::python3()) + " " + kztest::shellQuote(dir.file("describe.py")) +
                                            " " + kztest::shellQuote(dir.file("events.txt")),
                                        &status);
    EXPECT_EQ(status, 0) << lines;
    std::vector<std::string> result;
    size_t start = 0;
    // Only text ended by a line break counts as a line, which fits print(). For "a\nb\n" the
    // pieces start at 0 and 2, and the search from 4 finds nothing and ends the loop.
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(out.substr(start, end - start));
    return result;
}

// The tracker is reached through static Create and Destroy calls, so each test gets a new one
// without definitions, events or log records from the test before.
class Tracking : public ::testing::Test {
protected:
    Tracking() { tracker_ = kzot::TrackingManager::Create("1.4.1c", 1234, 1); }
    ~Tracking() override { kzot::TrackingManager::Destroy(); }

    void define(int32_t id, std::vector<std::string> parameters, const char* batchable = nullptr) {
        kzot::EventDefinition d;
        d.parameters = std::move(parameters);
        // A null batchable leaves the attribute out altogether, which is a different case from an
        // attribute with a value that does not batch.
        if (batchable) d.attributes["batchable"] = batchable;
        tracker_->SetDefinition(id, d);
    }

    kzot::TrackingManager* tracker_;
};

// The start shared by every described event: its four top-level keys, then "ver" as the first data
// member with the version given to Create(). The values of ts and token vary or are unimportant
// here, so only their keys are compared.
const std::string kKeys = "type,ts,token,data | ver:str:1.4.1c";

TEST_F(Tracking, EveryVariantWritesItsTypesInDefinitionOrder) {
    // Names out of alphabetical order, one more parameter than values given, so that the
    // padding shows; JsonCpp's own objects would sort them.
    const std::vector<std::string> names = {"zeta", "alpha", "mid", "beta", "omega", "first", "last"};
    for (int32_t id = 1; id <= 9; ++id) define(id, names);
    // After the event id and the priority come the values, matched to the parameter names by
    // position. Six values meet seven names in each call, so "last" is always the padded one.
    tracker_->TrackEvent<kzot::A>(1, 0, -1, 2, -3, 4, 5, 6);
    tracker_->TrackEvent<kzot::B>(2, 0, 1, -2, 3, 4, 5, 6);
    // The first value of this variant is unsigned: -1 is written as 4294967295, which is 2^32 - 1.
    // The third value of D and E behaves the same way, so E's -7 becomes 4294967289.
    tracker_->TrackEvent<kzot::C>(3, 0, -1, -2, 3, 4, 5, 6);
    tracker_->TrackEvent<kzot::D>(4, 0, -5, 2.5, -1, 7, 8, 9);
    tracker_->TrackEvent<kzot::E>(5, 0, -5, -6, -7, 7, 8, 9);
    tracker_->TrackEvent<kzot::F>(6, 0, -5, 4294967295u, 1, 2, 3, 4);
    // The first value is a real, so the integer 3 passed here has to come out as 3.0.
    tracker_->TrackEvent<kzot::G>(7, 0, 3, 2, 3, 0.125, -1, 2);
    tracker_->TrackEvent<kzot::H>(8, 0, 9195, 12.0, 0.5, 77, 3, 4);
    tracker_->TrackEvent<kzot::I>(9, 0, "iPhone3,1", std::string("Linux \"6.1\" (é)"), 56563, "en", 7u, -2);
    // Taking the events also empties the queue, which is why the padding check at the end finds
    // its own event at position 0.
    const std::vector<kzot::CollectedEvent> events = tracker_->TakeCollected();
    ASSERT_EQ(events.size(), 9u);
    std::vector<std::string> texts;
    for (const auto& e : events) texts.push_back(e.text);
    const std::vector<std::string> expected = {
        "zeta:int:-1 alpha:int:2 mid:int:-3 beta:int:4 omega:int:5 first:int:6 last:int:0",
        "zeta:int:1 alpha:int:-2 mid:int:3 beta:int:4 omega:int:5 first:int:6 last:int:0",
        "zeta:int:4294967295 alpha:int:-2 mid:int:3 beta:int:4 omega:int:5 first:int:6 last:int:0",
        "zeta:int:-5 alpha:float:2.5 mid:int:4294967295 beta:int:7 omega:int:8 first:int:9 last:int:0",
        "zeta:int:-5 alpha:int:-6 mid:int:4294967289 beta:int:7 omega:int:8 first:int:9 last:int:0",
        "zeta:int:-5 alpha:int:4294967295 mid:int:1 beta:int:2 omega:int:3 first:int:4 last:int:0",
        "zeta:float:3.0 alpha:int:2 mid:int:3 beta:float:0.125 omega:int:-1 first:int:2 last:int:0",
        "zeta:int:9195 alpha:float:12.0 mid:float:0.5 beta:int:77 omega:int:3 first:int:4 last:int:0",
        "zeta:str:iPhone3,1 alpha:str:Linux \"6.1\" (é) mid:int:56563 beta:str:en omega:int:7 first:int:-2 last:int:0",
    };
    const std::vector<std::string> read = describe(texts);
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(read[i], kKeys + " " + expected[i]) << texts[i];
        EXPECT_EQ(events[i].eventId, int32_t(i + 1));
        EXPECT_EQ(events[i].kind, 0);
    }
    // The padding of a text position is an empty text.
    define(10, {"a", "b", "c", "d"});
    // One value for four parameters: the padding follows the type of each position, so b and d
    // become empty texts while c becomes 0.
    tracker_->TrackEvent<kzot::I>(10, 0, "x");
    EXPECT_EQ(describe({tracker_->TakeCollected().at(0).text}).at(0), kKeys + " a:str:x b:str: c:int:0 d:str:");
}

TEST_F(Tracking, KindsUnknownIdsExtraValuesAndMissingEntries) {
    define(20, {"a", "b"});
    // An empty parameter name writes no member but still uses up its value: of 1, 2, 3 the 2 is
    // dropped and c gets 3.
    define(21, {"a", "", "c"}, "true");
    define(22, {"a"}, "TRUE");
    define(23, {"a"}, "True");
    tracker_->TrackEvent<kzot::A>(20, 1, 1, 2, 3, 4, 5);   // values past the parameters are ignored
    tracker_->TrackEvent<kzot::A>(21, 1, 1, 2, 3);         // batchable whatever the priority
    tracker_->TrackEvent<kzot::A>(22, 0, 1);
    tracker_->TrackEvent<kzot::A>(23, 1, 1);               // only "true" and "TRUE" batch
    tracker_->TrackEvent<kzot::A>(24, 1, 1, 2);            // no definition: only "ver"
    // A priority of 7 ends up as kind 0, as the last entry of the expected kinds shows; only 1
    // made a priority event above.
    tracker_->TrackEvent<kzot::C>(25, 7, 1);
    const std::vector<kzot::CollectedEvent> events = tracker_->TakeCollected();
    ASSERT_EQ(events.size(), 6u);
    std::vector<int32_t> kinds;
    std::vector<std::string> texts;
    for (const auto& e : events) {
        kinds.push_back(e.kind);
        texts.push_back(e.text);
    }
    // Kind 2 is a batchable event, 1 a priority event and 0 an ordinary one. Id 21 has priority 1
    // and still gets 2, while "True" on id 23 does not batch and leaves it at 1.
    EXPECT_EQ(kinds, (std::vector<int32_t>{1, 2, 2, 1, 1, 0}));
    // Batchable events end with an extra "count" of 0; the others have no such member.
    EXPECT_EQ(describe(texts), (std::vector<std::string>{
                                   kKeys + " a:int:1 b:int:2",
                                   kKeys + " a:int:1 c:int:3 count:int:0",
                                   kKeys + " a:int:1 count:int:0",
                                   kKeys + " a:int:1",
                                   kKeys,
                                   kKeys,
                               }));
    // The unknown ids now have empty definitions.
    kzot::EventDefinition added;
    ASSERT_TRUE(tracker_->GetDefinition(24, &added));
    EXPECT_TRUE(added.parameters.empty() && added.attributes.empty());
    // With a null target the call only tells whether the id is known.
    EXPECT_TRUE(tracker_->GetDefinition(25, nullptr));
}

TEST_F(Tracking, LogRecordsCarryTheSevenFields) {
    define(30, {"a"}, "true");
    tracker_->TrackEvent<kzot::A>(30, 0, 1);   // logging off: no record
    EXPECT_TRUE(tracker_->GetLog().empty());
    tracker_->SetLogging(true);
    tracker_->SetState(3);
    tracker_->Update(16.5);
    // The two queues get different lengths, 2 and 1, so that a record which mixed them up would
    // show.
    tracker_->GetMessageQueue().assign(2, "m");
    tracker_->GetPriorityQueue().assign(1, "p");
    tracker_->TrackEvent<kzot::A>(31, 1, 1);
    tracker_->TrackEvent<kzot::A>(30, 0, 5);
    const std::vector<std::string> log = tracker_->GetLog();
    ASSERT_EQ(log.size(), 2u);
    const std::vector<kzot::CollectedEvent> events = tracker_->TakeCollected();
    // Three events but two records: the one sent while logging was off was collected all the same.
    ASSERT_EQ(events.size(), 3u);

    kztest::TempDir dir;
    kztest::writeFile(dir.file("log.txt"), log[0] + "\n" + log[1] + "\n");
    // Data is printed as Python read it. It matches the event text exactly only if the record
    // holds that text as a JSON string; a nested object would be printed in Python's own notation.
    kztest::writeFile(dir.file("read.py"), R"(import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    r = json.loads(line)
    print(" ".join(sorted(r.keys())))
    print(r["EventType"], r["KzotState"], r["InternalTimer"], r["CurrentMessageQueueSize"],
          r["CurrentPrioMessageQueueSize"], r["CollectorQueueSize"])
    print(r["Data"])
)");
    int status = -1;
    const std::string out = kztest::runOutput(std::string(kztest::python3()) + " " + kztest::shellQuote(dir.file("read.py")) +
                                                  " " + kztest::shellQuote(dir.file("log.txt")),
                                              &status);
    ASSERT_EQ(status, 0);
    const std::string keys =
        "CollectorQueueSize CurrentMessageQueueSize CurrentPrioMessageQueueSize Data EventType InternalTimer KzotState\n";
    // The queue sizes are those before the event's own append.
    EXPECT_EQ(out, keys + "1 3 16.5 2 1 1\n" + events[1].text + "\n" + keys + "2 3 16.5 2 1 2\n" + events[2].text + "\n");
}

TEST_F(Tracking, TheQueueGrowsInBlocksOf128) {
    EXPECT_EQ(tracker_->CollectedCapacity(), 0u);
    std::vector<size_t> capacities;
    for (int i = 1; i <= 300; ++i) {
        tracker_->TrackEvent<kzot::A>(40, 0, i);
        // Samples are taken on both sides of each block edge: event 128 still fits the first block
        // and 129 needs the second. 300 events take three blocks, 384 places.
        if (i == 1 || i == 128 || i == 129 || i == 256 || i == 257 || i == 300) capacities.push_back(tracker_->CollectedCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{128, 128, 256, 256, 384, 384}));
    EXPECT_EQ(tracker_->CollectedCount(), 300u);
    // Drained under the lock, the queue refills from its start.
    {
        kzf::LockGuard<kzf::Mutex> hold(tracker_->GetLock());
        // Clearing drops the events but keeps the memory, so the next event brings the count to 1
        // while the capacity stays at 384.
        tracker_->GetCollectedQueue().clear();
    }
    tracker_->TrackEvent<kzot::A>(40, 0, 1);
    EXPECT_EQ(tracker_->CollectedCount(), 1u);
    EXPECT_EQ(tracker_->CollectedCapacity(), 384u);
}

TEST_F(Tracking, NonFiniteRealsAreNull) {
    define(50, {"a", "b", "c"});
    // JSON has no notation for NaN or infinity. Python's reader would accept a bare NaN and report
    // a float, so NoneType shows that a real null was written.
    tracker_->TrackEvent<kzot::H>(50, 0, 1, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(describe({tracker_->TakeCollected().at(0).text}).at(0), kKeys + " a:int:1 b:NoneType:None c:NoneType:None");
}

} // namespace
