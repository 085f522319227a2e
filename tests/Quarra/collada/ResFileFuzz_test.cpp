// Mutated scene files: loading them, walking every native record and loading their on-demand
// data must never read outside what the file holds (run under AddressSanitizer and UBSan).
#include "SceneFileTestKit.h"

#include "RecordingLogger.h"

#include <random>

using namespace scenefile;
using quarra::SResFile;
using quarra::SResView;

namespace {

// Feeds damaged copies of two well-formed scene files to the loader and reads back what it then
// offers. richFile builds a file with many kinds of records, once per block mode. The test copies
// one of the two, damages the copy one to three times and hands it to sftest::load. If that
// succeeds, walk follows the strings, lists, views and pointer slots through the touch overloads,
// which read the bytes themselves so that the sanitizers see a range that is too long. The sums
// mean nothing on their own; they only give the reads a result that is used.
SSceneFile richFile(uint32_t blockMode) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setDefaultRange({"all", 0, 900});
    b.addImage("img", "a.png");
    SEffectDesc e;
    e.Id = e.Name = "fx";
    SParameterDesc sampler;
    sampler.Name = "Texture0";
    sampler.ValueType = 13;
    // Index 0 is the one image added above, so the reference is valid until a mutation changes it.
    sampler.ImageIndex = 0;
    SParameterDesc value;
    value.Name = "Color";
    value.ValueType = 4;
    value.Value.assign(16, 0x3F);
    SPassDesc pass;
    pass.VertexShader = "v.vsh";
    pass.FragmentShader = "f.fsh";
    pass.Bindings = {{"in0", 0, 0, "", 0}, {"in1", 1, 1, "global_x", 0}};
    e.Sets[0].Techniques = {{"t0", {pass, pass}}};
    e.Sets[0].Parameters = {sampler, value};
    // One variant times one slot makes one row entry, the same product walk uses as its bound when
    // it reads Rows.
    e.Sets[0].Table = {{"LowEnd"}, {"slot"}, 1, {0}};
    e.Sets[3].Parameters = {value};
    b.addEffect(e);
    SMaterialDesc m;
    m.Name = "mat";
    m.EffectReference = "#fx";
    m.EffectIndex = 0;
    m.Parameters = {value, sampler};
    b.addMaterial(m);
    SNodeDesc leaf;
    leaf.Id = "leaf";
    SNodeDesc n;
    n.Id = "n";
    // The same leaf goes in twice here and once more beside n in the scene, so equal ids occur
    // both among siblings and on different levels.
    n.Children = {leaf, leaf};
    const RegionId b0 = w.addBlock(), b1 = w.addBlock();
    const SPlace mesh = w.addRecord(b0, 24);
    const SPlace other = w.addRecord(b1, 12);
    // Pointers that cross from one block to another and pointers that stay inside a block both
    // need relocating. This one leads from block b1 to byte 4 of the record in b0; the next leads
    // to the last word of its own 12-byte record.
    w.setPointer(other, mesh + 4);
    w.setPointer(other + 4, other + 8);
    n.Instances = {{3, w.blockStart(b0)}};
    b.addVisualScene("vs", "VS", {n, leaf});
    b.addSceneInstance(6, "#vs");
    SAnimationDesc a;
    a.Name = "anim";
    a.Samplers = {std::array<uint8_t, 32>{}};
    a.Channels = {{"n", 1, "", 0}};
    b.addAnimation(a);
    b.addClip({"c", 0, 100});
    SEventsDesc ev;
    ev.KeyTimeCount = 1;
    // One key time takes four bytes here, so KeyTimeCount and the length of KeyTimes have to
    // change together.
    ev.KeyTimes = {0, 0, 0, 0};
    ev.Keys = {{"e"}};
    b.setEvents(ev);
    const RegionId s0 = w.addStream(), s1 = w.addStream();
    const SPlace k = w.addRecord(s0, 16);
    // The first two words of this 16-byte stream record point at its third and fourth words. This
    // gives the on-demand loop in walk real pointers to resolve inside loaded data.
    w.setPointer(k, k + 8);
    w.setPointer(k + 4, k + 12);
    w.addRecord(s1, 8);
    b.addOnDemand(s0, 0, 50);
    b.addOnDemand(s1, 51, 100);
    b.setGeometriesOnDemand(1);
    b.addGeometry({"g", 0, b.onDemandRecord(s1)});
    b.finish();
    w.setBlockMode(blockMode);
    return sftest::build(w);
}

