// The save file's hash and block cipher against their published values.
#include "IO/DataStream/BufferStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Rows 0 to 4 exist, while 5 and -1 both give 0. With no bytes to take in (length 0, even with a
// null pointer, or length -3) the result is the start value, for rows 0 and 4 alike.
TEST(SaveHash, GivesThePublishedValues) {
    EXPECT_EQ(SaveHash("", 0, 0), 0x7FED7FEDu) << "the first accumulator's start value";
    EXPECT_EQ(SaveHash(nullptr, 0, 4), 0x7FED7FEDu);
    EXPECT_EQ(SaveHash("(HASH TABLE)", 12, 3), 0xC3AF3770u);
    EXPECT_EQ(SaveHash("(BLOCK TABLE)", 13, 3), 0xEC83B3A3u);
    EXPECT_NE(SaveHash("(hash table)", 12, 3), 0xC3AF3770u) << "bytes are used as they are, not upper-cased";
    EXPECT_EQ(SaveHash("abc", 3, 5), 0u) << "rows beyond the table";
    EXPECT_EQ(SaveHash("abc", 3, -1), 0u);
    EXPECT_EQ(SaveHash("abc", -3, 0), 0x7FED7FEDu);
}

// Flips the lowest or the highest bit of one byte at the first, second, middle and last position,
// for each of the five rows. The fixed seed gives the same 300 bytes on each run.
TEST(SaveHash, AnyChangedByteChangesIt) {
    std::mt19937 random(7);
    std::vector<uint8_t> data(300);
    for (uint8_t& b : data) b = uint8_t(random());
    for (int32_t row = 0; row < 5; ++row) {
        const uint32_t base = SaveHash(data.data(), int32_t(data.size()), row);
        for (size_t at : {size_t(0), size_t(1), size_t(150), data.size() - 1}) {
            for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
                data[at] ^= flip;
                EXPECT_NE(SaveHash(data.data(), int32_t(data.size()), row), base) << row << " " << at;
                // A second XOR with the same bit puts the byte back, so each input hashed differs
                // from the base in one byte.
                data[at] ^= flip;
            }
        }
    }
}

TEST(SaveCipher, EnciphersZerosToThePublishedBlock) {
    const uint32_t key[4] = {0, 0, 0, 0};
    uint8_t block[8] = {};
    SaveEncipher(block, 8, key);
    const uint8_t expected[8] = {0x0A, 0x3A, 0xEA, 0x41, 0x40, 0xA9, 0xBA, 0x94};
    EXPECT_EQ(std::memcmp(block, expected, 8), 0);
    SaveDecipher(block, 8, key);
    EXPECT_EQ(std::memcmp(block, std::vector<uint8_t>(8, 0).data(), 8), 0);
}

TEST(SaveCipher, DecipherRestoresEveryLengthAndLeavesTailsAlone) {
    std::mt19937 random(11);
    const uint32_t key[4] = {uint32_t(random()), uint32_t(random()), uint32_t(random()), uint32_t(random())};
    for (int32_t length : {8, 16, 64, 1000, 1, 7, 9, 15, 1001, 4095}) {
        // Exactly the length: a write past the range would be caught.
        std::vector<uint8_t> plain(static_cast<size_t>(length));
        for (uint8_t& b : plain) b = uint8_t(random());
        std::vector<uint8_t> data = plain;
        SaveEncipher(data.data(), length, key);
        // Only whole blocks of 8 bytes are enciphered: 1001 gives 1000 and a tail of 1, while 7
        // gives 0, so the entire buffer is tail.
        const int32_t whole = length / 8 * 8;
        // Comparing zero bytes counts as equal, so lengths 1 and 7 would fail without this guard.
        if (whole > 0) {
            EXPECT_NE(std::memcmp(data.data(), plain.data(), size_t(whole)), 0) << length;
        }
        EXPECT_EQ(std::memcmp(data.data() + whole, plain.data() + whole, size_t(length - whole)), 0)
            << length << ": the tail is left as it is";
        SaveDecipher(data.data(), length, key);
        EXPECT_EQ(data, plain) << length;
    }
}

TEST(SaveCipher, LengthsOfZeroOrLessTouchNothing) {
    const uint32_t key[4] = {1, 2, 3, 4};
    // -8 is a multiple of the block size, so rounding down does not turn it into 0 as it does -1.
    for (int32_t length : {0, -1, -8}) {
        uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        SaveEncipher(block, length, key);
        SaveDecipher(block, length, key);
        const uint8_t same[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(std::memcmp(block, same, 8), 0) << length;
    }
    // Passes when the call returns: a null block is accepted even with a length of one full block.
    SaveEncipher(nullptr, 8, key);
}

} // namespace
