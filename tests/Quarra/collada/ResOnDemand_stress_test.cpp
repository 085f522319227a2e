// On-demand records shared between threads: two threads acquiring one record load it once,
// while a third thread loads and frees another record of the same file and a fourth looks up
// slots of the loaded data.
#include "SceneFileTestKit.h"

#include <barrier>
#include <thread>

using namespace scenefile;
using quarra::SResFile;

TEST(ResOnDemandStress, TwoThreadsAcquiringOneRecordLoadItOnce) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    const RegionId shared = w.addStream(), other = w.addStream();
    const SPlace data = w.addRecord(shared, 64);
    for (uint32_t i = 0; i < 14; ++i) w.setU32(data + 4 * i, 1000 + i);
    w.setPointer(data + 56, data + 8);
    w.setPointer(data + 60, data);
    w.addRecord(other, 256);
    b.addOnDemand(shared, 0, 10);
    b.addOnDemand(other, 11, 20);
    b.finish();
    const SSceneFile file = sftest::build(w);
    SResFile f;
    ASSERT_EQ(sftest::load(f, file.Bytes), 0);
    quarra::SResOnDemand& record = *f.getRoot()->OnDemand[0];
    quarra::SResOnDemand& second = *f.getRoot()->OnDemand[1];
    const uint32_t dataAt = record.FileOffset + 4 * record.RelocationCount;

    // Counts the reads of the record's data (each load reads it once).
    class DataReads final : public quarra::IResStream {
    public:
        DataReads(const std::vector<uint8_t>& bytes, uint32_t at, std::atomic<int>& loads)
            : Inner(bytes.data(), uint32_t(bytes.size()), "shared.bdae"), At(at), Loads(loads) {}
        uint32_t getSize() override { return Inner.getSize(); }
        uint32_t getPos() override { return Inner.getPos(); }
        uint32_t read(void* buffer, uint32_t size) override {
            if (Inner.getPos() == At) Loads.fetch_add(1);
            return Inner.read(buffer, size);
        }
        bool seek(uint32_t position) override { return Inner.seek(position); }
        const char* getName() override { return Inner.getName(); }

    private:
        quarra::CResMemoryStream Inner;
        uint32_t At;
        std::atomic<int>& Loads;
    };

    constexpr int kRounds = 400;
    std::atomic<int> loads{0};
    std::atomic<int> wrong{0};
    std::atomic<bool> done{false};
    std::barrier both(2);
    auto pair = [&] {
        DataReads stream(file.Bytes, dataAt, loads);
        for (int round = 0; round < kRounds; ++round) {
            both.arrive_and_wait();
            const uint8_t* d = record.acquire(stream);
            if (!d || sftest::u32(d + 12) != 1003 || record.target(d + 56).Data != d + 8) wrong.fetch_add(1);
            // Both hold the record here: it was loaded once this round.
            both.arrive_and_wait();
            record.release();
        }
    };
    std::thread a(pair), c(pair);
    std::thread churn([&] {
        quarra::CResMemoryStream stream(file.Bytes.data(), uint32_t(file.Bytes.size()), "other.bdae");
        while (!done.load()) {
            const uint8_t* d = second.acquire(stream);
            if (!d) wrong.fetch_add(1);
            second.release();
        }
    });
    std::thread lookups([&] {
        while (!done.load()) {
            // Loaded data is only read while a user holds it: take one, look, give it back.
            quarra::CResMemoryStream stream(file.Bytes.data(), uint32_t(file.Bytes.size()), "look.bdae");
            const uint8_t* d = record.acquire(stream);
            if (!d || record.target(d + 60).Data != d) wrong.fetch_add(1);
            record.release();
            std::this_thread::yield();
        }
    });
    a.join();
    c.join();
    done.store(true);
    churn.join();
    lookups.join();
    EXPECT_EQ(wrong.load(), 0);
    // At most one load per round by the pair (the lookup thread may keep the record loaded
    // across rounds, so there may be fewer).
    EXPECT_GE(loads.load(), 1);
    EXPECT_LE(loads.load(), kRounds);
    EXPECT_EQ(record.getUserCount(), 0);
    EXPECT_EQ(record.getData(), nullptr);
    EXPECT_EQ(second.getUserCount(), 0);
}

TEST(ResOnDemandStress, TwoThreadsAloneLoadOncePerRound) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    const RegionId shared = w.addStream();
    const SPlace data = w.addRecord(shared, 32);
    w.setU32(data, 77);
    b.addOnDemand(shared, 0, 10);
    b.finish();
    const SSceneFile file = sftest::build(w);
    SResFile f;
    ASSERT_EQ(sftest::load(f, file.Bytes), 0);
    quarra::SResOnDemand& record = *f.getRoot()->OnDemand[0];

    constexpr int kRounds = 500;
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    std::barrier both(2);
    auto user = [&] {
        sftest::CountingStream stream(file.Bytes, &reads);
        for (int round = 0; round < kRounds; ++round) {
            both.arrive_and_wait();
            const uint8_t* d = record.acquire(stream);
            if (!d || sftest::u32(d) != 77) wrong.fetch_add(1);
            both.arrive_and_wait();
            record.release();
            both.arrive_and_wait();
        }
    };
    std::thread a(user), c(user);
    a.join();
    c.join();
    EXPECT_EQ(wrong.load(), 0);
    // r = 0: one read of the data per load; exactly one load per round.
    EXPECT_EQ(reads.load(), kRounds);
    EXPECT_EQ(record.getData(), nullptr);
}

TEST(ResOnDemandStress, AttachmentsLiveExactlyAsLongAsTheirData) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    const RegionId shared = w.addStream();
    w.addRecord(shared, 32);
    b.addOnDemand(shared, 0, 10);
    b.finish();
    const SSceneFile file = sftest::build(w);
    SResFile f;
    ASSERT_EQ(sftest::load(f, file.Bytes), 0);
    quarra::SResOnDemand& record = *f.getRoot()->OnDemand[0];

    // What a user builds from the data it loaded (a mesh's native record).
    static std::atomic<int> alive{0};
    struct Built : quarra::IRefCounted {
        explicit Built(const uint8_t* data) : Data(data) { alive.fetch_add(1); }
        ~Built() override { alive.fetch_sub(1); }
        const uint8_t* Data;
    };
    constexpr int kRounds = 500;
    std::atomic<int> wrong{0};
    auto user = [&] {
        quarra::CResMemoryStream stream(file.Bytes.data(), uint32_t(file.Bytes.size()), "attach.bdae");
        for (int round = 0; round < kRounds; ++round) {
            const uint8_t* d = record.acquire(stream);
            quarra::RefPtr<Built> mine(new Built(d));
            auto* kept = static_cast<Built*>(record.attach(mine.get()));
            // Whoever attached first for this load, the object was built from this data.
            if (!d || !kept || kept->Data != d || record.getAttachment() != kept) wrong.fetch_add(1);
            mine = nullptr;
            record.release();
        }
    };
    std::thread a(user), c(user), e(user);
    a.join();
    c.join();
    e.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(record.getUserCount(), 0);
    EXPECT_EQ(record.getData(), nullptr);
    EXPECT_EQ(record.getAttachment(), nullptr);
    EXPECT_EQ(alive.load(), 0);
}
