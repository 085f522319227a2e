// The scene file reader on files written by tools/scenefile: the format's edge cases, the
// native records, address banks, and the agreement of the C++ and the Python writer.
#include "SceneFileTestKit.h"
#include "DefaultEffectLibrary.h"

#include "RecordingLogger.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/video/EShaderParameterType.h"

#include <functional>

using namespace scenefile;
using quarra::SResFile;
using quarra::SResView;

namespace {

// A root record with its version text.
SPlace addRoot(CSceneFileWriter& w) {
    // 180 bytes is the size of the root record: the description in the writer test fills the same
    // length field by field (4 + 8 + 4 + 12 + 8 + 144). The unwritten fields stay zero, so a case
    // that needs nothing but a loadable root gets one with empty lists.
    const SPlace root = w.addRecord(kResident, 180, 4, "root");
    // The first field is the version pointer. Both labels matter to callers: the cases look up
    // "root" and "version" by name to find their offsets or to aim further pointers at them.
    w.setPointer(root, w.addString(kResident, "0,0,0,826", "version"));
    w.setRoot(root);
    return root;
}

// Finds which relocation entry lists a given slot. The table starts right after the 60-byte header
// with 4 bytes per entry, and an entry holds the slot's address, so the base is added to the
// offset before comparing.
uint32_t findEntry(const SSceneFile& file, uint32_t slotOffset) {
    for (uint32_t i = 0; i < file.RelocationCount; ++i)
        if (file.get32(60 + 4 * i) == file.Base + slotOffset) return i;
    // ADD_FAILURE marks the test as failed but does not leave the function, so a value must still
    // be returned; the caller then goes on with entry 0.
    ADD_FAILURE() << "no entry for offset " << slotOffset;
    return 0;
}

// One row of the table below. Write declares the contents through the writer, Patch alters the
// finished bytes for states reached by editing the file directly, and Check sees the file next to
// what was loaded from it. Patch may be null; Write and Check are called unconditionally and must
// be set.
struct SEdgeCase {
    const char* Name;
    std::function<void(CSceneFileWriter&)> Write;
    std::function<void(SSceneFile&)> Patch;
    std::function<void(const SSceneFile&, SResFile&, sftest::RecordingDependencies&)> Check;
};

} // namespace