// Reads each byte of the view. The null test is part of the loop condition, so a view with a size
// but no data adds 0 instead of reading through null.
uint64_t touch(SResView v) {
    uint64_t sum = 0;
    for (uint32_t i = 0; v.Data && i < v.Size; ++i) sum += v.Data[i];
    return sum;
}

// strlen runs to the terminator, so a string that lacks one inside the file's memory makes the
// read run on to where the sanitizer can report it. Null counts as 0.
uint64_t touch(const char* text) {
    return text ? std::strlen(text) : 0;
}

uint64_t touch(const quarra::SResArray<quarra::SColladaParameter>& parameters) {
    uint64_t sum = 0;
    for (const quarra::SColladaParameter& p : parameters)
        sum += touch(p.Name) + touch(p.Key) + touch(p.Value) + touch(p.Sampler) + p.ElementCount;
    return sum;
}

uint64_t touch(const quarra::SResArray<quarra::SColladaNode>& nodes, int depth = 0) {
    uint64_t sum = 0;
    // Ends the recursion if a damaged child list leads back to one of its ancestors. The top list
    // has depth 0, so lists down to depth 300 are still read.
    if (depth > 300) return 0;
    for (const quarra::SColladaNode& n : nodes) {
        sum += touch(n.Id) + touch(n.Name) + touch(n.ScopeId) + touch(n.Extra) + touch(n.Facing) + touch(n.Record.from(76));
        for (const quarra::SColladaInstance& i : n.Instances) sum += touch(i.Record);
        sum += touch(n.Children, depth + 1);
    }
    return sum;
}

