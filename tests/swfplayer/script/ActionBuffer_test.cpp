/*
 * Checks how blocks of script actions are stored when a movie is read, how a constant pool becomes
 * a block's dictionary, and how copies share a block. Movies are written in memory from JSON
 * descriptions, read through Loaded, and their blocks are fetched by frame and index. A recording
 * host gathers the log, which is compared as text. The last test gives the assembled movies to two
 * independent readers and compares their listings with the player's own view of the same bytes.
 */
#include "swfplayer/base/SwfFile.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ActionBuffer.h"
#include "swfplayer/script/EventRecord.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// A movie read into a definition, with its player.
struct Loaded {
    // The members are built in the order they are declared: the definition takes the player's
    // pointer, so the player must stand before it. The tag loaders are registered before read,
    // which needs them to handle the tags.
    explicit Loaded(std::vector<uint8_t> bytes) : source(std::move(bytes)), player(new SwfPlayer),
                                                  definition(new MovieDefImpl(player.get(), 0, 0)) {
        registerTagLoaders();
        definition->read(source.open());
    }
    // Gives null for an index outside the frame's list and for a tag that holds no actions, which
    // also keeps the cast valid. The tag belongs to the definition and may be used only while the
    // Loaded lives.
    ActionExecuteTag* action(int frame, int index) const {
        const ExecuteTagList& list = definition->getPlaylist(frame);
        return list.inRange(index) && list[index]->isActionTag() ? static_cast<ActionExecuteTag*>(list[index]) : nullptr;
    }
    swftest::MemorySource source;
    SwfPtr<SwfPlayer> player;
    SwfPtr<MovieDefImpl> definition;
};

std::vector<std::string> dictionary(const ActionBuffer& buffer) {
    std::vector<std::string> out;
    for (const SwfString* s : buffer.dictionary()) out.push_back(s ? s->c_str() : "(null)");
    return out;
}

TEST(ActionBuffer, BlocksOfDoActionAndDoInitAction) {
    swftest::RecordingHost host;
    const std::string tags = R"("tags": [{"tag": "DoAction", "actions": []},
        {"tag": "DoAction", "actions": [{"op": "Push", "values": [["string", "x"], ["int", 3]]}, {"code": 29}]},
        {"tag": "DoInitAction", "sprite_id": 7, "actions": [{"code": 7}]}, {"tag": "ShowFrame"}, {"tag": "End"}])";
    // FWS is the uncompressed form and CWS the zlib-compressed one; the same expectations, file
    // position included, must hold for both.
    for (const char* signature : {"FWS", "CWS"}) {
        Loaded in(swftest::writeMovie(std::string(R"({"signature": ")") + signature + "\", " + tags + "}"));
        ActionExecuteTag* empty = in.action(0, 0);
        ASSERT_NE(empty, nullptr) << signature;
        // A tag without actions still stores the closing 0, so the block is one byte long and
        // never empty.
        EXPECT_EQ(empty->buffer.size(), 1);
        EXPECT_EQ(empty->buffer.data()[0], 0);
        // The offset in the uncompressed file: header 8, frame rectangle 9, rate and count 4,
        // this tag's header 2.
        EXPECT_EQ(empty->getFilePosition(), 8 + 9 + 4 + 2) << signature;
        EXPECT_TRUE(empty->isActionTag());
        EXPECT_FALSE(empty->isPlaceTag() || empty->isRemoveTag());
        EXPECT_EQ(empty->getPlaceDepth(), -1);
        ASEnvironment environment(in.player.get());
        empty->buffer.execute(&environment);   // nothing runs
        EXPECT_EQ(environment.stackSize(), 0);

        ActionExecuteTag* push = in.action(0, 1);
        ASSERT_NE(push, nullptr);
        // 96 0800 | 00 'x' 00 | 07 03000000 | 1d | 00
        const std::vector<uint8_t> expected = {0x96, 0x08, 0x00, 0x00, 'x', 0x00, 0x07, 0x03, 0x00, 0x00, 0x00, 0x1D, 0x00};
        // The Push's length 8 covers type, 'x' and terminator (3 bytes) and type and 32-bit
        // integer (5 bytes). Code 29 is 0x1D, and the last 0 closes the block.
        EXPECT_EQ(std::vector<uint8_t>(push->buffer.data(), push->buffer.data() + push->buffer.size()), expected);
        // The DoInitAction tag is kept in a list apart from the playlist, so the frame counts two
        // entries, not three.
        EXPECT_EQ(in.definition->getPlaylist(0).size(), 2);
        ASSERT_EQ(in.definition->getInitActions(0).size(), 1);
        EXPECT_TRUE(in.definition->hasInitActions());
        EXPECT_EQ(static_cast<ActionExecuteTag*>(in.definition->getInitActions(0)[0])->buffer.size(), 2);
    }
    EXPECT_EQ(host.text(), "");
}