// Runs every case through the same steps: write, build, patch, load, check. All cases must load
// without an error line; what differs is how the slots, blocks and dependency come out. An ASSERT
// that fails inside a Check returns from that lambda alone, so the remaining cases still run.
TEST(ResFile, EdgeCasesOfTheFormatLoadAsTheyShould) {
    const std::vector<SEdgeCase> cases = {
        {"bit 15 stored set: accepted, nothing resolved",
         [](CSceneFileWriter& w) {
             addRoot(w);
             // Bit 15 marks a file whose slots count as already resolved. Stored set, it makes the
             // loader skip the pass over the slots, so the root is not built although the file has
             // a valid one.
             w.setStoredFlags(0x8000);
         },
         nullptr,
         [](const SSceneFile& file, SResFile& f, sftest::RecordingDependencies&) {
             EXPECT_EQ(f.getRoot(), nullptr);
             EXPECT_EQ(sftest::u32(f.getImage() + 32), file.get32(32)) << "the root field stays an address";
             // The image is laid out like the file up to the boundary, so a file offset is also an
             // image offset. The comparison starts at 60 to leave out the header, which the loader
             // may change in its own copy.
             EXPECT_EQ(0, std::memcmp(f.getImage() + 60, file.Bytes.data() + 60, file.Boundary - 60));
             EXPECT_EQ(f.getResImage()->getResolvedSlotCount(), 0u);
         }},
        {"n = 0: loads and registers its bank",
         [](CSceneFileWriter& w) { w.addString(kResident, "no pointers at all"); },
         [](SSceneFile& file) {
             // Drop entry 0: no relocation entries at all.
             file.Bytes.erase(file.Bytes.begin() + 60, file.Bytes.begin() + 64);
             // Erasing the entry moves everything behind it down by 4 bytes, so the header has to
             // follow: the count at 16 becomes 0 and the total size at 12 is taken from the
             // shortened vector. The string then starts at offset 60, directly after the header.
             file.put32(16, 0);
             file.put32(12, uint32_t(file.Bytes.size()));
         },
         [](const SSceneFile&, SResFile& f, sftest::RecordingDependencies&) {
             EXPECT_EQ(f.getRoot(), nullptr);
             EXPECT_EQ(f.getHeader()->RelocationCount, 0u);
             EXPECT_STREQ(reinterpret_cast<const char*>(f.getImage() + 60), "no pointers at all");
             // The base is 0, which belongs to bank 0. Registration does not depend on having a
             // root or any slot.
             EXPECT_EQ(SResFile::getRegisteredImage(0).get(), f.getResImage());
         }},
        {"root slot 32 resolved in the header's copy",
         [](CSceneFileWriter& w) { addRoot(w); },
         nullptr,
         [](const SSceneFile& file, SResFile& f, sftest::RecordingDependencies&) {
             ASSERT_NE(f.getRoot(), nullptr);
             EXPECT_EQ(f.getRoot()->Record.Data, sftest::resident(f, file.offsetOf("root")));
             // The root field at offset 32 acts as a slot like any other: target() on its address
             // gives the same record that the root was built from.
             EXPECT_EQ(f.target(f.getImage() + 32).Data, f.getRoot()->Record.Data);
             EXPECT_STREQ(f.getRoot()->Version, "0,0,0,826");
             EXPECT_EQ(sftest::u32(f.getImage() + 32), file.get32(32)) << "slots keep their stored addresses";
             // The writer was not told to store the flag, so the bit found here was set by the
             // loader in its copy of the header once the slots were resolved.
             EXPECT_EQ(f.getHeader()->Flags & 0x8000, 0x8000);
         }},
        {"entry 0 names a slot whose value stays",
         [](CSceneFileWriter& w) {
             addRoot(w);
             // Entry 0 of the relocation table is reserved: the loader does not resolve the slot
             // it names. The record named here is an ordinary 4-byte word.
             w.setEntryZero(w.addRecord(kResident, 4, 4, "plain"));
         },
         [](SSceneFile& file) { file.put32(file.offsetOf("plain"), file.Base + file.offsetOf("version")); },
         [](const SSceneFile& file, SResFile& f, sftest::RecordingDependencies&) {
             const uint8_t* plain = sftest::resident(f, file.offsetOf("plain"));
             EXPECT_EQ(sftest::u32(plain), file.offsetOf("version"));
             EXPECT_FALSE(f.target(plain));
             // Confirms the setup: the first entry really names this record. The base is 0, so the
             // stored address equals the offset.
             EXPECT_EQ(file.get32(60), file.offsetOf("plain"));
         }},
        {"a slot in the block table is skipped",
         [](CSceneFileWriter& w) {
             addRoot(w);
             const SPlace holder = w.addRecord(kResident, 4, 4, "holder");
             // An ordinary pointer first, so that the relocation table gets an entry for it; the
             // patch then redirects that entry.
             w.setPointer(holder, w.label("version"));
             // Without at least one block there would be no block table entry for the patched slot
             // address to fall into.
             w.addRecord(w.addBlock("b0"), 8);
         },
         [](SSceneFile& file) {
             // The entry is searched for by its slot, so the case does not depend on the order in
             // which the writer lists the slots.
             const uint32_t entry = findEntry(file, file.offsetOf("holder"));
             file.put32(60 + 4 * entry, file.Base + file.Boundary + 4); // the block table's offset field
         },
         [](const SSceneFile& file, SResFile& f, sftest::RecordingDependencies&) {
             const uint8_t* holder = sftest::resident(f, file.offsetOf("holder"));
             // With its entry redirected, the holder is no longer listed as a slot. Its word still
             // contains the address of the version text, but target() goes by the resolved slots
             // and not by the look of a value.
             EXPECT_EQ(sftest::u32(holder), file.offsetOf("version")) << "not resolved";
             EXPECT_FALSE(f.target(holder));
             EXPECT_EQ(sftest::u32(f.getBlock(0) - 0), 0u);
         }},
        {"block to block by containment, block start from resident data +4",
         [](CSceneFileWriter& w) {
             addRoot(w);
             const RegionId b0 = w.addBlock("b0"), b1 = w.addBlock("b1");
             w.addRecord(b0, 12, 4, "x");
             const SPlace y = w.addRecord(b1, 8, 4, "y");
             // Points from block 1 into the middle of a record in block 0. A block starts with a
             // 4-byte word before its first record, so x lies at block 0 + 4 and x + 4 at block 0
             // + 8.
             w.setPointer(y, w.label("x") + 4);
             // The same address, the start of block 1, is stored twice: here in a slot inside a
             // block and below in a resident slot. The two resolve differently, which is what the
             // checks tell apart.
             w.setPointer(y + 4, w.blockStart(b1));
             const SPlace r = w.addRecord(kResident, 4, 4, "r");
             w.setPointer(r, w.blockStart(b1));
             w.setBlockMode(1);
         },
         nullptr,
         [](const SSceneFile& file, SResFile& f, sftest::RecordingDependencies&) {
             ASSERT_EQ(f.getBlockCount(), 2u);
             const SResView inner = f.target(f.getBlock(1) + 4);
             EXPECT_EQ(inner.Data, f.getBlock(0) + 8);
             // A view reaches from its target to the end of the block that contains it, so its
             // size is the block's size less the 8 bytes before the target.
             EXPECT_EQ(inner.Size, f.getResImage()->getBlockSize(0) - 8);
             // From inside a block the address is taken as it is and gives the first byte of block
             // 1.
             EXPECT_EQ(f.target(f.getBlock(1) + 8).Data, f.getBlock(1)) << "the exact byte between blocks";
             const SResView start = f.target(sftest::resident(f, file.offsetOf("r")));
             // From resident data the start of a block means its first record, so the target lies
             // 4 bytes further on, behind the leading word, and the view is 4 bytes shorter than
             // the block.
             EXPECT_EQ(start.Data, f.getBlock(1) + 4);
             EXPECT_EQ(start.Size, f.getResImage()->getBlockSize(1) - 4);
             // In mode 1 the distance between two blocks in memory has nothing to do with their
             // distance in the file. Code must go through getBlock() and not compute one block's
             // address from another's.
             EXPECT_NE(f.getBlock(1), f.getBlock(0) + (file.BlockOffsets[1] - file.BlockOffsets[0]))
                 << "one allocation per block";
         }},
        {"block mode 0: one allocation, block j at block 0 + (offset j - offset 0)",
         [](CSceneFileWriter& w) {
             addRoot(w);
             const RegionId b0 = w.addBlock("b0"), b1 = w.addBlock("b1"), b2 = w.addBlock("b2");
             w.addRecord(b0, 12, 4, "x");
             w.addRecord(b1, 20);
             const SPlace z = w.addRecord(b2, 4, 4, "z");
             w.setPointer(z, w.label("x"));
             // Mode 0 keeps the blocks at their file distances inside a single allocation, so the
             // address of block j follows from block 0 and the offsets. Three blocks of different
             // sizes show that the distances are the real offsets and not a fixed stride.
             w.setBlockMode(0);
         },
         nullptr,
         [](const SSceneFile& file, SResFile& f, sftest::RecordingDependencies&) {
             ASSERT_EQ(f.getBlockCount(), 3u);
             for (uint32_t j = 1; j < 3; ++j)
                 EXPECT_EQ(f.getBlock(j), f.getBlock(0) + (file.BlockOffsets[j] - file.BlockOffsets[0]));
             // Both records are the first of their blocks, hence + 4 on both sides: the slot z in
             // block 2 and its target x in block 0.
             EXPECT_EQ(f.target(f.getBlock(2) + 4).Data, f.getBlock(0) + 4);
             EXPECT_EQ(f.getBlockMode(), 0u);
         }},
        {"dependency of length 0 loads nothing",
         [](CSceneFileWriter& w) {
             addRoot(w);
             w.setDependencyRaw(0, "");
         },
         nullptr,
         [](const SSceneFile&, SResFile& f, sftest::RecordingDependencies& d) {
             EXPECT_TRUE(d.Names.empty());
             // A missing name reads as an empty string and not as null, so callers can use it
             // without a check.
             EXPECT_STREQ(f.getDependencyName(), "");
         }},
        {"dependency of length 1 loads nothing",
         [](CSceneFileWriter& w) {
             addRoot(w);
             // The one byte counted by the length is a zero, so the name is empty although the
             // length is not 0. Testing the length alone would request a dependency with an empty
             // name.
             w.setDependencyRaw(1, std::string(4, '\0'));
         },
         nullptr, [](const SSceneFile&, SResFile&, sftest::RecordingDependencies& d) { EXPECT_TRUE(d.Names.empty()); }},
        {"a dependency is loaded before the slots resolve",
         [](CSceneFileWriter& w) {
             addRoot(w);
             w.setDependency("characters/common.bdae");
         },
         nullptr,
         [](const SSceneFile&, SResFile& f, sftest::RecordingDependencies& d) {
             // The list is compared as a whole: exactly one request, with the name as it was
             // written and without its terminator or padding.
             EXPECT_EQ(d.Names, std::vector<std::string>{"characters/common.bdae"});
             EXPECT_STREQ(f.getDependencyName(), "characters/common.bdae");
         }},
        {"a dependency of a file with a base is not read",
         [](CSceneFileWriter& w) {
             addRoot(w);
             w.setDependency("characters/common.bdae");
             // A base other than 0 turns the dependency off even though its name is stored. The
             // root still has to resolve, which shows that slot addresses are taken relative to
             // the base: the version slot holds 0x80000000 plus the text's offset.
             w.setBase(0x80000000u);
         },
         nullptr,
         [](const SSceneFile&, SResFile& f, sftest::RecordingDependencies& d) {
             EXPECT_TRUE(d.Names.empty());
             ASSERT_NE(f.getRoot(), nullptr);
             EXPECT_STREQ(f.getRoot()->Version, "0,0,0,826");
             EXPECT_EQ(f.getResImage()->getBank(), 1u);
         }},
    };

    for (const SEdgeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CSceneFileWriter w;
        c.Write(w);
        SSceneFile file = sftest::build(w);
        // Calling an empty std::function throws, so the cases that pass nullptr must be skipped
        // here.
        if (c.Patch) c.Patch(file);
        SResFile f;
        sftest::RecordingDependencies dependencies;
        kztest::ScopedLogger log;
        ASSERT_EQ(sftest::load(f, file.Bytes, "edge.bdae", &dependencies), 0);
        EXPECT_TRUE(f.isLoaded());
        // Error lines name the file they concern, so looking for the file name covers any
        // complaint about this load without listing the messages.
        EXPECT_FALSE(log->contains("edge.bdae")) << "no error line";
        c.Check(file, f, dependencies);
    }
    // The bank registry is static and outlives the files. Clearing it lets later tests start with
    // no image registered from here.
    SResFile::clearBankRegistry();
}