// Reads everything a loaded file offers.
uint64_t walk(const SResFile& f, const std::vector<uint8_t>& bytes) {
    uint64_t sum = 0;
    const quarra::SColladaRoot* r = f.getRoot();
    // Every word of the image as a slot.
    const quarra::CResImage* image = f.getResImage();
    // target is asked about every aligned word, whether or not a relocation entry names it, so it
    // also has to cope with words that are plain data. The bound keeps whole words only: with 10
    // bytes, offsets 0 and 4 are tried and 8 is not.
    for (uint32_t at = 0; at + 4 <= image->getImageSize(); at += 4) sum += touch(f.target(image->getImage() + at));
    for (uint32_t j = 0; j < image->getBlockCount(); ++j)
        for (uint32_t at = 0; at + 4 <= image->getBlockSize(j); at += 4) sum += touch(f.target(image->getBlock(j) + at));
    // A file can load and still have no root. Its image and blocks have been walked by now, and
    // nothing below applies to it.
    if (!r) return sum;
    sum += touch(r->Version) + touch(r->DefaultRange.Name);
    for (const quarra::SColladaAnimation& a : r->Animations) {
        sum += touch(a.Name) + touch(a.Samplers) + touch(a.TargetInfo) + touch(a.Quantization) + touch(a.DefaultValue) +
               touch(a.QuantizationScale) + touch(a.QuantizationOffset);
        for (const quarra::SColladaAnimationChannel& c : a.Channels) sum += touch(c.TargetName) + touch(c.SubTargetName);
    }
    if (r->Events) {
        sum += touch(r->Events->KeyTimes);
        for (const quarra::SColladaEventKey& k : r->Events->Keys)
            for (const char* n : k.Names) sum += touch(n);
    }
    for (const quarra::SColladaRange& c : r->Clips) sum += touch(c.Name);
    for (const quarra::SColladaImage& i : r->Images) sum += touch(i.Name) + touch(i.FileName);
    for (const quarra::SColladaEffect& e : r->Effects) {
        sum += touch(e.Id) + touch(e.Name) + touch(e.Parameters);
        for (const quarra::SColladaTechniqueSet& s : e.Sets) {
            sum += touch(s.Parameters);
            for (const char* v : s.Table.Variants) sum += touch(v);
            for (const char* v : s.Table.Slots) sum += touch(v);
            if (s.Table.Rows)
                for (uint32_t i = 0; i < s.Table.Variants.Count * s.Table.Slots.Count; ++i) sum += s.Table.Rows[i];
            for (const quarra::SColladaTechnique& t : s.Techniques) {
                sum += touch(t.Name);
                for (const quarra::SColladaPass& p : t.Passes) {
                    // RenderState is a bare pointer without a length, so the 80 bytes to read are
                    // stated here.
                    sum += touch(p.VertexShader) + touch(p.VertexDefines) + touch(p.FragmentShader) +
                           touch(p.FragmentDefines) + touch(SResView{p.RenderState, 80});
                    for (const quarra::SColladaBinding& b : p.Bindings) sum += touch(b.Name) + touch(b.GlobalName);
                }
            }
        }
    }
    for (const quarra::SColladaMaterial& m : r->Materials)
        sum += touch(m.Name) + touch(m.ExternalFile) + touch(m.EffectReference) + touch(m.Parameters);
    for (const quarra::SColladaGeometry& g : r->Geometries) sum += touch(g.Name) + touch(g.Data);
    for (const quarra::SColladaController& c : r->Controllers) sum += touch(c.Name) + touch(c.Data);
    for (const quarra::SResTable* t : {&r->Cameras, &r->Lights, &r->ParticleSystems, &r->ExtendedParticleSystems,
                                       &r->ParticleForces, &r->Billboards})
        for (uint32_t i = 0; i < t->Count; ++i) sum += touch(SResView{t->record(i).Data, t->Stride});
    for (const quarra::SColladaVisualScene& s : r->VisualScenes) sum += touch(s.Id) + touch(s.Name) + touch(s.Nodes);
    for (const quarra::SColladaSceneInstance& s : r->SceneInstances) sum += touch(s.Record) + touch(s.Url);
    // On-demand data, loaded and walked slot by slot.
    for (quarra::SResOnDemand* od : f.getOnDemandRecords()) {
        // The stream reads the same damaged bytes the file was loaded from, so an on-demand record
        // may name a range that a cut has removed.
        quarra::CResMemoryStream stream(bytes.data(), uint32_t(bytes.size()), "fuzz.bdae");
        const uint8_t* data = od->acquire(stream);
        // A null answer means the data could not be loaded, and release is then not called. Each
        // successful acquire gets one release, after the last read through data.
        if (!data) continue;
        sum += touch(od->getDataView());
        for (uint32_t at = 0; at + 4 <= od->Size; at += 4) sum += touch(od->target(data + at));
        od->release();
    }
    return sum;
}

} // namespace