TEST(ActionBuffer, ConstantPools) {
    swftest::RecordingHost host;
    // Block 0: an empty pool at offset 0. Block 1: a pool of two strings at offset 0 and a
    // second pool at offset 11. Block 2: a pool of three whose last string runs to the end.
    Loaded in(swftest::writeMovie(R"({"tags": [
        {"tag": "DoAction", "actions": [{"op": "ConstantPool", "strings": []}]},
        {"tag": "DoAction", "actions": [{"op": "ConstantPool", "strings": ["ab", "c"]}, {"op": "ConstantPool", "strings": ["d"]}]},
        {"tag": "DoAction", "actions": [{"code": 136, "payload": "03006f6e650074776f00746872"}]},
        {"tag": "ShowFrame"}, {"tag": "End"}]})"));
    SwfPlayer* player = in.player.get();
    // The rows run in order on blocks that keep their state: an "again" row and the second pool
    // depend on what the rows before them processed.
    struct Case {
        const char* what;
        int block, startPc, stopPc;
        std::vector<std::string> dictionary;
        int32_t processedAt;
        std::string log;
    };
    // A stop is the start plus a 3-byte header and the payload. "ab" and "c" need 2 + 3 + 2 = 7,
    // so 0 to 10; "d" needs 2 + 2 = 4, so 10 to 17. The third block's 13 bytes end in "thr"
    // without a terminator, which gives the invalid entry.
    const Case cases[] = {
        {"count 0", 0, 0, 5, {}, 0, ""},
        {"count 0 again", 0, 0, 5, {}, 0, ""},
        {"two strings", 1, 0, 10, {"ab", "c"}, 0, ""},
        {"the same pool again", 1, 0, 10, {"ab", "c"}, 0, ""},
        {"a second pool", 1, 10, 17, {"ab", "c"}, 0, "error: process_decl_dict(10, 17): decl_dict was already processed at 0\n"},
        {"unterminated last string", 2, 0, 16, {"one", "two", "<invalid>"}, 0, "error: action buffer dict length exceeded\n"},
    };
    for (const Case& c : cases) {
        // Without this, lines logged by earlier rows would be compared with this row's log.
        host.lines.clear();
        ActionBuffer& buffer = in.action(0, c.block)->buffer;
        process_decl_dict(&buffer, c.startPc, c.stopPc, player);
        EXPECT_EQ(dictionary(buffer), c.dictionary) << c.what;
        EXPECT_EQ(buffer.declDictProcessedAt, c.processedAt) << c.what;
        EXPECT_EQ(host.text(), c.log) << c.what;
    }
    // The strings are the player's interned ones.
    ActionBuffer& two = in.action(0, 1)->buffer;
    EXPECT_EQ(two.dictionary()[0], player->internString("ab"));
    EXPECT_TRUE(two.dictionary()[0]->isInterned());

    // Copies share the block and its dictionary; the processed mark is each copy's own.
    ActionBuffer copy;
    copy = two;
    EXPECT_TRUE(copy.sharesBlockWith(two));
    EXPECT_EQ(two.blockReferences(), 2);
    EXPECT_EQ(copy.declDictProcessedAt, 0);
    ActionBuffer fresh(copy);
    // The mark -1 makes this copy count as not yet processed; with the copied 0 the second pool
    // would be refused, as in the table above.
    fresh.declDictProcessedAt = -1;
    host.lines.clear();
    process_decl_dict(&fresh, 10, 17, player);
    // The pool's count sizes the shared dictionary anew.
    EXPECT_EQ(dictionary(two), (std::vector<std::string>{"d"}));
    EXPECT_EQ(host.text(), "");
    // Assigning a buffer to itself must neither drop nor add a reference: the three holders are
    // two, copy and fresh.
    fresh = fresh;
    EXPECT_EQ(two.blockReferences(), 3);

    EXPECT_STREQ(get_event_function_name(3).c_str(), "onRelease_Outside");
    EXPECT_STREQ(get_event_function_name(0).c_str(), "INVALID");
    EXPECT_STREQ(get_event_function_name(26).c_str(), "onLoadStart");
}

// The records' codes of a block as the player stored it (up to the closing 0).
std::vector<int> recordCodes(const ActionBuffer& buffer) {
    std::vector<int> codes;
    for (int32_t pc = 0; pc < buffer.size();) {
        int code = buffer.data()[pc];
        if (code == 0) break;
        codes.push_back(code);
        // Codes from 0x80 carry a 16-bit little-endian length after them, so 96 08 00 advances 3 +
        // 8 = 11 bytes; lower codes are one byte. A function's length covers its header only, so
        // the records of its body are listed as well.
        pc += code >= 0x80 ? 3 + (buffer.data()[pc + 1] | buffer.data()[pc + 2] << 8) : 1;
    }
    return codes;
}

