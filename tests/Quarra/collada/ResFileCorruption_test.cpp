// Corrupt scene files: each fails to load with one error line naming the file, keeps nothing and
// reads nothing outside what it allocated (run under AddressSanitizer and UBSan).
#include "SceneFileTestKit.h"

#include "RecordingLogger.h"

#include <functional>

using namespace scenefile;
using quarra::SResFile;

namespace {

// A file with everything the checks look at: root and tables, two blocks (one pointing into the
// other), a resident pointer to a block, a text, an on-demand record with a slot.
SSceneFile baseFile() {
    // The labels and record sizes here are relied on by the tests below: patches find their bytes
    // through "holder" and "unterminated", and the on-demand test counts on the 12-byte record in
    // the stream. Changing a size or a label means revisiting those rows.
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.addImage("img", "a.png");
    const RegionId b0 = w.addBlock("b0"), b1 = w.addBlock("b1");
    w.addRecord(b0, 16, 4, "x");
    const SPlace y = w.addRecord(b1, 8, 4, "y");
    // A pointer from one block to the middle of another is valid, here 4 bytes into "x". Only
    // resident pointers are held to a block's first byte, which the row that moves the "holder"
    // pointer to block1 + 4 checks.
    w.setPointer(y, w.label("x") + 4);
    // Two slots side by side: the one at +0 points to a block and the one at +4 to a text. The
    // slot rows redirect the relocation entry of the first, the target rows mostly overwrite the
    // value in the second.
    const SPlace holder = w.addRecord(kResident, 8, 4, "holder");
    w.setPointer(holder, w.blockStart(b1));
    w.setPointer(holder + 4, w.addString(kResident, "name", "name"));
    const RegionId keys = w.addStream("keys");
    const SPlace k = w.addRecord(keys, 12, 4, "k");
    // The slot at k + 4 points at k + 8, inside the same 12 bytes, so the on-demand data has
    // exactly one relocation and is valid until patched.
    w.setPointer(k + 4, k + 8);
    b.addOnDemand(keys, 0, 100);
    b.finish();
    w.setBlockMode(1);
    // Added after finish(), so no later byte can supply the missing zero. A search for the end of
    // this text has to stop at the region's end.
    w.addBytes(kResident, "abcd", 4, 4, "unterminated"); // the last resident bytes, no zero
    return sftest::build(w);
}

// Finds the relocation entry that names a slot, by file offset. Entries are 4 bytes each, start
// right after the 60-byte header and hold Base plus the offset. Entry 0 is passed over and never
// returned.
uint32_t entryOf(const SSceneFile& file, uint32_t slotOffset) {
    for (uint32_t i = 1; i < file.RelocationCount; ++i)
        if (file.get32(60 + 4 * i) == file.Base + slotOffset) return i;
    // ADD_FAILURE marks the test as failed but carries on, which a function returning a value
    // needs, as FAIL() only works in void functions. The returned 1 merely gives the caller an
    // index to go on with.
    ADD_FAILURE() << "no entry for offset " << slotOffset;
    return 1;
}

// Changes which place the loader relocates, not the pointer stored there: the old slot keeps its
// value and loses its entry. newSlot is a file offset, and Base is added because entries are
// stored that way.
void setEntry(SSceneFile& f, uint32_t slotOffset, uint32_t newSlot) {
    f.put32(60 + 4 * entryOf(f, slotOffset), f.Base + newSlot);
}

uint32_t fileSize(const SSceneFile& f) {
    return uint32_t(f.Bytes.size());
}

// The on-demand record of the base file (the root's list holds one).
uint32_t onDemandRecord(const SSceneFile& f) {
    // Two hops, each turning a stored address into a file offset by taking Base off: the root's
    // field at +48 leads to the list, and the list's field at +4 leads to the record.
    const uint32_t list = f.get32(f.offsetOf(SPlace{0, 0}) + 48) - f.Base; // root label 0: the builder's root
    return f.get32(list + 4) - f.Base;
}

// Resident data and a stream area, no blocks: B is where the stream area starts.
SSceneFile noBlocks() {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    const SPlace holder = w.addRecord(kResident, 4, 4, "holder");
    // The slot points at itself, which is a valid resident target. What matters is that it gets a
    // relocation entry, since setEntry looks one up for "holder".
    w.setPointer(holder, w.label("holder"));
    const RegionId keys = w.addStream();
    w.addRecord(keys, 8);
    b.addOnDemand(keys, 0, 1);
    b.finish();
    return sftest::build(w);
}

// The length is given apart from the bytes so that the two can disagree with the format's rules.
// With 300 and 299 letters plus a zero, the text is well terminated and only the limit of 256 is
// broken; with 8 and "abcdefgh", the length is fine and only the zero is missing.
SSceneFile withDependency(uint32_t length, const std::string& bytes) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.finish();
    w.setDependencyRaw(length, bytes);
    return sftest::build(w);
}