TEST(ResFileFuzz, MutatedFilesLoadOrFailCleanly) {
    const SSceneFile bases[2] = {richFile(1), richFile(0)};
    std::mt19937 rng(4711);
    kztest::ScopedLogger log; // keeps the thousands of error lines out of the output
    sftest::RecordingDependencies deps;
    int loaded = 0;
    uint64_t sink = 0;
    // Small counts, negative values and the ends of the 32-bit range. 60 is the offset where the
    // relocation entries start, and 64 that of the second entry.
    const int32_t ints[] = {0, 1, 2, 3, 4, -1, -4, 60, 64, 0x7FFFFFFF, int32_t(0x80000000), int32_t(0x80000004), 0x10000};
    for (int round = 0; round < 2500; ++round) {
        // Even rounds damage the file built with block mode 1 and odd rounds the one built with 0,
        // which makes 1250 rounds each.
        const SSceneFile& base = bases[round & 1];
        std::vector<uint8_t> bytes = base.Bytes;
        const uint32_t S = uint32_t(bytes.size()), n = base.RelocationCount;
        // Offsets where the regions meet, and their neighbours.
        std::vector<uint32_t> edges = {0, 24, 32, 36, 56, 58, 59, 60, 60 + 4 * n - 4, 60 + 4 * n, base.Boundary - 4,
                                       base.Boundary - 2, base.Boundary, base.Boundary + 4, base.StreamAreaOffset,
                                       S - 4, S, S + 4};
        for (uint32_t o : base.BlockOffsets) edges.insert(edges.end(), {o - 2, o, o + 2, o + 4});
        // Writes that do not fit are dropped. The size is taken from the current bytes, so an
        // offset worked out from the full file does no harm after an earlier mutation has cut the
        // end. memcpy allows offsets that are not aligned.
        auto put = [&](uint32_t at, uint32_t v) {
            if (at + 4 <= bytes.size()) std::memcpy(bytes.data() + at, &v, 4);
        };
        const int mutations = 1 + int(rng() % 3);
        for (int k = 0; k < mutations; ++k) {
            switch (rng() % 7) {
            case 0: // a relocation entry moved to an edge
                // Entries hold addresses, which are file offsets plus base.Base. The last term
                // moves the edge by -1, 0 or +1; unsigned wrap-around makes the -1 come out right.
                put(60 + 4 * (rng() % n), base.Base + edges[rng() % edges.size()] + uint32_t(rng() % 3) - 1);
                break;
            case 1: { // a slot's value moved to an edge
                // Entry 0 is left out. The slot's address comes from the undamaged base file, so
                // it is a real slot even if this round has already changed the entry in the copy.
                const uint32_t entry = 1 + rng() % (n - 1);
                uint32_t slot;
                std::memcpy(&slot, base.Bytes.data() + 60 + 4 * entry, 4);
                // Subtracting base.Base turns the slot's address into a file offset. The new
                // target lies up to four bytes to either side of an edge.
                put(slot - base.Base, base.Base + edges[rng() % edges.size()] + uint32_t(rng() % 9) - 4);
                break;
            }
            case 2: // a header field with an awkward number
                // Words 0 to 14 cover the 60 bytes before the relocation entries.
                put(4 * (rng() % 15), uint32_t(ints[rng() % std::size(ints)]));
                break;
            case 3: // a random byte anywhere
                bytes[rng() % bytes.size()] = uint8_t(rng());
                break;
            case 4: // a count of the root, or a word next to a slot
                put(base.offsetOf(SPlace{0, 0}) + 4 * (rng() % 45), uint32_t(ints[rng() % std::size(ints)]));
                break;
            case 5: // cut the end, keeping the header's size right half the time
                // The new size runs from 60 up to the current size: with 100 bytes, rng() % 41
                // gives 0 to 40, so 60 to 100 remain. The header therefore survives, and bytes is
                // never empty for the random-byte case.
                bytes.resize(60 + rng() % (bytes.size() - 59));
                if (rng() % 2) put(12, uint32_t(bytes.size()));
                break;
            default: { // a word of the stream area or the block table
                const uint32_t from = rng() % 2 ? base.StreamAreaOffset : base.Boundary;
                // An empty area begins at S; without the test the modulus would then be zero.
                if (from < S) put(from + 4 * (rng() % ((S - from) / 4)), uint32_t(ints[rng() % std::size(ints)]));
                break;
            }
            }
        }
        SResFile f;
        if (sftest::load(f, bytes, "fuzz.bdae", &deps) == 0) {
            ++loaded;
            sink += walk(f, bytes);
        } else {
            // A load that fails must not leave a half-built image behind.
            EXPECT_EQ(f.getImage(), nullptr);
        }
    }
    EXPECT_NE(sink, 0u);
    // Most mutations leave a file loadable; many do not.
    EXPECT_GT(loaded, 250);
    EXPECT_LT(loaded, 2400);
    // The registry belongs to the class and not to one file, so it outlives each round's f.
    // Clearing it keeps these rounds from reaching into later tests.
    SResFile::clearBankRegistry();
}