// Follows two on-demand records through their life: absent after the load, read by the first
// acquire(), shared by the next, dropped with the last release() and read again on demand. One
// record has no slots and the other has one, because the slots are resolved at acquire time.
TEST(ResFile, OnDemandRecordsLoadOnFirstUseAndAreSharedByLaterUsers) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    // A stream is a region that stays in the file during the load. Its offsets count from its own
    // start, which the offsets used on d0 and d1 below rely on.
    const RegionId plain = w.addStream("plain"), relocated = w.addStream("relocated");
    const SPlace p = w.addRecord(plain, 12);
    w.setU32(p, 11);
    w.setU32(p + 4, 22);
    w.setU32(p + 8, 33);
    const SPlace table = w.addRecord(relocated, 8, 4, "table");
    w.setU32(table, 2);
    const SPlace values = w.addRecord(relocated, 8, 4, "values");
    w.setF32(values, 1.5f);
    // The slot is at offset 4 of the stream. The table takes bytes 0 to 7 and the values 8 to 15,
    // so values + 4 is offset 12 and 4 bytes remain behind it.
    w.setPointer(table + 4, values + 4);
    b.addOnDemand(plain, 0, 500);
    b.addOnDemand(relocated, 501, 1000);
    b.finish();
    const SSceneFile file = sftest::build(w);

    SResFile f;
    ASSERT_EQ(sftest::load(f, file.Bytes), 0);
    ASSERT_NE(f.getRoot(), nullptr);
    ASSERT_EQ(f.getRoot()->OnDemand.size(), 2u);
    quarra::SResOnDemand& r0 = *f.getRoot()->OnDemand[0];
    quarra::SResOnDemand& r1 = *f.getRoot()->OnDemand[1];
    EXPECT_EQ(r0.FirstKey, 0);
    EXPECT_EQ(r0.LastKey, 500);
    EXPECT_EQ(r0.RelocationCount, 0u);
    EXPECT_EQ(r1.RelocationCount, 1u);
    // The load builds the descriptor with its key range and counts but leaves the data out, so
    // getData() is null until someone acquires it.
    EXPECT_EQ(r0.getData(), nullptr);

    std::atomic<int> reads{0};
    // Reads are counted so that sharing can be proved: equal pointers alone would not show whether
    // the file was touched again.
    sftest::CountingStream stream(file.Bytes, &reads);
    // r = 0: the data as stored.
    const uint8_t* d0 = r0.acquire(stream);
    ASSERT_NE(d0, nullptr);
    EXPECT_EQ(sftest::u32(d0 + 8), 33u);
    EXPECT_FALSE(r0.target(d0));
    // r > 0: the slot designates its target inside the data; the data stays as stored.
    const uint8_t* d1 = r1.acquire(stream);
    ASSERT_NE(d1, nullptr);
    const SResView v = r1.target(d1 + 4);
    EXPECT_EQ(v.Data, d1 + 12);
    EXPECT_EQ(v.Size, 4u);
    // The first word of the table is the count 2 and has no relocation entry, so it has no target.
    EXPECT_FALSE(r1.target(d1)) << "a word that is not a slot";
    float f15;
    std::memcpy(&f15, d1 + 8, 4);
    EXPECT_EQ(f15, 1.5f);

    // A second user shares the data without reading.
    const int before = reads.load();
    // The second acquire() returns the same pointer and raises the user count to 2. Every
    // acquire() needs its own release().
    EXPECT_EQ(r1.acquire(stream), d1);
    EXPECT_EQ(reads.load(), before);
    EXPECT_EQ(r1.getUserCount(), 2);
    r1.release();
    // One user is left, so the data must stay where it is: the first release() may not invalidate
    // the pointer the other user holds.
    EXPECT_EQ(r1.getData(), d1);
    r1.release();
    // The last release() frees the data, so d1 is dangling from here on and is not read again.
    EXPECT_EQ(r1.getData(), nullptr);
    EXPECT_EQ(r1.getUserCount(), 0);
    r0.release();
    // Loaded again after the last release.
    EXPECT_NE(r1.acquire(stream), nullptr);
    // The data was freed, so this acquire() has to go back to the stream; a count still equal to
    // the old one would mean that stale data was returned.
    EXPECT_GT(reads.load(), before);
    r1.release();
}

// load() returns 0 on success and 1 on failure. After a failure the object must look as if nothing
// had been loaded, with no image and no root, and the log must name both the file and the reason.
TEST(ResFile, WrongMagicFailsWithTheFileNamedAndKeepsNothing) {
    CSceneFileWriter w;
    addRoot(w);
    SSceneFile file = sftest::build(w);
    // Copies exactly the four magic bytes at the start of the file; the literal's terminator is
    // left out, so the field behind them keeps its value.
    std::memcpy(file.Bytes.data(), "BREZ", 4);
    kztest::ScopedLogger log;
    SResFile f;
    EXPECT_EQ(sftest::load(f, file.Bytes, "levels/wrong.bdae"), 1);
    EXPECT_FALSE(f.isLoaded());
    EXPECT_EQ(f.getImage(), nullptr);
    EXPECT_EQ(f.getRoot(), nullptr);
    EXPECT_TRUE(log->contains("levels/wrong.bdae", quarra::ELL_ERROR));
    EXPECT_TRUE(log->contains("magic"));
}

TEST(ResFile, AnEventsTableWhoseKeyCountsDifferIsNotUsed) {
    // The table has two keys, so one time is too few, two match and three are too many. A mismatch
    // costs the events alone: the file still loads and still has its root.
    for (uint32_t times : {1u, 2u, 3u}) {
        CSceneFileWriter w;
        CColladaFileBuilder b(w);
        b.setVersion("0,0,0,826");
        SEventsDesc ev;
        ev.KeyTimeFormat = 4;
        ev.KeyTimeCount = times;
        // The time data grows with the count, 4 bytes for each time in this format. The times are
        // therefore complete in all three rounds, and the difference from the number of keys is
        // the single thing wrong in rounds one and three.
        ev.KeyTimes.assign(4 * times, 0);
        ev.Keys = {{"step"}, {"step", "sound"}};
        b.setEvents(ev);
        b.finish();
        const SSceneFile file = sftest::build(w);
        kztest::ScopedLogger log;
        SResFile f;
        ASSERT_EQ(sftest::load(f, file.Bytes, "events.bdae"), 0);
        ASSERT_NE(f.getRoot(), nullptr);
        EXPECT_EQ(f.getRoot()->Events != nullptr, times == 2) << times;
        EXPECT_EQ(log->contains("its events are not used", quarra::ELL_ERROR), times != 2) << times;
    }
}

