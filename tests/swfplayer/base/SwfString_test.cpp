/*
 * Pins down how the string stores its text, caches its hash and handles UTF-8. Short text lives
 * inside the object and longer text in a heap block, and the tests walk one string across that
 * border in both directions. The 24-bit hash is computed on demand, kept with the string and
 * dropped when the characters change, which the table tests depend on when strings serve as keys.
 * Several cases pass a string its own text as the source, where overwriting too early would
 * corrupt the result.
 */
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfString.h"

#include <gtest/gtest.h>

#include <string>

using swfplayer::SwfHash;
using swfplayer::SwfString;

namespace {

// A six-letter name whose 24-bit hash is 0xFFFFFF, the "not computed" value (found by a search
// over lower-case names; the test below checks the claim with the independent sum).
constexpr const char* kAllOnesHashName = "paqira";

// An independent form of the string hash: it runs from the last character to the first, folds
// ASCII capitals and keeps the low 24 bits. For "a" this gives (5381 * 33) ^ 97 = 177604, and an
// empty text leaves 5381. The cast to unsigned char keeps bytes above 0x7F from being
// sign-extended. Wrapping at 32 bits does no harm, since multiplication and xor never carry from
// high bits into low ones.
uint32_t referenceHash(const std::string& text) {
    uint32_t h = 5381;
    for (size_t i = text.size(); i-- > 0;) {
        uint32_t c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') c += 32;
        h = (h * 33) ^ c;
    }
    return h & 0xFFFFFF;
}

TEST(SwfString, MovesBetweenInlineAndHeapKeepingTheText) {
    const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789";
    struct Step {
        int length;
        bool heap;
        int capacity;
    };
    // 14 characters fit inline; 15 need a 16-byte block; 31 a 32-byte one; back to 15 the block
    // shrinks; 14 returns inline.
    const Step steps[] = {{14, false, 0}, {15, true, 16}, {31, true, 32}, {15, true, 16}, {14, false, 0}, {0, false, 0}};
    SwfString s(text.c_str(), 14);
    for (const Step& step : steps) {
        // The old length marks where new characters begin. When the string shrinks the fill loop
        // does not run, so the comparison below checks that the remaining text survived the move.
        int before = s.length();
        s.resize(step.length);
        // Grown characters are the caller's to fill.
        for (int i = before; i < step.length; ++i) s.buffer()[i] = text[size_t(i)];
        EXPECT_EQ(s.length(), step.length);
        EXPECT_EQ(s.isHeap(), step.heap) << step.length;
        EXPECT_EQ(s.heapCapacity(), step.capacity) << step.length;
        EXPECT_EQ(std::string(s.c_str()), text.substr(0, size_t(step.length)));
        EXPECT_EQ(s.c_str()[step.length], 0);
    }
}

TEST(SwfString, HashFoldsCaseAndCopiesCarryIt) {
    EXPECT_EQ(SwfString("ABC").hash(), SwfString("abc").hash());
    EXPECT_NE(SwfString("abc").hash(), SwfString("abd").hash());
    EXPECT_EQ(SwfString("").hash(), 5381u);
    EXPECT_EQ(SwfString("_Some.Member").hash(), referenceHash("_some.member"));

    SwfString interned("name");
    interned.setInterned(true);
    interned.setUserBits(0x5);
    EXPECT_EQ(interned.cachedHash(), SwfString::kNoHash);
    SwfString copy(interned);
    // The copy computes the source's hash first and takes it; it is not interned.
    EXPECT_EQ(interned.cachedHash(), referenceHash("name"));
    EXPECT_EQ(copy.cachedHash(), referenceHash("name"));
    EXPECT_FALSE(copy.isInterned());
    EXPECT_TRUE(interned.isInterned());

    // Changing the characters forgets the hash and the interned bit, never the user bits.
    interned.append("x");
    EXPECT_EQ(interned.cachedHash(), SwfString::kNoHash);
    EXPECT_FALSE(interned.isInterned());
    EXPECT_EQ(interned.userBits(), 0x5u);

    SwfString self("self");
    self = self;
    EXPECT_STREQ(self.c_str(), "self");
}

TEST(SwfString, AllOnesHashIsStoredApartAndRecomputed) {
    ASSERT_EQ(referenceHash(kAllOnesHashName), 0xFFFFFFu);
    SwfString name(kAllOnesHashName);
    EXPECT_EQ(name.hash(), 0xFFFFFFu);
    EXPECT_EQ(name.cachedHash(), SwfString::kNoHash);
    // 0xFFFFFF read as a signed 24-bit number is -1, the value SwfHash uses to mark a removed
    // slot. Flipping bit 15 gives -32769, so a live entry with this name cannot be taken for a
    // removed one.
    EXPECT_EQ(name.tableHash(), -1 ^ 0x8000);

    SwfHash<SwfString, int> table;
    table.add(SwfString("_x"), 1);
    table.add(SwfString(kAllOnesHashName), 2);
    int value = 0;
    EXPECT_TRUE(table.get(SwfString("_X"), &value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(table.get(SwfString("PAQIRA"), &value));
    EXPECT_EQ(value, 2);
    // The key inside the table has no cached hash either, so looking it up has to work from a
    // recomputed one.
    EXPECT_EQ(table.at(table.findIndex(SwfString(kAllOnesHashName))).key.cachedHash(), SwfString::kNoHash);
}

TEST(SwfString, Utf8Operations) {
    SwfString s;
    for (uint32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x1F600u}) s.appendUtf8(cp);
    EXPECT_EQ(std::string(s.c_str()), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(s.utf8Length(), 4);
    EXPECT_EQ(s.utf8CharAt(0), 0x41u);
    EXPECT_EQ(s.utf8CharAt(2), 0x20ACu);
    EXPECT_EQ(s.utf8CharAt(3), 0x1F600u);
    // An index past the last character, or a negative one, gives 0.
    EXPECT_EQ(s.utf8CharAt(4), 0u);
    EXPECT_EQ(s.utf8CharAt(-1), 0u);

    struct Sub {
        int start, end;
        const char* expected;
    };
    // Positions count characters, not bytes, and the end is exclusive: 1 to 3 takes the two-byte
    // and the three-byte character, five bytes in all.
    for (const Sub& c : {Sub{0, 0, ""}, Sub{1, 3, "\xC3\xA9\xE2\x82\xAC"}, Sub{3, 4, "\xF0\x9F\x98\x80"}, Sub{0, 4, s.c_str()}, Sub{2, 2, ""}}) {
        SwfString part;
        part.utf8Substring(s, c.start, c.end);
        EXPECT_STREQ(part.c_str(), c.expected) << c.start << ".." << c.end;
    }
    // The source may be the string itself.
    SwfString whole(s);
    whole.utf8Substring(whole, 1, 2);
    EXPECT_STREQ(whole.c_str(), "\xC3\xA9");

    const uint16_t wide[] = {'h', 0xE9, 0x20AC, 0};
    SwfString fromWide;
    fromWide.setUtf16(wide);
    EXPECT_STREQ(fromWide.c_str(), "h\xC3\xA9\xE2\x82\xAC");
    const uint16_t empty[] = {0};
    fromWide.setUtf16(empty);
    EXPECT_TRUE(fromWide.empty());

    SwfString mixed("MiXed 1_z");
    SwfString upper, lower;
    upper.toUpper(mixed);
    lower.toLower(mixed);
    EXPECT_STREQ(upper.c_str(), "MIXED 1_Z");
    EXPECT_STREQ(lower.c_str(), "mixed 1_z");
    mixed.toUpper(mixed);
    EXPECT_STREQ(mixed.c_str(), "MIXED 1_Z");
}

TEST(SwfString, AssignsAndAppendsFromItsOwnText) {
    SwfString s("a rather long text beyond the inline room");
    // The source points into the string's own buffer, two characters in, so the text must be moved
    // with the overlap in mind and before any block is released.
    s = s.c_str() + 2;
    EXPECT_STREQ(s.c_str(), "rather long text beyond the inline room");
    // Appending may need a larger block while the source still lies in the old one, so the six
    // characters have to be read before that block goes.
    s.append(s.c_str(), 6);
    EXPECT_STREQ(s.c_str(), "rather long text beyond the inline roomrather");
    SwfString moved(std::move(s));
    EXPECT_STREQ(moved.c_str(), "rather long text beyond the inline roomrather");
    EXPECT_TRUE(s.empty());
}

} // namespace