// Visual scene nodes whose children the patch can redirect.
SSceneFile nodeChain(uint32_t depth, bool loop) {
    // Builds a scene with one top node, each node holding the next as its only child. depth must
    // be at least 1, because nodes[0] is used without a check.
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    const SPlace scene = w.addRecord(kResident, 16);
    b.setTable(164, 1, scene);
    std::vector<SPlace> nodes;
    for (uint32_t i = 0; i < depth; ++i) nodes.push_back(w.addRecord(kResident, 80));
    w.setU32(scene + 8, 1);
    w.setPointer(scene + 12, nodes[0]);
    for (uint32_t i = 0; i < depth; ++i) {
        // The last node either closes the ring or gets an unset place. With depth 3 and loop, the
        // links are 0 to 1, 1 to 2 and 2 to 0; without loop, node 2 is skipped below and no child
        // count or pointer is written for it.
        const SPlace child = i + 1 < depth ? nodes[i + 1] : loop ? nodes[0] : SPlace{};
        if (!child.isSet()) continue;
        w.setU32(nodes[i] + 56, 1);
        w.setPointer(nodes[i] + 60, child);
    }
    b.finish();
    return sftest::build(w);
}

// A stream that claims the file's whole size but delivers nothing from `cut` on.
class ShortStream final : public quarra::IResStream {
public:
    // Keeps a reference to the bytes and the bare name pointer, so both must outlive the stream.
    ShortStream(const std::vector<uint8_t>& bytes, uint32_t cut, const char* name)
        : Bytes(bytes), Cut(cut), Name(name) {}
    // Reports the full size, not the cut, so the comparison with the header's size passes and the
    // failure comes from a later read.
    uint32_t getSize() override { return uint32_t(Bytes.size()); }
    uint32_t getPos() override { return Pos; }
    uint32_t read(void* buffer, uint32_t size) override {
        const uint32_t end = std::min<uint32_t>(Cut, uint32_t(Bytes.size()));
        // The test for Pos >= end comes first because end - Pos is unsigned and would wrap to a
        // huge count once Pos is past the cut. With a cut at 68, a read of 100 bytes from 60 gives
        // 8, and the next one gives 0.
        const uint32_t n = Pos >= end ? 0 : std::min(size, end - Pos);
        std::memcpy(buffer, Bytes.data() + Pos, n);
        Pos += n;
        return n;
    }
    bool seek(uint32_t position) override {
        // Seeking past the cut succeeds, and so does seeking exactly to the end; the shortage only
        // shows when reading.
        if (position > Bytes.size()) return false;
        Pos = position;
        return true;
    }
    const char* getName() override { return Name; }

private:
    const std::vector<uint8_t>& Bytes;
    uint32_t Cut;
    uint32_t Pos = 0;
    const char* Name;
};

// One row of the table below. Make and Patch may both be empty: a row with only ShortAt loads the
// intact base file through a stream that ends early.
struct SCorruption {
    const char* Name;
    std::function<SSceneFile()> Make; // the base file when empty
    std::function<void(SSceneFile&)> Patch;
    const char* Message;              // a fragment of the error line
    // Rows that leave this out get 0, meaning a normal full read, so a cut at offset 0 cannot be
    // expressed.
    uint32_t ShortAt = 0;             // > 0: read through a stream that stops there
};

} // namespace