// Fills nearly every kind of root record through the builder and compares what the loader made of
// it. Values are chosen to differ from their defaults or neighbours, so a field read from the
// wrong place shows up. Second elements are checked often, because a wrong record size first shows
// there.
TEST(ResFile, RootRecordsAreBuiltInNativeForm) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setUpAxis(2);
    b.setSharedKeyTimes(1);
    b.setDefaultRange({"all", 0, 2000});
    b.addImage("stone", "textures/stone.png");
    b.addImage("sky", "textures/sky.png");

    SEffectDesc e;
    e.Id = "fx-unlit";
    e.Name = "Unlit Textured";
    SParameterDesc texture;
    texture.Name = "Texture0";
    texture.ValueType = 13;
    texture.ParameterType = 9;
    // Index 1 is the second image; a lost index that came back as 0 would be noticed.
    texture.ImageIndex = 1;
    SParameterDesc color;
    color.Name = "DiffuseColor";
    color.ValueType = 4;
    color.ParameterType = 3;
    const float white[4] = {1, 0.5f, 0.25f, 1};
    // Parameter values are raw bytes, here four floats in 16 bytes. The second one, 0.5, is read
    // back below at byte offset 4.
    color.Value.assign(reinterpret_cast<const uint8_t*>(white), reinterpret_cast<const uint8_t*>(white) + 16);
    e.Sets[0].Parameters = {texture, color};
    // The effect's own parameter list is separate from that of its technique sets: this one gets
    // one entry, set 0 gets two, and both counts are checked.
    e.Parameters = {color};
    SPassDesc pass;
    pass.VertexShader = "GLSL/Unlit.vsh";
    pass.VertexDefines = "#define TEXTURED\n";
    pass.FragmentShader = "GLSL/Unlit.fsh";
    pass.RenderState[0] = 0x54;
    // Marking the first byte and byte 79 shows that the render state arrives over its whole length
    // and is not shifted.
    pass.RenderState[79] = 0xAB;
    // The fields are name, source, group, global name and parameter index, as the checks below
    // read them back. The first binding carries a group and an index, the second a source and a
    // global name, so swapped fields cannot cancel out.
    pass.Bindings = {{"CommitTexture", 0, 2, "", 1}, {"FogColor", 1, 0, "global_FogColor", 0}};
    e.Sets[0].Techniques = {{"default", {pass}}, {"LowEnd", {pass, pass}}};
    e.Sets[0].Table = {{"HighEnd", "LowEnd"}, {"main"}, 1, {0, 1}};
    // Set 1 is left empty between two used ones. The sets are found by position, so the parameters
    // must come back in set 2 and not move up.
    e.Sets[2].Parameters = {texture};
    b.addEffect(e);

    SMaterialDesc m;
    m.Name = "mat-stone";
    m.EffectReference = "#fx-unlit";
    m.EffectIndex = 0;
    SParameterDesc mp = color;
    mp.Key = "mat-stone-DiffuseColor";
    mp.Dimensions = {1};
    m.Parameters = {mp, texture};
    b.addMaterial(m);
    SMaterialDesc external;
    external.Name = "mat-ext";
    external.ExternalFile = "./DefaultEffects.bdae";
    // No effect index is given for an effect that lives in another file; it loads as -1, which
    // keeps it apart from index 0, the first effect of this file.
    external.EffectReference = "#Unlit Non Textured";
    b.addMaterial(external);

    // The same record is handed to the geometry and to a node instance. Both must load as the same
    // address, not as two copies, which is compared further below.
    const SPlace geometryData = w.addRecord(kResident, 16, 4, "mesh");
    b.addGeometry({"geo-box", 0, geometryData});
    const SPlace facing = w.addRecord(kResident, 32, 4, "facing");
    w.setU32(facing, 2);
    SNodeDesc child;
    child.Id = "child";
    child.Name = "Child";
    child.ScopeId = "Bip01_Head";
    child.Position = {1, 2, 3};
    child.Rotation = {0, 0.70710677f, 0, 0.70710677f};
    child.Scale = {2, 2, 2};
    child.Facing = facing;
    SNodeDesc top;
    top.Id = "top";
    top.Name = "Top";
    top.Visible = 0;
    // The same description twice makes two child records. The checks look at the second one, which
    // is found correctly when the size of a node record is right.
    top.Children = {child, child};
    // An empty SPlace is written as a null pointer, so the second instance keeps its type but its
    // record tests false.
    top.Instances = {{3, geometryData}, {10, SPlace{}}};
    b.addVisualScene("scene", "Scene", {top});
    b.addSceneInstance(6, "#scene");

    SAnimationDesc a;
    a.Name = "anim-pos";
    std::array<uint8_t, 32> sampler{};
    // A sampler is 32 bytes. Both carry the mark at byte 4, so reading at 32 + 4 reaches the
    // second sampler; with the low byte first, the word there is 4.
    sampler[4] = 4;
    a.Samplers = {sampler, sampler};
    a.Channels = {{"top", 1, "", 0}, {"mat-stone", 18, "DiffuseColor", 0}};
    const SPlace info = w.addRecord(kResident, 12);
    a.TargetInfo = info;
    b.addAnimation(a);
    b.addClip({"walk", 0, 1000});
    b.addClip({"run", 1000, 2000});
    SEventsDesc ev;
    ev.KeyTimeFormat = 3;
    ev.KeyTimeCount = 2;
    // Two 16-bit times, low byte first: 3 and 30. The second is therefore read at byte offset 2.
    ev.KeyTimes = {3, 0, 30, 0};
    ev.Keys = {{"step"}, {"step", "sound"}};
    b.setEvents(ev);
    b.setControllersOnDemand(1);
    const RegionId skin = w.addStream("skin");
    w.addRecord(skin, 16);
    // The controller refers to its data through an on-demand record, so after the load it has a
    // descriptor with the size of 16 bytes while its data view is empty. The geometry above is the
    // opposite case: resident data and no descriptor.
    b.addController({0, "skin-body", b.onDemandRecord(skin)});
    b.finish();
    const SSceneFile file = sftest::build(w);

    SResFile f;
    ASSERT_EQ(sftest::load(f, file.Bytes), 0);
    const quarra::SColladaRoot* r = f.getRoot();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->Version, "0,0,0,826");
    EXPECT_EQ(r->UpAxis, 2u);
    EXPECT_EQ(r->SharedKeyTimes, 1u);
    EXPECT_STREQ(r->DefaultRange.Name, "all");
    EXPECT_EQ(r->DefaultRange.End, 2000);
    EXPECT_EQ(r->FixedUp, 0u);

    ASSERT_EQ(r->Images.size(), 2u);
    EXPECT_STREQ(r->Images[1].FileName, "textures/sky.png");

    ASSERT_EQ(r->Effects.size(), 1u);
    const quarra::SColladaEffect& fx = r->Effects[0];
    EXPECT_STREQ(fx.Id, "fx-unlit");
    EXPECT_STREQ(fx.Name, "Unlit Textured");
    ASSERT_EQ(fx.Parameters.size(), 1u);
    const quarra::SColladaTechniqueSet& s0 = fx.Sets[0];
    ASSERT_EQ(s0.Techniques.size(), 2u);
    EXPECT_STREQ(s0.Techniques[1].Name, "LowEnd");
    ASSERT_EQ(s0.Techniques[1].Passes.size(), 2u);
    const quarra::SColladaPass& p = s0.Techniques[0].Passes[0];
    EXPECT_STREQ(p.VertexShader, "GLSL/Unlit.vsh");
    EXPECT_STREQ(p.VertexDefines, "#define TEXTURED\n");
    EXPECT_STREQ(p.FragmentShader, "GLSL/Unlit.fsh");
    // No fragment defines were given. An empty text comes back as null, so users of these fields
    // have to test before reading; the same holds for the channel without a sub-target below.
    EXPECT_EQ(p.FragmentDefines, nullptr);
    EXPECT_EQ(p.RenderState[0], 0x54);
    EXPECT_EQ(p.RenderState[79], 0xAB);
    ASSERT_EQ(p.Bindings.size(), 2u);
    EXPECT_STREQ(p.Bindings[0].Name, "CommitTexture");
    EXPECT_EQ(p.Bindings[0].Group, 2);
    EXPECT_EQ(p.Bindings[0].ParameterIndex, 1u);
    EXPECT_EQ(p.Bindings[1].Source, 1);
    EXPECT_STREQ(p.Bindings[1].GlobalName, "global_FogColor");
    ASSERT_EQ(s0.Parameters.size(), 2u);
    EXPECT_STREQ(s0.Parameters[0].Name, "Texture0");
    EXPECT_EQ(s0.Parameters[0].ParameterType, 9u);
    EXPECT_EQ(s0.Parameters[0].ImageIndex, 1);
    // The texture parameter was described without dimensions and still loads as one element in one
    // dimension.
    EXPECT_EQ(s0.Parameters[0].ElementCount, 1u);
    EXPECT_EQ(s0.Parameters[0].DimensionCount, 1u);
    ASSERT_TRUE(s0.Parameters[1].Value.has(0, 16));
    EXPECT_EQ(s0.Parameters[1].Value.f32(4), 0.5f);
    ASSERT_EQ(s0.Table.Variants.size(), 2u);
    EXPECT_STREQ(s0.Table.Variants[1], "LowEnd");
    EXPECT_STREQ(s0.Table.Slots[0], "main");
    EXPECT_EQ(s0.Table.InUse, 1u);
    EXPECT_EQ(s0.Table.Rows[1], 1);
    EXPECT_TRUE(fx.Sets[1].Techniques.empty());
    ASSERT_EQ(fx.Sets[2].Parameters.size(), 1u);
    EXPECT_EQ(fx.Sets[2].Parameters[0].ImageIndex, 1);

    ASSERT_EQ(r->Materials.size(), 2u);
    const quarra::SColladaMaterial& mat = r->Materials[0];
    EXPECT_STREQ(mat.Name, "mat-stone");
    EXPECT_STREQ(mat.EffectReference, "#fx-unlit");
    EXPECT_EQ(mat.ExternalFile, nullptr);
    EXPECT_EQ(mat.EffectIndex, 0);
    // The effect index is loaded, but the pointer to the effect is not filled in by the load
    // itself.
    EXPECT_EQ(mat.Effect, nullptr);
    ASSERT_EQ(mat.Parameters.size(), 2u);
    EXPECT_STREQ(mat.Parameters[0].Key, "mat-stone-DiffuseColor");
    EXPECT_EQ(mat.Parameters[0].ValueType, 4u);
    EXPECT_EQ(mat.Parameters[1].ImageIndex, 1);
    EXPECT_STREQ(r->Materials[1].ExternalFile, "./DefaultEffects.bdae");
    EXPECT_EQ(r->Materials[1].EffectIndex, -1);

    ASSERT_EQ(r->VisualScenes.size(), 1u);
    const quarra::SColladaVisualScene& scene = r->VisualScenes[0];
    EXPECT_STREQ(scene.Id, "scene");
    ASSERT_EQ(scene.Nodes.size(), 1u);
    const quarra::SColladaNode& t = scene.Nodes[0];
    EXPECT_STREQ(t.Name, "Top");
    EXPECT_EQ(t.Visible, 0u);
    ASSERT_EQ(t.Instances.size(), 2u);
    EXPECT_EQ(t.Instances[0].Type, 3u);
    EXPECT_EQ(t.Instances[0].Record.Data, sftest::resident(f, file.offsetOf(geometryData)));
    EXPECT_FALSE(t.Instances[1].Record);
    ASSERT_EQ(t.Children.size(), 2u);
    const quarra::SColladaNode& c = t.Children[1];
    EXPECT_STREQ(c.ScopeId, "Bip01_Head");
    EXPECT_EQ(c.Position[2], 3.0f);
    EXPECT_EQ(c.Rotation[1], 0.70710677f);
    EXPECT_EQ(c.Scale[0], 2.0f);
    EXPECT_EQ(c.Visible, 1u);
    ASSERT_TRUE(c.Facing);
    EXPECT_EQ(c.Facing.u32(0), 2u);
    EXPECT_FALSE(t.Facing);
    ASSERT_EQ(r->SceneInstances.size(), 1u);
    EXPECT_EQ(r->SceneInstances[0].Kind, 6);
    EXPECT_STREQ(r->SceneInstances[0].Url, "#scene");

    ASSERT_EQ(r->Animations.size(), 1u);
    const quarra::SColladaAnimation& an = r->Animations[0];
    EXPECT_STREQ(an.Name, "anim-pos");
    EXPECT_EQ(an.ChannelCount, 2);
    EXPECT_EQ(an.Samplers.u32(32 + 4), 4u);
    ASSERT_EQ(an.Channels.size(), 2u);
    EXPECT_STREQ(an.Channels[0].TargetName, "top");
    EXPECT_EQ(an.Channels[0].SubTargetName, nullptr);
    EXPECT_EQ(an.Channels[1].Type, 18);
    EXPECT_STREQ(an.Channels[1].SubTargetName, "DiffuseColor");
    EXPECT_TRUE(an.TargetInfo);
    EXPECT_FALSE(an.Quantization);
    ASSERT_EQ(r->Clips.size(), 2u);
    EXPECT_STREQ(r->Clips[1].Name, "run");
    EXPECT_EQ(r->Clips[1].Start, 1000);
    ASSERT_NE(r->Events, nullptr);
    EXPECT_EQ(r->Events->KeyTimeFormat, 3);
    EXPECT_EQ(r->Events->KeyTimes.u16(2), 30u);
    ASSERT_EQ(r->Events->Keys.size(), 2u);
    ASSERT_EQ(r->Events->Keys[1].Names.size(), 2u);
    EXPECT_STREQ(r->Events->Keys[1].Names[1], "sound");

    ASSERT_EQ(r->Geometries.size(), 1u);
    EXPECT_STREQ(r->Geometries[0].Name, "geo-box");
    EXPECT_EQ(r->Geometries[0].Data.Data, t.Instances[0].Record.Data);
    EXPECT_EQ(r->Geometries[0].OnDemand, nullptr);
    ASSERT_EQ(r->Controllers.size(), 1u);
    ASSERT_NE(r->Controllers[0].OnDemand, nullptr);
    EXPECT_EQ(r->Controllers[0].OnDemand->Size, 16u);
    EXPECT_FALSE(r->Controllers[0].Data);
    EXPECT_EQ(f.getOnDemandRecords().size(), 1u);
    // Nothing added a camera, so a list that the file leaves out loads as empty.
    EXPECT_EQ(r->Cameras.Count, 0u);
}