TEST(ActionBuffer, AssembledBlocksDecodeIndependently) {
    // FreeHEP's reader lists the records of blocks without strings (it reads strings in Java's
    // length-prefixed form, not the movie format's zero-terminated one); yaswfp lists the pool
    // strings and the pushed values of the types it reads.
    const std::string numbers = R"([{"op": "Push", "values": [["float", 1.5], ["null"], ["register", 2], ["bool", true],
        ["int", -7], ["lookup", 1], ["lookup2", 300], ["undefined"], ["double", 2.25]]}, {"code": 29}, {"code": 71},
        {"op": "DefineFunction2", "name": "", "registers": 3, "flags": 5, "body": [{"code": 62}]}, {"code": 7}])";
    // The flags 260 are 256 + 4. The bit 256 is what the other reader prints as the _global
    // preload, and the this preload, bit 1, is clear, hence the "0 1" expected below.
    const std::string strings = R"([{"op": "ConstantPool", "strings": ["alpha", "beta", ""]},
        {"op": "Push", "values": [["string", "gamma"], ["lookup", 0], ["int", 42], ["register", 1]]},
        {"op": "DefineFunction", "name": "f", "params": ["a", "b"], "body": [{"code": 62}]},
        {"op": "DefineFunction2", "name": "g", "params": [[1, "p"], [0, "q"]], "registers": 4, "flags": 260, "body": []}])";
    kztest::TempDir dir;
    const std::string path = dir.file("actions.swf");
    std::vector<uint8_t> bytes = swftest::writeMovie(R"({"version": 8, "tags": [{"tag": "DoAction", "actions": )" + numbers +
                                            R"(}, {"tag": "DoAction", "actions": )" + strings + R"(}, {"tag": "ShowFrame"}, {"tag": "End"}]})");
    kztest::writeFile(path, bytes.data(), bytes.size());
    Loaded in(bytes);
    ASSERT_NE(in.action(0, 1), nullptr);
    const std::vector<int> numberCodes = recordCodes(in.action(0, 0)->buffer);
    const std::vector<int> stringCodes = recordCodes(in.action(0, 1)->buffer);
    EXPECT_EQ(numberCodes, (std::vector<int>{0x96, 29, 71, 0x8E, 62, 7}));
    EXPECT_EQ(stringCodes, (std::vector<int>{0x88, 0x96, 0x9B, 62, 0x8E}));

    // FreeHEP, on a movie of the first block alone.
    const std::string numbersPath = dir.file("numbers.swf");
    std::vector<uint8_t> numbersOnly = swftest::writeMovie(R"({"version": 8, "tags": [{"tag": "DoAction", "actions": )" + numbers +
                                                  R"(}, {"tag": "ShowFrame"}, {"tag": "End"}]})");
    kztest::writeFile(numbersPath, numbersOnly.data(), numbersOnly.size());
    const std::string cp = swftest::freehepClasspath();
    // The reader is compiled into the temporary directory and runs only if that succeeded. Error
    // output is merged in, so a failed step shows up in the comparison as text.
    std::string listed = kztest::runOutput("javac -cp " + cp + " -d " + dir.path() + " " + swftest::toolPath("movies/ActionReader.java") +
                                           " 2>&1 && java -cp " + dir.path() + ":" + cp + " ActionReader " + numbersPath + " 2>&1");
    std::ostringstream expected;
    expected << "DoAction";
    for (int code : numberCodes) expected << ' ' << code;
    EXPECT_EQ(listed, expected.str() + "\n");

    // yaswfp, on the second block.
    std::string decoded = swftest::python(R"PY(
import sys
from yaswfp import swfparser
swf = swfparser.parsefile(sys.argv[1])
block = [t for t in swf.tags if t.name == "DoAction"][1]
for a in block.Actions:
    if a.name == "ActionConstantPool":
        print("pool", "|".join(a.ConstantPool))
    elif a.name == "ActionPush":
        print("push", a.Type, [getattr(a, k) for k in a._attribs if k != "Type"][0])
    elif a.name == "ActionDefineFunction":
        print("function", a.FunctionName, a.NumParams, a.param1, a.param2, a.CodeSize)
    elif a.name == "ActionDefineFunction2":
        print("function2", a.FunctionName, a.RegisterCount, a.PreloadThisFlag, a.PreloadGlobalFlag,
              ",".join("%d:%s" % (p.Register, p.ParamName) for p in a.Parameters), a.CodeSize)
    else:
        print(a.name)
)PY", kztest::shellQuote(path) + " 2>&1");
    // The empty third string leaves the trailing bar in the pool's line. In the push lines the
    // first number is the value's type: 0 a string, 8 a lookup, 7 an integer, 4 a register.
    EXPECT_EQ(decoded,
              "pool alpha|beta|\n"
              "push 0 gamma\n"
              "push 8 0\n"
              "push 7 42\n"
              "push 4 1\n"
              "function f 2 a b 1\n"
              "ActionReturn\n"
              "function2 g 4 0 1 1:p,0:q 0\n");

    // The player's dictionary from the same pool.
    ActionBuffer& buffer = in.action(0, 1)->buffer;
    // The stop is computed from the record's own length bytes: 2 for the count and 6 + 5 + 1 for
    // the strings make 14, so the pool ends at 17.
    process_decl_dict(&buffer, 0, 3 + (buffer.data()[1] | buffer.data()[2] << 8), in.player.get());
    EXPECT_EQ(dictionary(buffer), (std::vector<std::string>{"alpha", "beta", ""}));
}

} // namespace