TEST(ResFileCorruption, EachFaultFailsTheLoadWithAnErrorLineAndKeepsNothing) {
    const SSceneFile base = baseFile();
    // These offsets describe the base file only. A row with its own Make has to take its positions
    // from the file it is given, as the boundary row does with f.Boundary instead of B.
    const uint32_t S = fileSize(base);
    const uint32_t B = base.Boundary;
    // L is the end of the relocation table, where the resident data begins. B is the end of the
    // resident data and, in this file, the start of the block table, whose entries are 8 bytes:
    // size, then offset.
    const uint32_t L = 60 + 4 * base.RelocationCount;
    const uint32_t block0 = base.BlockOffsets[0], block1 = base.BlockOffsets[1];
    const uint32_t streamAt = base.StreamAreaOffset;

    // Each patch breaks one rule and leaves the checks before it satisfied, so the message
    // fragment shows which check fired. The lambdas capture the offsets above by reference, which
    // holds because they run inside this test.
    const std::vector<SCorruption> cases = {
        // Truncations: the header's size no longer matches, or the stream stops early.
        {"cut inside the header", {}, [](SSceneFile& f) { f.Bytes.resize(40); }, "too few for the header"},
        {"cut inside the relocation table", {}, [](SSceneFile& f) { f.Bytes.resize(70); }, "the stream holds 70"},
        {"cut inside the blocks", {}, [&](SSceneFile& f) { f.Bytes.resize(block1 + 2); }, "the stream holds"},
        {"cut inside the stream area", {}, [&](SSceneFile& f) { f.Bytes.resize(S - 4); }, "the stream holds"},
        {"reads stop inside the relocation table", {}, nullptr, "relocation table", 68},
        {"reads stop inside the resident data", {}, nullptr, "resident data", 0},
        {"reads stop inside a block", {}, nullptr, "block", 0},
        // Header.
        {"header end is not 60", {}, [](SSceneFile& f) { f.put32(8, 64); }, "header end 64"},
        {"file size differs from the stream's", {}, [&](SSceneFile& f) { f.put32(12, S + 4); }, "the header gives"},
        {"relocation table larger than the file", {}, [](SSceneFile& f) { f.put32(16, 0x40000000); }, "do not fit"},
        {"stream area larger than the file", {}, [&](SSceneFile& f) { f.put32(56, S); }, "do not fit"},
        {"blocks without a block area", {}, [&](SSceneFile& f) {
             // Give the block area to the stream area: the offsets of everything else stay.
             f.put32(56, f.get32(56) + f.get32(44));
             // Moving the bytes from one area size to the other keeps their sum. With areas of 40
             // and 100, they become 0 and 140, so the total still matches the file size and the
             // block check is reached.
             f.put32(44, 0);
         }, "blocks without a block area"},
        {"block table larger than its area", {}, [](SSceneFile& f) { f.put32(48, 1000); }, "does not fit a block area"},
        // Slots.
        {"slot at the boundary B", noBlocks, [&](SSceneFile& f) { setEntry(f, f.offsetOf("holder"), f.Boundary); }, "lies in no region"},
        {"slot crossing the boundary", {}, [&](SSceneFile& f) { setEntry(f, f.offsetOf("holder"), B - 2); }, "crosses the end of the resident data"},
        {"slot in the relocation table", {}, [&](SSceneFile& f) { setEntry(f, f.offsetOf("holder"), 64); }, "lies in the relocation table"},
        {"slot crossing the header's end", {}, [&](SSceneFile& f) { setEntry(f, f.offsetOf("holder"), 58); }, "crosses the header's end"},
        {"slot crossing a block's end", {}, [&](SSceneFile& f) { setEntry(f, f.offsetOf("holder"), block1 - 2); }, "crosses the end of block 0"},
        {"slot in the stream area", {}, [&](SSceneFile& f) { setEntry(f, f.offsetOf("holder"), streamAt); }, "lies in no region"},
        // Targets.
        {"target in the stream area", {}, [&](SSceneFile& f) { f.put32(f.offsetOf("holder") + 4, streamAt + 4); }, "lies in no region"},
        {"target in the block table", {}, [&](SSceneFile& f) { f.put32(f.offsetOf("holder") + 4, B + 4); }, "lies in no region"},
        {"target in the relocation table", {}, [&](SSceneFile& f) { f.put32(f.offsetOf("holder") + 4, 64); }, "lies in the relocation table"},
        {"target beyond the file in its own bank", {}, [&](SSceneFile& f) { f.put32(f.offsetOf("holder") + 4, S + 64); }, "beyond the file"},
        {"target in a bank where no file is registered", {}, [](SSceneFile& f) { f.put32(f.offsetOf("holder") + 4, 0x80000100u); }, "no file is registered"},
        {"resident pointer off a block's start", {}, [&](SSceneFile& f) { f.put32(f.offsetOf("holder"), block1 + 4); }, "not the first byte of a block"},
        // Blocks.
        {"blocks out of order", {}, [&](SSceneFile& f) {
             // Swaps the two table entries whole. Each still describes a real block with its right
             // size, so only their order is wrong.
             const uint32_t s0 = f.get32(B), o0 = f.get32(B + 4);
             f.put32(B, f.get32(B + 8));
             f.put32(B + 4, f.get32(B + 12));
             f.put32(B + 8, s0);
             f.put32(B + 12, o0);
         }, "starts at offset"},
        {"blocks overlapping", {}, [&](SSceneFile& f) { f.put32(B + 12, block1 - 4); }, "starts at offset"},
        {"block outside the area", {}, [&](SSceneFile& f) { f.put32(B + 8, f.get32(B + 8) + 64); }, "the blocks end at"},
        {"empty block", {}, [&](SSceneFile& f) { f.put32(B, 0); }, "is empty"},
        {"first block not right after the table", {}, [&](SSceneFile& f) { f.put32(B + 4, block0 + 4); }, "starts at offset"},
        // Dependency name.
        {"dependency name over 256 bytes", [] { return withDependency(300, std::string(299, 'd') + '\0'); }, nullptr, "longer than 256"},
        {"dependency name without its zero", [] { return withDependency(8, "abcdefgh"); }, nullptr, "no terminating zero"},
        {"dependency name outside the file", {}, [&](SSceneFile& f) { f.put32(36, S - 2); }, "lies outside the file"},
        {"dependency name running past the end", {}, [&](SSceneFile& f) {
             // The length field itself fits here, unlike at S - 2 in the row above, where its 4
             // bytes would cross the end of the file.
             f.put32(36, S - 8);
             // After the 4-byte length only 4 bytes of the file remain, while the name claims 40.
             f.put32(S - 8, 40);
         }, "runs past the end"},
        // On-demand records.
        {"on-demand record before the stream area", {}, [&](SSceneFile& f) { f.put32(onDemandRecord(f) + 16, streamAt - 4); }, "outside the stream area"},
        {"on-demand record past the end", {}, [&](SSceneFile& f) { f.put32(onDemandRecord(f) + 20, 16); }, "outside the stream area"},
        {"on-demand size not a multiple of 4", {}, [&](SSceneFile& f) { f.put32(onDemandRecord(f) + 20, 6); }, "not a multiple of 4"},
        {"on-demand relocation count past the end", {}, [&](SSceneFile& f) { f.put32(onDemandRecord(f) + 12, 0x40000000); }, "outside the stream area"},
        // Records.
        {"root record cut by the end of the resident data", {}, [&](SSceneFile& f) { f.put32(32, B - 100); }, "the root record"},
        {"table count beyond its region", {}, [&](SSceneFile& f) { f.put32(f.offsetOf(SPlace{0, 0}) + 84, 0x01000000); }, "images"},
        {"text without its zero", {}, [&](SSceneFile& f) { f.put32(f.offsetOf(SPlace{0, 0}), f.offsetOf("unterminated")); }, "does not end inside its region"},
        {"node containing itself", [] { return nodeChain(3, true); }, nullptr, "contains itself"},
        {"nodes nested too deep", [] { return nodeChain(300, false); }, nullptr, "nested deeper"},
    };

    // The registry is shared by all files in the process. The row that expects an unregistered
    // bank would depend on what earlier tests left there.
    SResFile::clearBankRegistry();
    for (const SCorruption& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh copy for each row, so patches do not add up and base stays intact for the final
        // load.
        SSceneFile file = c.Make ? c.Make() : base;
        if (c.Patch) c.Patch(file);
        uint32_t shortAt = c.ShortAt;
        // These two rows are matched by name, so renaming one in the table must be repeated here.
        // Otherwise shortAt stays 0, the intact file loads and the row fails.
        if (std::string(c.Name) == "reads stop inside the resident data") shortAt = L + 8;
        // Three bytes of the second block can still be read, so the read comes back short instead
        // of empty.
        if (std::string(c.Name) == "reads stop inside a block") shortAt = block1 + 3;
        // Has to exist before load() runs, since the checks below read the lines it captured.
        kztest::ScopedLogger log;
        SResFile f;
        sftest::RecordingDependencies deps;
        int result;
        if (shortAt) {
            ShortStream stream(file.Bytes, shortAt, "corrupt.bdae");
            result = f.load(stream, &deps);
        } else {
            result = sftest::load(f, file.Bytes, "corrupt.bdae", &deps);
        }
        // load() returns 1 on failure and 0 on success. The checks after it make sure that a
        // failed load leaves no image or root behind.
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(f.isLoaded());
        EXPECT_EQ(f.getImage(), nullptr);
        EXPECT_EQ(f.getRoot(), nullptr);
        EXPECT_TRUE(deps.Names.empty()) << "no dependency of a file that fails its checks";
        const auto lines = log->lines();
        // An ASSERT because lines[0] is read next. It ends the whole test, so the rows after a
        // failing one are not run.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, quarra::ELL_ERROR);
        EXPECT_NE(lines[0].text.find("corrupt.bdae"), std::string::npos) << lines[0].text;
        EXPECT_NE(lines[0].text.find(c.Message), std::string::npos) << lines[0].text;
    }
    // The base file itself loads.
    SResFile f;
    // Shows that the failures above come from the patches and not from a base file that could
    // never load.
    EXPECT_EQ(sftest::load(f, base.Bytes), 0);
}