// An address belongs to the bank its base lies in, and a slot may point into the image registered
// for the other bank. Order matters: the library has to be loaded before the file that points into
// it, and the user then shares ownership of the library's image.
TEST(ResFile, AddressesOfTheOtherBankResolveIntoTheFileRegisteredThere) {
    SResFile::clearBankRegistry();
    // A bank-1 library holding a record; a bank-0 file pointing into it by address.
    CSceneFileWriter lib;
    lib.setBase(0x80000000u);
    addRoot(lib);
    lib.addString(kResident, "shared material", "shared");
    const SSceneFile libFile = sftest::build(lib);

    CSceneFileWriter user;
    addRoot(user);
    const SPlace ref = user.addRecord(kResident, 8, 4, "ref");
    // The pointer to the version text is a placeholder that makes the writer list the slot. The
    // patch below replaces its value, and the relocation entry stays valid because it names the
    // slot and not the target.
    user.setPointer(ref, user.label("version"));
    user.setDependency("lib.bdae");
    SSceneFile userFile = sftest::build(user);
    // The second field points at the library's text: a raw address of bank 1, listed as a slot.
    const uint32_t address = 0x80000000u + libFile.offsetOf("shared");

    // Turn the ref's first slot into the cross-bank one.
    userFile.put32(userFile.offsetOf("ref"), address);

    sftest::RecordingDependencies deps;
    {
        kztest::ScopedLogger log;
        SResFile alone;
        // The recorder notes the requested dependency without loading it, so bank 1 is empty and
        // the address cannot be resolved. That fails the whole load instead of leaving one slot
        // without a target.
        EXPECT_EQ(sftest::load(alone, userFile.Bytes, "user.bdae", &deps), 1) << "nothing registered in bank 1";
        EXPECT_TRUE(log->contains("bank 1"));
    }
    // Held by pointer so that it can be destroyed in the middle of the test while the file using
    // it lives on.
    auto library = std::make_unique<SResFile>();
    ASSERT_EQ(sftest::load(*library, libFile.Bytes, "lib.bdae"), 0);
    SResFile f;
    ASSERT_EQ(sftest::load(f, userFile.Bytes, "user.bdae", &deps), 0);
    const uint8_t* slot = sftest::resident(f, userFile.offsetOf("ref"));
    EXPECT_STREQ(f.text(slot), "shared material");
    // The target lies in the library's own image, at the text's offset there; nothing was copied
    // into the user's image.
    EXPECT_EQ(f.target(slot).Data, library->getImage() + libFile.offsetOf("shared"));
    // The library may go from the cache: the user keeps its image alive, and bank 1 no longer
    // designates it.
    library.reset();
    EXPECT_EQ(SResFile::getRegisteredImage(1), nullptr);
    EXPECT_STREQ(f.text(slot), "shared material");
    SResFile::clearBankRegistry();
}

