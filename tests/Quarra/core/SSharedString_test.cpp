#include "quarra/core/SSharedString.h"

#include "EngineTestSupport.h"
#include "RecordingLogger.h"

#include <boost/unordered_set.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using quarra::SSharedString;
using quarra::SSharedStringHeapEntry;

TEST(SharedString, EmptyTextIsTheStaticEntryWithoutAnyTable) {
    // No engine runs here: the empty text needs no table, neither to acquire nor to release.
    ASSERT_EQ(quarra::getEngineDeviceCount(), 0);
    SSharedStringHeapEntry* empty = SSharedStringHeapEntry::empty();
    int32_t before = empty->getCount();
    SSharedStringHeapEntry* a = SSharedStringHeapEntry::acquire("", true);
    SSharedStringHeapEntry* b = SSharedStringHeapEntry::acquire("", false);
    EXPECT_EQ(a, empty);
    EXPECT_EQ(b, empty);
    EXPECT_EQ(empty->getCount(), before + 2);
    EXPECT_STREQ(a->text(), "");
    SSharedStringHeapEntry::release(a);
    SSharedStringHeapEntry::release(b);
    EXPECT_EQ(empty->getCount(), before);
    EXPECT_EQ(quarra::getSharedStringCount(), 0u);
    EXPECT_EQ(SSharedStringHeapEntry::acquire(nullptr, true), nullptr);
}

TEST(SharedString, AcquireReleaseAndLookupWithoutCreate) {
    kztest::ScopedEngine engine;
    size_t base = quarra::getSharedStringCount();

    EXPECT_EQ(SSharedStringHeapEntry::acquire("x", false), nullptr);
    EXPECT_EQ(quarra::getSharedStringCount(), base);

    SSharedStringHeapEntry* first = SSharedStringHeapEntry::acquire("x", true);
    SSharedStringHeapEntry* second = SSharedStringHeapEntry::acquire("x", true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getCount(), 2);
    EXPECT_STREQ(first->text(), "x");
    EXPECT_EQ(quarra::getSharedStringCount(), base + 1);

    // A lookup without create finds the existing entry and counts it.
    SSharedStringHeapEntry* found = SSharedStringHeapEntry::acquire("x", false);
    EXPECT_EQ(found, first);
    EXPECT_EQ(first->getCount(), 3);

    SSharedStringHeapEntry::release(found);
    SSharedStringHeapEntry::release(second);
    EXPECT_EQ(quarra::getSharedStringCount(), base + 1);
    SSharedStringHeapEntry::release(first);
    EXPECT_EQ(quarra::getSharedStringCount(), base);
    EXPECT_EQ(SSharedStringHeapEntry::acquire("x", false), nullptr);
}