TEST(ResFileCorruption, OnDemandDataThatFailsItsChecksIsNotAcquired) {
    const SSceneFile good = baseFile();
    const uint32_t record = onDemandRecord(good);
    // The record's field at +16 is the file offset of its relocation entries, and the data follows
    // them directly.
    const uint32_t entry = good.get32(record + 16);          // the one relocation entry
    // Skips the one 4-byte entry, then 4 bytes of data. With the entry at 1000, the data starts at
    // 1004 and the slot is at 1008.
    const uint32_t slot = entry + 4 + 4;                     // the slot in the data (k + 4)
    struct SCase {
        const char* Name;
        std::function<void(SSceneFile&)> Patch;
        const char* Message;
        uint32_t ShortAt;
    };
    // Counted from the entry, the 12 bytes of data run from 4 up to 16. An entry of 16 is
    // therefore the first byte behind the data, and 0 is the entry itself. The value uint32_t(-8)
    // wraps to a huge number, so the bounds check has to hold for additions that overflow as well.
    const std::vector<SCase> cases = {
        {"slot outside the data", [&](SSceneFile& f) { f.put32(entry, 16); }, "a slot lies outside its data", 0},
        {"slot before the data", [&](SSceneFile& f) { f.put32(entry, 0); }, "a slot lies outside its data", 0},
        {"relocated past the data", [&](SSceneFile& f) { f.put32(slot, 12); }, "relocated outside its data", 0},
        {"relocated before the data", [&](SSceneFile& f) { f.put32(slot, uint32_t(-8)); }, "relocated outside its data", 0},
        {"data cut short", nullptr, "cannot be read", 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SSceneFile file = good;
        if (c.Patch) c.Patch(file);
        SResFile f;
        // The patches touch only the stream area, so loading has to succeed. It is an ASSERT
        // because getRoot() gives null after a failed load and is dereferenced next.
        ASSERT_EQ(sftest::load(f, file.Bytes), 0) << "the stream area is not read at loading";
        quarra::SResOnDemand& od = *f.getRoot()->OnDemand[0];
        // Started after the load, so that only lines from acquire() are captured.
        kztest::ScopedLogger log;
        const uint8_t* data;
        // The row without a patch keeps good bytes and uses the short stream instead. The
        // on-demand data is the last thing in the file, so losing 2 bytes cuts into it.
        if (!c.Patch) {
            ShortStream stream(file.Bytes, uint32_t(file.Bytes.size()) - 2, "stream.bdae");
            data = od.acquire(stream);
        } else {
            sftest::CountingStream stream(file.Bytes);
            data = od.acquire(stream);
        }
        EXPECT_EQ(data, nullptr);
        // A failed acquire() must not count as a user, so the caller has nothing to release.
        EXPECT_EQ(od.getUserCount(), 0);
        EXPECT_EQ(od.getData(), nullptr);
        EXPECT_TRUE(log->contains(c.Message, quarra::ELL_ERROR));
        // The good bytes load afterwards.
        sftest::CountingStream stream(good.Bytes);
        // Uses the same record object again, which proves that a failure does not stick: once the
        // bytes are good, acquire() reads and checks them afresh.
        ASSERT_NE(od.acquire(stream), nullptr);
        // Balances the one successful acquire() before the file object goes out of scope.
        od.release();
    }
}