// No dependency handler is passed to this load and the cache is not mentioned in the call either:
// having created the manager is enough for the request to reach it.
TEST(ResFile, DependencyLoadsGoToTheSceneFileCacheByDefault) {
    kztest::TempDir dir;
    CSceneFileWriter libWriter;
    addRoot(libWriter);
    ASSERT_TRUE(sftest::build(libWriter).save(dir.file("effects.bdae")));
    quarra::RefPtr<quarra::CKzfFileSystem> fs(new quarra::CKzfFileSystem(nullptr));
    quarra::RefPtr<quarra::CColladaResFileManager> cache(new quarra::CColladaResFileManager(nullptr, fs.get()));
    CSceneFileWriter w;
    addRoot(w);
    w.setDependency(dir.file("effects.bdae"));
    const SSceneFile file = sftest::build(w);
    SResFile f;
    ASSERT_EQ(sftest::load(f, file.Bytes), 0);
    // The cache loaded the dependency and keeps it.
    EXPECT_EQ(cache->getFileCount(), 1u);
    quarra::RefPtr<quarra::CColladaResFile> kept = cache->get(dir.file("effects.bdae").c_str(), false);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->getReferenceCount(), 2) << "the cache's and this one";
}

// Compares three ways to write one description: the Python script, the command line tool and the
// library in this process. Equal bytes are required first; loading both files and following the
// same slots then shows that the bytes also mean what the description says.
TEST(SceneFileWriter, PythonAndCommandLineWritersWriteTheSameBytesThatLoadAlike) {
    // The texts stress what two languages may treat differently: the largest float, 1e-45, which
    // rounds to the smallest one above zero, an embedded zero byte, escaped quotes and
    // backslashes, and odd alignments. Labels are used before the records that define them, so
    // both writers must settle the addresses at the end.
    const std::string description = R"(# every statement of the language
base 0
blockmode 1
dependency "dep/other.bdae"
block b0
block b1
stream keys
stream empty
record root
  ptr version
  zero 8
  u32 2            # up axis
  zero 12
  i32 -5 1000      # the default range
  zero 144
end
record version align 1
  text "0,0,0,826"
end
record odd align 2
  u8 1 2 3
  u16 0xBEEF
  bytes "ab\x00\"\\"
end
record values
  f32 1.5 -0.25 3.4028235e38 1e-45
  ptr b0
  ptr b1
  ondemand keys 0 100
  ondemand empty 101 200
  ptr odd+3
end
record inblock in b0 align 1
  u8 9 8 7
end
record cross in b1
  ptr inblock+2
  ptr cross
  ptr version
end
record k in keys
  u32 3
  ptr k+8
  ptr k
  u32 0xFFFFFFFF
end
record plain
  u32 0x12345678
end
root root
entry0 plain
)";
    kztest::TempDir dir;
    const std::string in = dir.file("small.txt"), py = dir.file("py.bdae"), cli = dir.file("cli.bdae");
    ASSERT_TRUE(kztest::writeFile(in, description));
    ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + kztest::shellQuote(sftest::sourceDir() + "/tools/scene_file.py") +
                          " " + kztest::shellQuote(in) + " " + kztest::shellQuote(py)),
              0);
    ASSERT_EQ(kztest::run(kztest::shellQuote(sftest::binaryDir() + "/tools/scenefile/scene_file_writer") + " " +
                          kztest::shellQuote(in) + " " + kztest::shellQuote(cli)),
              0);
    const std::vector<uint8_t> a = kztest::readFile(py), b = kztest::readFile(cli);
    // Guards the comparison that follows: two empty or stunted outputs would be equal as well.
    ASSERT_GT(a.size(), 200u);
    EXPECT_EQ(a, b);

    // In-process, the same description gives the same bytes again.
    CSceneFileWriter w;
    std::string error;
    ASSERT_TRUE(readSceneDescription(description, w, &error)) << error;
    EXPECT_EQ(sftest::build(w).Bytes, b);

    SResFile fa, fb;
    sftest::RecordingDependencies da, db;
    ASSERT_EQ(sftest::load(fa, a, "py.bdae", &da), 0);
    ASSERT_EQ(sftest::load(fb, b, "cli.bdae", &db), 0);
    EXPECT_EQ(da.Names, db.Names);
    EXPECT_EQ(da.Names, std::vector<std::string>{"dep/other.bdae"});
    EXPECT_EQ(fa.getResImage()->getResolvedSlotCount(), fb.getResImage()->getResolvedSlotCount());
    // The eight are the root field, one slot in root, three in values (b0, b1, odd+3) and three in
    // cross. The on-demand statements, the two pointers inside the stream and the word named by
    // entry 0 do not count.
    EXPECT_EQ(fa.getResImage()->getResolvedSlotCount(), 8u);
    ASSERT_NE(fa.getRoot(), nullptr);
    ASSERT_NE(fb.getRoot(), nullptr);
    EXPECT_STREQ(fa.getRoot()->Version, fb.getRoot()->Version);
    EXPECT_EQ(fa.getRoot()->UpAxis, 2u);
    EXPECT_EQ(fa.getRoot()->DefaultRange.Start, -5);
    EXPECT_EQ(fa.getResImage()->getImageSize(), fb.getResImage()->getImageSize());

    // The same places in both.
    for (SResFile* f : {&fa, &fb}) {
        const quarra::SColladaRoot* root = f->getRoot();
        // The place of the record is not known from the loaded file, so it is searched for behind
        // the 180 bytes of the root by its first float. The search moves by single bytes, since
        // the records in between have lengths and alignments of their own.
        const uint8_t* values = root->Record.Data + 180;
        while (sftest::u32(values) != 0x3FC00000u) ++values; // 1.5f
        // Four floats take 16 bytes, so the pointers to b0 and b1 follow at 16 and 20. Both are
        // resident slots on a block start and therefore give the first record, 4 bytes into the
        // block.
        EXPECT_EQ(f->target(values + 16).Data, f->getBlock(0) + 4);
        EXPECT_EQ(f->target(values + 20).Data, f->getBlock(1) + 4);
        // The record cross starts at block 1 + 4, with its three slots at 4, 8 and 12. They lead
        // to the third byte of inblock (4 + 2 = 6), to cross itself and back to the resident
        // version text.
        EXPECT_EQ(f->target(f->getBlock(1) + 4).Data, f->getBlock(0) + 6);
        EXPECT_EQ(f->target(f->getBlock(1) + 8).Data, f->getBlock(1) + 4);
        EXPECT_STREQ(f->text(f->getBlock(1) + 12), "0,0,0,826");
    }
    // The header statements the first description leaves at their defaults.
    const std::string second = "base 0x80000000\nblockmode 0\nflags 0x8000\ndependency-raw 7 \"ab\\x00cd\"\n"
                               "block b\nrecord r in b align 2\n  u16 -1\n  ptr r\nend\n"
                               "record s align 1\n  text \"\\t\"\nend\nrecord t\n  ptr b\n  ptr s\n  f32 -0 nan\nend\nroot t\n";
    ASSERT_TRUE(kztest::writeFile(in, second));
    ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + kztest::shellQuote(sftest::sourceDir() + "/tools/scene_file.py") +
                          " " + kztest::shellQuote(in) + " " + kztest::shellQuote(py)),
              0);
    ASSERT_EQ(kztest::run(kztest::shellQuote(sftest::binaryDir() + "/tools/scenefile/scene_file_writer") + " " +
                          kztest::shellQuote(in) + " " + kztest::shellQuote(cli)),
              0);
    EXPECT_EQ(kztest::readFile(py), kztest::readFile(cli));
    EXPECT_EQ(sftest::u32(kztest::readFile(cli).data() + 20), 0x80000000u);

    std::string broken = "record x\n  ptr nowhere\nend\n";
    CSceneFileWriter bad;
    // Reading succeeds because a label may be defined later; whether it exists is known at build
    // time. The error has to name the missing label, so that its author can find it.
    ASSERT_TRUE(readSceneDescription(broken, bad, &error));
    SSceneFile out;
    EXPECT_FALSE(bad.build(out, &error));
    EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
}