TEST(SharedString, DumpOfOneTextHeldTwiceIsElevenBytes) {
    kztest::ScopedEngine engine;
    // Modules may intern names of their own at engine start; the dump holds them as well.
    const size_t base = quarra::getSharedStringDumpSize();
    SSharedString a("ab");
    SSharedString b("ab");
    ASSERT_EQ(quarra::getSharedStringDumpSize(), base + 11);
    std::vector<unsigned char> buffer(base + 16, 0xEE);
    ASSERT_EQ(quarra::dumpSharedStrings(buffer.data(), base + 11), base + 11);
    const unsigned char expected[11] = {3, 0, 0, 0, 'a', 'b', 0, 2, 0, 0, 0};
    bool found = false;
    for (size_t at = 0; at + 4 <= base + 11;) {
        int32_t size;
        std::memcpy(&size, &buffer[at], 4);
        ASSERT_GT(size, 0);
        if (std::memcmp(&buffer[at], expected, 11) == 0) found = true;
        at += 4 + size + 4;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(buffer[base + 11], 0xEE);

    // A buffer too small for an entry gets nothing rather than an overrun (every entry here,
    // "ab" included, needs at least 11 bytes).
    EXPECT_EQ(quarra::dumpSharedStrings(buffer.data(), 10), 0u);
}

TEST(SharedString, DumpListsEveryEntry) {
    kztest::ScopedEngine engine;
    std::vector<SSharedString> held;
    const char* names[] = {"diffuse", "normalMap", "t", "a somewhat longer technique name"};
    // Entries interned by modules at engine start are listed too; only the test's own are
    // compared below.
    size_t expectedSize = quarra::getSharedStringDumpSize();
    for (const char* n : names) {
        held.emplace_back(n);
        expectedSize += std::strlen(n) + 9;
    }
    held.emplace_back("t");
    ASSERT_EQ(quarra::getSharedStringDumpSize(), expectedSize);
    std::vector<unsigned char> buffer(expectedSize);
    ASSERT_EQ(quarra::dumpSharedStrings(buffer.data(), buffer.size()), expectedSize);

    std::vector<std::pair<std::string, int32_t>> seen;
    for (size_t at = 0; at < buffer.size();) {
        int32_t size, count;
        std::memcpy(&size, &buffer[at], 4);
        ASSERT_GT(size, 0);
        ASSERT_LE(at + 4 + size + 4, buffer.size());
        std::string text(reinterpret_cast<const char*>(&buffer[at + 4]));
        EXPECT_EQ(text.size() + 1, static_cast<size_t>(size));
        std::memcpy(&count, &buffer[at + 4 + size], 4);
        if (std::find(std::begin(names), std::end(names), text) != std::end(names)) seen.emplace_back(text, count);
        at += 4 + size + 4;
    }
    std::sort(seen.begin(), seen.end());
    std::vector<std::pair<std::string, int32_t>> want = {
        {"a somewhat longer technique name", 1}, {"diffuse", 1}, {"normalMap", 1}, {"t", 2}};
    EXPECT_EQ(seen, want);
}

TEST(SharedString, BucketsFollowBoostsOwnTable) {
    // The table is a Boost set made with 10 buckets and a maximum load factor of 1.0; the
    // reference is the same set type made the same way, given the same number of insertions.
    struct AnyHash {
        size_t operator()(const SSharedStringHeapEntry* e) const { return reinterpret_cast<uintptr_t>(e); }
    };
    boost::unordered_set<SSharedStringHeapEntry*, AnyHash> reference(10);
    reference.max_load_factor(1.0f);

    kztest::ScopedEngine engine;
    // Names that modules intern at engine start count as insertions of the reference too.
    const size_t base = quarra::getSharedStringCount();
    // Only their number matters; the reference hashes the stand-ins' distinct addresses.
    std::vector<char> stand(base);
    for (char& c : stand) reference.insert(reinterpret_cast<SSharedStringHeapEntry*>(&c));
    EXPECT_EQ(quarra::detail::getSharedStringBucketCount(), reference.bucket_count());
    std::vector<SSharedString> held;
    std::vector<size_t> growths;
    for (size_t i = 0; i < 70 + base; ++i) {
        size_t before = quarra::detail::getSharedStringBucketCount();
        held.emplace_back(("name" + std::to_string(i)).c_str());
        reference.insert(held.back().getEntry());
        ASSERT_EQ(quarra::detail::getSharedStringBucketCount(), reference.bucket_count()) << "after " << i + 1;
        if (quarra::detail::getSharedStringBucketCount() != before) growths.push_back(i + 1);
    }
    // It does grow, and releasing everything empties it.
    EXPECT_FALSE(growths.empty());
    held.clear();
    EXPECT_EQ(quarra::getSharedStringCount(), base);
}

TEST(SharedString, HandlesShareEntriesAndSurviveSelfAssignment) {
    kztest::ScopedEngine engine;
    const size_t base = quarra::getSharedStringCount();
    SSharedString a("material");
    SSharedString b("material");
    SSharedString c("other");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(a.getEntry()->getCount(), 2);

    SSharedString& alias = a;
    a = alias;
    EXPECT_EQ(a.getEntry()->getCount(), 2);
    EXPECT_STREQ(a.c_str(), "material");

    SSharedString moved(std::move(b));
    EXPECT_FALSE(b);
    EXPECT_EQ(a.getEntry()->getCount(), 2);
    c = moved;
    EXPECT_EQ(a.getEntry()->getCount(), 3);
    EXPECT_EQ(quarra::getSharedStringCount(), base + 1);

    SSharedString missing("never made", false);
    EXPECT_FALSE(missing);
    SSharedString none(nullptr);
    EXPECT_EQ(none.c_str(), nullptr);
}

TEST(SharedString, HandleHeldPastEngineStopIsFreedByItsLastRelease) {
    SSharedString late;
    {
        kztest::ScopedEngine engine;
        late = SSharedString("outlives the table");
        SSharedString extra = late;
        EXPECT_EQ(late.getEntry()->getCount(), 2);
    }
    EXPECT_EQ(quarra::getSharedStringCount(), 0u);
    EXPECT_STREQ(late.c_str(), "outlives the table");
    // Dropped here without a table; the leak checker sees whether it was freed.
}

TEST(SharedString, AcquireOutsideTheEngineGivesNullAndALogLine) {
    ASSERT_EQ(quarra::getEngineDeviceCount(), 0);
    kztest::ScopedLogger logger;
    EXPECT_EQ(SSharedStringHeapEntry::acquire("no table", true), nullptr);
    auto lines = logger->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].hint, "no table");
    EXPECT_EQ(lines[0].level, 3);
}