TEST(SceneFileWriter, TheDefaultEffectLibraryRoundTripsThroughAFile) {
    // The library as the build writes it: every effect's techniques, passes, render states,
    // bindings and parameters with their values come back from the loaded records.
    const std::vector<SEffectDesc> library = defaultEffectDescriptions();
    SSceneFile file;
    std::string error;
    ASSERT_TRUE(buildDefaultEffectLibrary(file, &error)) << error;

    SResFile f;
    ASSERT_EQ(sftest::load(f, file.Bytes, "DefaultEffects.bdae"), 0);
    const quarra::SColladaRoot* root = f.getRoot();
    ASSERT_NE(root, nullptr);
    // A fatal check, because the loop uses one index for both lists; with fewer descriptions than
    // loaded effects it would read past the end of the vector.
    ASSERT_EQ(root->Effects.size(), library.size());
    size_t passes = 0, bindings = 0, matrices = 0;
    for (uint32_t i = 0; i < root->Effects.size(); ++i) {
        const SEffectDesc& want = library[i];
        const quarra::SColladaEffect& got = root->Effects[i];
        SCOPED_TRACE(want.Name);
        // One side is a C string and the other a std::string, so this compares the text. Where
        // both sides are C strings, EXPECT_EQ would compare addresses and the STR forms are
        // needed, as at the end of this test.
        EXPECT_EQ(got.Name, want.Name);
        const quarra::SColladaTechniqueSet& set = got.Sets[0];
        ASSERT_EQ(set.Parameters.size(), want.Sets[0].Parameters.size());
        for (uint32_t k = 0; k < set.Parameters.size(); ++k) {
            const SParameterDesc& p = want.Sets[0].Parameters[k];
            EXPECT_EQ(set.Parameters[k].Name, p.Name);
            EXPECT_EQ(set.Parameters[k].ParameterType, p.ParameterType);
            EXPECT_EQ(set.Parameters[k].ValueType, p.ValueType);
            EXPECT_EQ(set.Parameters[k].ElementCount, 1u);
            // The texture matrix has to be told apart by its parameter type before the general
            // case: it shares the value type of the other matrices but holds five floats in 20
            // bytes instead of sixteen in 64.
            if (p.ValueType == quarra::ESPVT_FLOAT4X4 && p.ParameterType == quarra::ESPT_TEXTURE_MATRIX) {
                // A texture matrix carries the neutral texture transform: no offset, no rotation,
                // scale 1.
                ASSERT_TRUE(set.Parameters[k].Value.has(0, 20));
                const float* t = reinterpret_cast<const float*>(set.Parameters[k].Value.Data);
                const float neutral[5] = {0, 0, 0, 1, 1};
                for (int e = 0; e < 5; ++e) EXPECT_EQ(t[e], neutral[e]) << e;
                ++matrices;
            } else if (p.ValueType == quarra::ESPVT_FLOAT4X4) {
                // Every other matrix entry carries a value: the identity.
                ASSERT_TRUE(set.Parameters[k].Value.has(0, 64));
                const float* m = reinterpret_cast<const float*>(set.Parameters[k].Value.Data);
                // In a 4 by 4 matrix stored as 16 floats the diagonal is at 0, 5, 10 and 15, the
                // indices divisible by 5.
                for (int e = 0; e < 16; ++e) EXPECT_EQ(m[e], e % 5 == 0 ? 1.0f : 0.0f) << e;
                ++matrices;
            }
            // A description may leave a value out. The bytes are compared when it gives one;
            // matrices have already been checked above in either case.
            if (!p.Value.empty()) {
                ASSERT_TRUE(set.Parameters[k].Value.has(0, uint32_t(p.Value.size())));
                EXPECT_EQ(0, std::memcmp(set.Parameters[k].Value.Data, p.Value.data(), p.Value.size()));
            }
        }
        ASSERT_EQ(set.Techniques.size(), want.Sets[0].Techniques.size());
        for (uint32_t t = 0; t < set.Techniques.size(); ++t) {
            const STechniqueDesc& wantTechnique = want.Sets[0].Techniques[t];
            EXPECT_EQ(set.Techniques[t].Name, wantTechnique.Name);
            ASSERT_EQ(set.Techniques[t].Passes.size(), wantTechnique.Passes.size());
            for (uint32_t p = 0; p < set.Techniques[t].Passes.size(); ++p) {
                const quarra::SColladaPass& pass = set.Techniques[t].Passes[p];
                const SPassDesc& wantPass = wantTechnique.Passes[p];
                EXPECT_EQ(pass.VertexShader, wantPass.VertexShader);
                EXPECT_EQ(pass.FragmentShader, wantPass.FragmentShader);
                // Empty defines load as null, which is turned into an empty text here, as a
                // std::string cannot be compared with a null pointer.
                EXPECT_EQ(pass.VertexDefines ? pass.VertexDefines : "", wantPass.VertexDefines);
                EXPECT_EQ(pass.FragmentDefines ? pass.FragmentDefines : "", wantPass.FragmentDefines);
                ASSERT_NE(pass.RenderState, nullptr);
                EXPECT_EQ(0, std::memcmp(pass.RenderState, wantPass.RenderState.data(), wantPass.RenderState.size()));
                ASSERT_EQ(pass.Bindings.size(), wantPass.Bindings.size());
                for (uint32_t k = 0; k < pass.Bindings.size(); ++k) {
                    EXPECT_EQ(pass.Bindings[k].Name, wantPass.Bindings[k].Name);
                    // GLSL programs list every uniform in input group 0.
                    EXPECT_EQ(pass.Bindings[k].Group, 0u);
                    ASSERT_LT(pass.Bindings[k].ParameterIndex, set.Parameters.size());
                    // Follows the index on both sides and compares the names it leads to, so a
                    // binding is right when it reaches the same parameter. The bound is checked on
                    // the line before.
                    EXPECT_EQ(set.Parameters[pass.Bindings[k].ParameterIndex].Name,
                              want.Sets[0].Parameters[wantPass.Bindings[k].ParameterIndex].Name);
                    ++bindings;
                }
                ++passes;
            }
        }
    }
    // The loops above pass silently over empty lists. These counts show that passes, bindings and
    // matrices were really compared, and that some effect has more than one pass.
    EXPECT_GT(passes, library.size());
    EXPECT_GT(bindings, 0u);
    EXPECT_GT(matrices, 0u);

    // Effects named to be left out are not written.
    SSceneFile without;
    ASSERT_TRUE(buildDefaultEffectLibrary(without, &error, {"Unlit Textured", "Force Commit Texture"})) << error;
    SResFile g;
    ASSERT_EQ(sftest::load(g, without.Bytes, "DefaultEffects.bdae"), 0);
    ASSERT_NE(g.getRoot(), nullptr);
    // Both names must have matched an effect for the count to drop by two; the loop then makes
    // sure that the right ones are gone.
    EXPECT_EQ(g.getRoot()->Effects.size(), library.size() - 2);
    for (const quarra::SColladaEffect& e : g.getRoot()->Effects) {
        EXPECT_STRNE(e.Name, "Unlit Textured");
        EXPECT_STRNE(e.Name, "Force Commit Texture");
    }
}

// Checks reads that need several pieces, in both block modes. Slots at the far ends show that no
// piece is lost or shifted, and streams that run dry inside a part show that a read coming up
// short partway fails the load.
TEST(ResFile, LargePartsLoadPieceByPieceAndStopsInThemFail) {
    // Resident data and blocks larger than the loader's read piece, pointers at both ends.
    for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        CSceneFileWriter w;
        addRoot(w);
        // 700 * 1024 is 716800 bytes. The cuts further down (300000, 500000 and 300000 bytes into
        // their parts) depend on these sizes and have to stay below them: the last block has
        // 409600 bytes.
        const uint32_t big = 700 * 1024;
        const SPlace resident = w.addRecord(kResident, big, 4, "big");
        const RegionId b0 = w.addBlock(), b1 = w.addBlock();
        const SPlace inBlock = w.addRecord(b0, big);
        w.addRecord(b1, 400 * 1024);
        // The last word of the record, at 716796, is reached with the final piece, while the slot
        // at offset 0 below comes with the first.
        w.setPointer(resident + (big - 4), w.label("version"));
        w.setPointer(resident, w.blockStart(b1));
        w.setPointer(inBlock + (big - 8), resident + 16);
        w.setBlockMode(mode);
        const SSceneFile file = sftest::build(w);

        SResFile f;
        ASSERT_EQ(sftest::load(f, file.Bytes), 0);
        const uint8_t* r = sftest::resident(f, file.offsetOf("big"));
        EXPECT_STREQ(f.text(r + big - 4), "0,0,0,826");
        EXPECT_EQ(f.target(r).Data, f.getBlock(1) + 4);
        // The slot is 8 bytes before the end of a record that itself begins 4 bytes into the
        // block, hence 4 + big - 8.
        EXPECT_EQ(f.target(f.getBlock(0) + 4 + big - 8).Data, r + 16);
        EXPECT_EQ(0, std::memcmp(f.getBlock(1), file.Bytes.data() + file.BlockOffsets[1], 400 * 1024));

        // A stream that stops delivering inside each large part.
        for (uint32_t cut : {file.offsetOf("big") + 300000, file.BlockOffsets[0] + 500000, file.BlockOffsets[1] + 300000}) {
            std::vector<uint8_t> bytes(file.Bytes.begin(), file.Bytes.begin() + cut);
            // Wraps the shortened bytes but still reports the full file size. A loader that
            // trusted the size alone would see nothing wrong, so the failure has to come from a
            // read that delivers less than was asked for.
            struct SShort final : quarra::IResStream {
                quarra::CResMemoryStream Inner;
                uint32_t Claimed;
                SShort(const std::vector<uint8_t>& b, uint32_t claimed) : Inner(b.data(), uint32_t(b.size()), "short.bdae"), Claimed(claimed) {}
                uint32_t getSize() override { return Claimed; }
                uint32_t getPos() override { return Inner.getPos(); }
                uint32_t read(void* buffer, uint32_t size) override { return Inner.read(buffer, size); }
                // Accepts any position within the claimed size and stops the inner stream at its
                // real end. A seek beyond the cut therefore succeeds, and the following read
                // returns nothing, so the short read is noticed and not the seek.
                bool seek(uint32_t position) override { return position <= Claimed && (Inner.seek(std::min(position, Inner.getSize())), true); }
                const char* getName() override { return "short.bdae"; }
            } stream(bytes, uint32_t(file.Bytes.size()));
            kztest::ScopedLogger log;
            SResFile g;
            EXPECT_EQ(g.load(stream), 1);
            EXPECT_TRUE(log->contains("short.bdae", quarra::ELL_ERROR));
            // The wording belongs to the message about a file that ends early, so a load that
            // failed for another reason does not pass.
            EXPECT_TRUE(log->contains("ends after"));
        }
    }
}
