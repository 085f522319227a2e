// The native records of a loaded scene file, built from its resolved image.
#include "ResFileInternal.h"
#include "quarra/collada/SColladaRoot.h"
#include "quarra/core/Log.h"

#include "kzf/memory/Memory.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <unordered_map>

namespace quarra {

// --- arena ------------------------------------------------------------------------------------

CResRecordArena::~CResRecordArena() {
    // Frees the memory alone: objects placed in the chunks get no destructor call here.
    while (Chunks) {
        SChunk* next = Chunks->Next;
        QuarraFree(Chunks);
        Chunks = next;
    }
}

// Hands out memory from the newest chunk in steps of 16 bytes, so a request for 20 takes 32. When
// the rest of that chunk is too small, a new one goes to the front of the list and the old
// remainder stays unused. A request above 16 KiB gets a chunk of its own size.
void* CResRecordArena::allocate(size_t bytes) {
    // Rounded up like the requests, so that each piece starts a multiple of 16 bytes from the
    // start of its chunk.
    constexpr size_t kHeader = (sizeof(SChunk) + 15) & ~size_t(15);
    bytes = (bytes + 15) & ~size_t(15);
    if (!Chunks || Chunks->Size - Chunks->Used < bytes) {
        const size_t size = std::max<size_t>(bytes, 16 * 1024);
        SChunk* chunk = static_cast<SChunk*>(QuarraAlloc(kHeader + size, 0));
        if (!chunk) return nullptr;
        chunk->Next = Chunks;
        chunk->Size = size;
        chunk->Used = 0;
        Chunks = chunk;
    }
    uint8_t* memory = reinterpret_cast<uint8_t*>(Chunks) + kHeader + Chunks->Used;
    Chunks->Used += bytes;
    // The builder leaves absent parts of a record untouched, so the memory must not carry old
    // bytes.
    std::memset(memory, 0, bytes);
    return memory;
}

// --- builder ----------------------------------------------------------------------------------

namespace {

// Bounds the recursion through children and nested levels, so that a deeply nested file ends in an
// error and not in an exhausted stack.
constexpr uint32_t kMaxNodeDepth = 256;

// Records that several others share are built once, but building the scenes makes a scene node
// (or level) per path that reaches them: what the visual scenes would make is counted, and a
// file whose scenes would make more than a unit per byte of the file (or this many, for small
// files) is refused.
constexpr uint64_t kMinConstruction = 4096;
// Counts stop growing here (far beyond any limit), so that sums cannot wrap.
constexpr uint64_t kCountCap = uint64_t(1) << 62;

// Neither argument exceeds the cap, as counts come from here or from 32-bit values; the
// subtraction therefore cannot wrap, and a sum that would reach the cap gives the cap.
uint64_t addCounts(uint64_t a, uint64_t b) {
    return a >= kCountCap - b ? kCountCap : a + b;
}

// Both layouts are 24 bytes with the element count slot at +16 and the value slot at +20. An
// effect parameter has its value type at +4; a material parameter has a text there and its value
// type at +8.
enum class EParameterLayout { Effect, Material };

} // namespace

// Walks the image from its root record and makes native records in the arena. Each step logs its
// own failure and returns false, and the callers pass that up at once, so one bad record refuses
// the whole file. Texts and views in the native records point at the resolved bytes and are not
// copies, so those bytes must outlive them.
class CResRecordBuilder {
public:
    CResRecordBuilder(SResFile& file, const char* name) : File(file), Image(*file.Image), Name(name) {}

    bool build();

private:
    // The implicit object is argument 1 for the format check, hence 2 and 3.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The target of the slot at rec + offset; empty when the slot resolves to nothing. Fails
    // when it resolves to fewer than `need` bytes.
    bool view(SResView rec, uint32_t offset, uint64_t need, SResView& out, const char* what);
    bool text(SResView rec, uint32_t offset, const char*& out, const char* what);
    // A table: count at countAt, pointer at pointerAt, records of `stride` bytes.
    bool table(SResView rec, uint32_t countAt, uint32_t pointerAt, uint32_t stride, uint32_t& count,
               SResView& first, const char* what);
    // Count records of `stride` bytes from the slot at rec + pointerAt.
    bool records(SResView rec, uint32_t pointerAt, uint64_t count, uint32_t stride, SResView& first,
                 const char* what);
    template <class T>
    bool allocate(SResArray<T>& array, uint32_t count);
    bool texts(SResView rec, uint32_t countAt, uint32_t pointerAt, SResArray<const char*>& out, const char* what);

    bool rawTable(SResView root, uint32_t at, uint32_t stride, SResTable& out, const char* what);
    bool range(SResView rec, SColladaRange& out, const char* what);
    bool parameters(SResView rec, uint32_t countAt, uint32_t pointerAt, EParameterLayout layout,
                    SResArray<SColladaParameter>& out, const char* what);
    bool effect(SResView rec, SColladaEffect& out);
    bool techniqueSet(SResView set, SColladaTechniqueSet& out);
    bool material(SResView rec, SColladaMaterial& out);
    // The scene graph records; `made` answers how many scene nodes, instances and levels their
    // construction makes (every path through shared records counted).
    bool nodes(SResView rec, uint32_t countAt, uint32_t pointerAt, SResArray<SColladaNode>& out, uint32_t depth,
               uint64_t& made);
    bool node(SResView rec, SColladaNode& out, uint32_t depth, uint64_t& made);
    bool lodLevel(SResView rec, SColladaLodLevel& out, uint32_t depth, uint64_t& made);
    bool instances(SResView rec, SResArray<SColladaInstance>& out, uint32_t depth, bool entries, uint64_t& made);
    bool animation(SResView rec, SColladaAnimation& out);
    bool events(SResView rec, SColladaEvents& out);
    bool onDemand(SResView rec, SResOnDemand*& out);

    SResFile& File;
    CResImage& Image;
    const char* Name;
    // Null until build() has found a root record. File holds the same pointer, so the records
    // outlive the builder.
    CResRecordArena* Arena = nullptr;

    // Shared records, built once: node arrays by place and count (an array of the same place
    // but another count is another array), levels by place. An entry not yet done is being
    // built: reaching it again would make the tree a loop.
    struct SSharedKey {
        const uint8_t* Place;
        uint32_t Count;
        bool operator==(const SSharedKey&) const = default;
    };
    // The count is multiplied by a large odd constant to spread its bits, so that arrays at one
    // place with different counts get different hashes.
    struct SSharedKeyHash {
        size_t operator()(const SSharedKey& k) const {
            return std::hash<const uint8_t*>()(k.Place) ^ (size_t(k.Count) * 0x9E3779B97F4A7C15ull);
        }
    };
    // Made remembers the full count below the array, so a further path to it adds the same number
    // without walking the records again.
    struct SNodeArray {
        SColladaNode* Items = nullptr;
        bool Done = false;
        uint64_t Made = 0;
    };
    // Level points at the first native record built from the stored level; later paths copy from
    // it.
    struct SLevel {
        const SColladaLodLevel* Level = nullptr;
        bool Done = false;
        uint64_t Made = 0;
    };
    std::unordered_map<SSharedKey, SNodeArray, SSharedKeyHash> NodeArrays;
    std::unordered_map<const uint8_t*, SLevel> Levels;
    // Keyed by the place of the stored record, since the on-demand list, geometries and
    // controllers can all lead to the same one.
    std::unordered_map<const uint8_t*, SResOnDemand*> OnDemandRecords;
};

// The result is false in every case, so callers can log and leave in one statement. Messages
// longer than 511 characters are cut.
bool CResRecordBuilder::fail(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printLogf(ELL_ERROR, "Scene file %s: %s", Name, text);
    return false;
}

// An empty target is not an error here: optional parts are left empty, and callers that need the
// record test for it themselves. A need of 0 accepts a target of whatever size, which leaves the
// size check to the reader of the view.
bool CResRecordBuilder::view(SResView rec, uint32_t offset, uint64_t need, SResView& out, const char* what) {
    out = Image.target(rec.at(offset));
    if (out && out.Size < need)
        return fail("%s: %" PRIu64 " bytes do not fit the %" PRIu32 " bytes left in their region", what, need, out.Size);
    return true;
}

// A slot without a target gives a null text and still succeeds, so readers of the native records
// must expect null names. The terminator is looked for inside the region, so that later string
// functions stop before its end.
bool CResRecordBuilder::text(SResView rec, uint32_t offset, const char*& out, const char* what) {
    out = nullptr;
    const SResView v = Image.target(rec.at(offset));
    if (!v) return true;
    if (!std::memchr(v.Data, 0, v.Size)) return fail("%s: the text does not end inside its region", what);
    out = reinterpret_cast<const char*>(v.Data);
    return true;
}

// With a count of 0 the pointer is not looked at. With a larger count it must resolve, and the
// region must hold all records.
bool CResRecordBuilder::records(SResView rec, uint32_t pointerAt, uint64_t count, uint32_t stride, SResView& first,
                                const char* what) {
    first = {};
    if (count == 0) return true;
    // The product is taken in 64 bits: 0x10000000 records of 16 bytes would wrap to 0 in 32 bits
    // and pass the size check.
    if (!view(rec, pointerAt, count * stride, first, what)) return false;
    if (!first) return fail("%s: %" PRIu64 " records without a pointer to them", what, count);
    return true;
}

// After success, first holds at least count * stride bytes, which is what lets the loops over a
// table step through it without testing each record.
bool CResRecordBuilder::table(SResView rec, uint32_t countAt, uint32_t pointerAt, uint32_t stride, uint32_t& count,
                              SResView& first, const char* what) {
    count = rec.u32(countAt);
    return records(rec, pointerAt, count, stride, first, what);
}

// Callers check the stored table before they allocate, so a count that does not fit its region
// fails before memory is requested for it. Count is set last, so a failed array stays empty.
template <class T>
bool CResRecordBuilder::allocate(SResArray<T>& array, uint32_t count) {
    array = {};
    if (count == 0) return true;
    array.Items = Arena->make<T>(count);
    if (!array.Items) return fail("cannot allocate %" PRIu32 " native records", count);
    array.Count = count;
    return true;
}

// The table holds 4-byte slots, each leading to its own text; a slot that resolves to nothing
// becomes a null entry and keeps its index.
bool CResRecordBuilder::texts(SResView rec, uint32_t countAt, uint32_t pointerAt, SResArray<const char*>& out,
                              const char* what) {
    uint32_t count;
    SResView first;
    if (!table(rec, countAt, pointerAt, 4, count, first, what) || !allocate(out, count)) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!text(first, 4 * i, out.Items[i], what)) return false;
    return true;
}

// For tables that are kept in their stored form: the extent is checked, but slots inside the
// records are not followed. The stride is kept so that readers can step from record to record.
bool CResRecordBuilder::rawTable(SResView root, uint32_t at, uint32_t stride, SResTable& out, const char* what) {
    out.Stride = stride;
    return table(root, at, at + 4, stride, out.Count, out.Records, what);
}

// The stored form is 12 bytes: a name slot, then start and end as signed words. The default range
// and the clips share it.
bool CResRecordBuilder::range(SResView rec, SColladaRange& out, const char* what) {
    out.Record = rec;
    out.Start = rec.i32(4);
    out.End = rec.i32(8);
    return text(rec, 0, out.Name, what);
}

// Reads effect and material parameters through one loop; the layout decides how the words from +4
// to +12 are read.
bool CResRecordBuilder::parameters(SResView rec, uint32_t countAt, uint32_t pointerAt, EParameterLayout layout,
                                   SResArray<SColladaParameter>& out, const char* what) {
    uint32_t count;
    SResView first;
    if (!table(rec, countAt, pointerAt, 24, count, first, what) || !allocate(out, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        // An element's view runs to the end of the region and not to the end of the element: in a
        // region of 100 bytes, element 2 starts at 48 and has 52 left.
        const SResView e{first.Data + 24 * size_t(i), first.Size - 24 * i};
        SColladaParameter& p = out.Items[i];
        p.Record = e;
        if (!text(e, 0, p.Name, what)) return false;
        SResView countView;
        if (layout == EParameterLayout::Effect) {
            p.ValueType = e.u32(4);
            p.ParameterType = e.u32(8);
            p.DimensionCount = e.u32(12);
        } else {
            if (!text(e, 4, p.Key, what)) return false;
            p.ValueType = e.u32(8);
        }
        // The count slot needs its 4 bytes, but the value is accepted at whatever size it has,
        // because type and element count are not combined into a size here. Readers have to
        // compare them with the size of the view.
        if (!view(e, 16, 4, countView, what) || !view(e, 20, 0, p.Value, what)) return false;
        if (countView) p.ElementCount = countView.u32(0);
        // A sampler's value starts with a slot that leads to the sampler record, whose first word
        // is the image index. The size test comes first because the value may be empty or shorter
        // than a slot.
        if (isColladaSamplerType(p.ValueType) && p.Value.has(0, 4)) {
            if (!view(p.Value, 0, 4, p.Sampler, what)) return false;
            if (p.Sampler) p.ImageIndex = p.Sampler.i32(0);
        }
    }
    return true;
}

// Reads one 52-byte set: the techniques at +4, the parameters at +12 and, from +28 to the end, the
// table that relates variants and slots.
bool CResRecordBuilder::techniqueSet(SResView set, SColladaTechniqueSet& out) {
    uint32_t count;
    SResView first;
    if (!table(set, 4, 8, 12, count, first, "techniques") || !allocate(out.Techniques, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const SResView t{first.Data + 12 * size_t(i), first.Size - 12 * i};
        SColladaTechnique& technique = out.Techniques.Items[i];
        technique.Record = t;
        uint32_t passCount;
        SResView passes;
        if (!text(t, 0, technique.Name, "technique name") ||
            !table(t, 4, 8, 116, passCount, passes, "passes") || !allocate(technique.Passes, passCount))
            return false;
        for (uint32_t k = 0; k < passCount; ++k) {
            const SResView p{passes.Data + 116 * size_t(k), passes.Size - 116 * k};
            SColladaPass& pass = technique.Passes.Items[k];
            pass.Record = p;
            // Points into the stored pass; the state begins at +28 and the next word read is the
            // binding count at +108.
            pass.RenderState = p.Data + 28;
            uint32_t bindingCount;
            SResView bindings;
            if (!text(p, 0, pass.VertexShader, "vertex shader") || !text(p, 12, pass.VertexDefines, "vertex defines") ||
                !text(p, 16, pass.FragmentShader, "fragment shader") ||
                !text(p, 24, pass.FragmentDefines, "fragment defines") ||
                !table(p, 108, 112, 16, bindingCount, bindings, "bindings") || !allocate(pass.Bindings, bindingCount))
                return false;
            for (uint32_t b = 0; b < bindingCount; ++b) {
                const SResView r{bindings.Data + 16 * size_t(b), bindings.Size - 16 * b};
                SColladaBinding& binding = pass.Bindings.Items[b];
                binding.Record = r;
                binding.Source = r.u8(8);
                binding.Group = r.u8(9);
                if (!text(r, 4, binding.Name, "binding name")) return false;
                // The word at +12 has two meanings: with source 1 it is a slot leading to the name
                // of a global parameter, otherwise it is a parameter index.
                if (binding.Source == 1) {
                    if (!text(r, 12, binding.GlobalName, "binding's global parameter")) return false;
                } else {
                    binding.ParameterIndex = r.u32(12);
                }
            }
        }
    }
    if (!parameters(set, 12, 16, EParameterLayout::Effect, out.Parameters, "technique set parameters")) return false;
    // From here offsets count from the table: variants at 0, slots at 8, the in-use word at 16 and
    // the rows at 20.
    const SResView table = set.from(28);
    SColladaTechniqueTable& t = out.Table;
    t.InUse = table.u32(16);
    if (!texts(table, 0, 4, t.Variants, "technique variants") || !texts(table, 8, 12, t.Slots, "technique slots"))
        return false;
    // The rows take one byte per pair of variant and slot, so 3 variants and 4 slots need 12
    // bytes. The product is 64-bit because both counts come from the file.
    const uint64_t cells = uint64_t(t.Variants.Count) * t.Slots.Count;
    SResView rows;
    if (!view(table, 20, cells, rows, "technique table rows")) return false;
    // Missing rows are accepted for a table that is not in use; Rows is then null, so readers must
    // look at InUse or at the pointer first.
    if (!rows && cells && t.InUse) return fail("technique table rows: %" PRIu64 " cells without a pointer", cells);
    t.Rows = rows.Data;
    return true;
}

bool CResRecordBuilder::effect(SResView rec, SColladaEffect& out) {
    out.Record = rec;
    if (!text(rec, 0, out.Id, "effect id") || !text(rec, 4, out.Name, "effect name") ||
        !parameters(rec, 16, 20, EParameterLayout::Effect, out.Parameters, "effect parameters"))
        return false;
    // The four sets fill the rest of the 260-byte effect record: the last starts at 52 + 156 = 208
    // and ends at 260.
    for (uint32_t s = 0; s < 4; ++s)
        if (!techniqueSet(rec.from(52 + 52 * s), out.Sets[s])) return false;
    return true;
}

// The effect is recorded in two ways, as an index at +24 and as texts for the file and the
// reference; nothing here relates one to the other.
bool CResRecordBuilder::material(SResView rec, SColladaMaterial& out) {
    out.Record = rec;
    out.EffectIndex = rec.i32(24);
    return text(rec, 0, out.Name, "material name") && text(rec, 8, out.ExternalFile, "material file") &&
           text(rec, 12, out.EffectReference, "material effect") &&
           parameters(rec, 16, 20, EParameterLayout::Material, out.Parameters, "material parameters");
}

// Builds an array of nodes with everything below it, or returns the array already built for the
// same place and count. It calls node(), which calls back here for the children, so the recursion
// follows the stored tree.
bool CResRecordBuilder::nodes(SResView rec, uint32_t countAt, uint32_t pointerAt, SResArray<SColladaNode>& out,
                              uint32_t depth, uint64_t& made) {
    uint32_t count;
    SResView first;
    out = {};
    made = 0;
    if (!table(rec, countAt, pointerAt, 80, count, first, "nodes")) return false;
    if (count == 0) return true;
    // Entries stay where they are while the map grows; iterators would not.
    auto [it, added] = NodeArrays.try_emplace(SSharedKey{first.Data, count});
    SNodeArray& shared = it->second;
    if (!added) {
        // The entry is added before its nodes are built and marked done after them, so meeting an
        // unfinished one means that the walk is still inside it.
        if (!shared.Done) return fail("nodes: a node contains itself");
        // The array itself is shared: several parents point at the same native nodes, so a change
        // made through one parent shows under the others.
        out = {shared.Items, count};
        made = shared.Made;
        return true;
    }
    if (depth >= kMaxNodeDepth) return fail("nodes: nested deeper than %" PRIu32 " levels", kMaxNodeDepth);
    if (!allocate(out, count)) return false;
    shared.Items = out.Items;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t one;
        if (!node(SResView{first.Data + 80 * size_t(i), first.Size - 80 * i}, out.Items[i], depth + 1, one))
            return false;
        // Counts paths, not records. Take three arrays of two nodes where each node has the next
        // array as children: the last counts 2, the middle one 2 * (1 + 2) = 6 and the first 2 *
        // (1 + 6) = 14, from 6 stored nodes.
        made = addCounts(made, one);
    }
    shared.Done = true;
    shared.Made = made;
    return true;
}

// Reads one 80-byte node, used both for array elements and for the node embedded in a level. The
// count starts at 1 for the node itself; its instances and children are added at the end.
bool CResRecordBuilder::node(SResView rec, SColladaNode& out, uint32_t depth, uint64_t& made) {
    made = 1;
    out.Record = rec;
    for (uint32_t k = 0; k < 3; ++k) out.Position[k] = rec.f32(12 + 4 * k);
    for (uint32_t k = 0; k < 4; ++k) out.Rotation[k] = rec.f32(24 + 4 * k);
    for (uint32_t k = 0; k < 3; ++k) out.Scale[k] = rec.f32(40 + 4 * k);
    out.Visible = rec.u32(52);
    if (!text(rec, 0, out.Id, "node id") || !text(rec, 4, out.Name, "node name") ||
        !text(rec, 8, out.ScopeId, "node scope id") || !view(rec, 72, 0, out.Extra, "node extra data") ||
        !view(rec, 76, 32, out.Facing, "node facing record"))
        return false;
    uint64_t instanced, children;
    // The instance count is at +64 and its pointer at +68; the view is shifted because instances()
    // reads them at 0 and 4. The depth was already raised by the caller.
    if (!instances(rec.from(64), out.Instances, depth, false, instanced) ||
        !nodes(rec, 56, 60, out.Children, depth, children))
        return false;
    made = addCounts(made, addCounts(instanced, children));
    return true;
}

// Instance entries (type, record) at rec +0/+4; a node's own entries also carry the native form
// of the level-of-detail instances, level entries (entries) only their type and record.
bool CResRecordBuilder::instances(SResView rec, SResArray<SColladaInstance>& out, uint32_t depth, bool entries,
                                  uint64_t& made) {
    uint32_t count;
    SResView first;
    made = 0;
    if (!table(rec, 0, 4, 8, count, first, entries ? "level-of-detail entries" : "node instances") ||
        !allocate(out, count))
        return false;
    // Each entry counts as one, whatever its type; what lies inside a level-of-detail instance is
    // added below.
    made = count;
    for (uint32_t i = 0; i < count; ++i) {
        const SResView e{first.Data + 8 * size_t(i), first.Size - 8 * i};
        SColladaInstance& instance = out.Items[i];
        instance.Type = e.u32(0);
        if (!view(e, 4, 0, instance.Record, "instance record")) return false;
        // Level entries stop here, so a level-of-detail mesh expands its entries once and cannot
        // lead back into itself. An instance without a record keeps its type and place in the
        // array.
        if (entries || !instance.Record) continue;
        uint64_t inside = 0;
        if (instance.Type == 14) {
            // The entry count at +4 and its pointer at +8 are read next, so the record must reach
            // 12 bytes.
            if (!instance.Record.has(0, 12)) return fail("level-of-detail mesh instance: fewer than 12 bytes");
            if (!instances(instance.Record.from(4), instance.LodEntries, depth, true, inside)) return false;
        } else if (instance.Type == 15) {
            if (depth >= kMaxNodeDepth) return fail("level-of-detail levels nested deeper than %" PRIu32, kMaxNodeDepth);
            // The level comes from the arena because the Levels map keeps its address for later
            // copies; a local variable would be gone by then.
            SColladaLodLevel* level = Arena->make<SColladaLodLevel>(1);
            if (!level) return fail("cannot allocate a level-of-detail level");
            if (!lodLevel(instance.Record, *level, depth + 1, inside)) return false;
            instance.Level = level;
        }
        made = addCounts(made, inside);
    }
    return true;
}

// A level record: the embedded node, the further nodes of the level and the nested levels, one
// per 8-byte nested entry (the entry's word at +4 designates the level record). A level reached
// again is a copy of the first one built (its arrays shared).
bool CResRecordBuilder::lodLevel(SResView rec, SColladaLodLevel& out, uint32_t depth, uint64_t& made) {
    made = 0;
    if (!rec.has(0, kColladaLodLevelSize))
        return fail("level-of-detail level: fewer than %" PRIu32 " bytes", kColladaLodLevelSize);
    auto [it, added] = Levels.try_emplace(rec.Data);
    SLevel& shared = it->second;
    if (!added) {
        if (!shared.Done) return fail("level-of-detail level: a level contains itself");
        // Copies the record by value, because each caller supplies its own place for it.
        out = *shared.Level;
        made = shared.Made;
        return true;
    }
    // Stored before the level is filled, but read again only once Done is set. The address stays
    // valid because both callers pass arena memory.
    shared.Level = &out;
    out.Record = rec;
    uint64_t own, further;
    // The embedded node takes the 80 bytes from +4 to +84, where the count of the further nodes
    // follows.
    if (!text(rec, 0, out.Controller, "level-of-detail controller") || !node(rec.from(4), out.Node, depth, own) ||
        !nodes(rec, 84, 88, out.Nodes, depth, further))
        return false;
    // The 1 stands for the level itself.
    made = addCounts(1, addCounts(own, further));
    uint32_t count;
    SResView first;
    if (!table(rec, 92, 96, 8, count, first, "nested levels") || !allocate(out.Nested, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        SResView nested;
        if (!view(SResView{first.Data + 8 * size_t(i), first.Size - 8 * i}, 4, kColladaLodLevelSize, nested,
                  "nested level"))
            return false;
        // A nested entry must lead to a level; an empty one would leave a native level with
        // nothing in it.
        if (!nested) return fail("nested level %" PRIu32 " without a level record", i);
        if (depth >= kMaxNodeDepth) return fail("level-of-detail levels nested deeper than %" PRIu32, kMaxNodeDepth);
        uint64_t inner;
        if (!lodLevel(nested, out.Nested.Items[i], depth + 1, inner)) return false;
        made = addCounts(made, inner);
    }
    // Set after the nested levels too, so that a level reached again from one of its own nested
    // levels is reported as a loop.
    shared.Done = true;
    shared.Made = made;
    return true;
}

// Each channel has a 32-byte sampler and a 16-byte channel record. The samplers stay in stored
// form; the channels get native records.
bool CResRecordBuilder::animation(SResView rec, SColladaAnimation& out) {
    out.Record = rec;
    out.ChannelCount = rec.i32(12);
    // Tested before the conversion below, where -1 would turn into 4294967295 channels.
    if (out.ChannelCount < 0) return fail("keyed animation: %" PRId32 " channels", out.ChannelCount);
    const uint32_t channels = uint32_t(out.ChannelCount);
    SResView first;
    if (!text(rec, 0, out.Name, "keyed animation name") ||
        !view(rec, 8, uint64_t(channels) * 32, out.Samplers, "animation samplers") ||
        !records(rec, 16, channels, 16, first, "animation channels") || !allocate(out.Channels, channels) ||
        !view(rec, 24, 12, out.TargetInfo, "animation target info") ||
        !view(rec, 28, 12, out.Quantization, "animation quantization"))
        return false;
    // The arrays behind them: their sizes are checked against what a handler reads when the
    // keyed animation is checked against its key data.
    if ((out.TargetInfo && !view(out.TargetInfo, 8, 0, out.DefaultValue, "animation default value")) ||
        (out.Quantization && (!view(out.Quantization, 4, 0, out.QuantizationScale, "quantization scales") ||
                              !view(out.Quantization, 8, 0, out.QuantizationOffset, "quantization offsets"))))
        return false;
    // view() accepts a missing target, so the samplers need this test of their own; the channel
    // records had it in records().
    if (channels && !out.Samplers) return fail("keyed animation: %" PRIu32 " channels without samplers", channels);
    for (uint32_t i = 0; i < channels; ++i) {
        const SResView c{first.Data + 16 * size_t(i), first.Size - 16 * i};
        SColladaAnimationChannel& channel = out.Channels.Items[i];
        channel.Record = c;
        channel.Type = c.i32(8);
        // The word at +12 is read twice: here as a plain number, and below as a slot for a name.
        // When it does not resolve as a slot, the name is null and the number is what remains.
        channel.SubTarget = c.u32(12);
        if (!text(c, 4, channel.TargetName, "channel target") || !text(c, 12, channel.SubTargetName, "channel sub-target"))
            return false;
    }
    return true;
}

bool CResRecordBuilder::events(SResView rec, SColladaEvents& out) {
    out.Record = rec;
    out.KeyTimeFormat = rec.i32(0);
    out.KeyTimeCount = rec.u32(8);
    // Bytes per key time: format 1 takes 1, format 3 takes 2 and format 4 takes 4, so 10 times in
    // format 3 need 20 bytes. Other formats give 0, which means that their times are neither
    // measured nor required.
    const uint32_t width = out.KeyTimeFormat == 1 ? 1 : out.KeyTimeFormat == 3 ? 2 : out.KeyTimeFormat == 4 ? 4 : 0;
    if (!view(rec, 12, uint64_t(out.KeyTimeCount) * width, out.KeyTimes, "event key times")) return false;
    if (out.KeyTimeCount && width && !out.KeyTimes)
        return fail("events: %" PRIu32 " key times without a pointer", out.KeyTimeCount);
    uint32_t count;
    SResView first;
    if (!table(rec, 16, 20, 8, count, first, "event keys") || !allocate(out.Keys, count)) return false;
    // Each key is a count and a pointer to a list of names, since several events can share one key
    // time.
    for (uint32_t i = 0; i < count; ++i)
        if (!texts(SResView{first.Data + 8 * size_t(i), first.Size - 8 * i}, 0, 4, out.Keys.Items[i].Names,
                   "event names"))
            return false;
    return true;
}

// Checks the place in the stream area before a native record is made; the data itself is not read
// until the record is acquired.
bool CResRecordBuilder::onDemand(SResView rec, SResOnDemand*& out) {
    // One native record per stored record: its user count is shared by every user.
    if (auto it = OnDemandRecords.find(rec.Data); it != OnDemandRecords.end()) {
        out = it->second;
        return true;
    }
    const uint32_t size = rec.u32(20);
    const uint32_t offset = rec.u32(16);
    const uint32_t relocations = rec.u32(12);
    if (size % 4) return fail("on-demand record at offset %" PRIu32 ": size %" PRIu32 " is not a multiple of 4", offset, size);
    // The stream area is the tail of the file. With 1000 bytes and an area of 200 it begins at
    // 800; a record at 900 with 5 entries and 80 bytes ends at 900 + 20 + 80 = 1000 and just fits.
    // The sums are 64-bit, so large stored values cannot wrap back into range.
    const uint64_t areaBegin = uint64_t(File.Size) - File.StreamAreaSize;
    if (offset < areaBegin || uint64_t(offset) + 4 * uint64_t(relocations) + size > File.Size)
        return fail("on-demand record at offset %" PRIu32 " with %" PRIu32 " entries and %" PRIu32
                    " bytes lies outside the stream area",
                    offset, relocations, size);
    void* memory = Arena->allocate(sizeof(SResOnDemand));
    if (!memory) return fail("cannot allocate an on-demand record");
    // Constructed in place, because its atomics need a real constructor call and arena memory is
    // merely zeroed.
    out = new (memory) SResOnDemand(&Image, rec);
    // Each native record enters this list once, even when several geometries or controllers use
    // it.
    File.OnDemand.push_back(out);
    OnDemandRecords.emplace(rec.Data, out);
    return true;
}

// Builds the tables one after another and sets File.Root as the last step. On failure the records
// made so far stay in the arena, but File.Root is not set to them.
bool CResRecordBuilder::build() {
    // The word at +32 of the header is itself a slot and resolves to the root record like the
    // other pointers.
    const SResView header{Image.getImage(), kResHeaderSize};
    const SResView root = Image.target(header.at(32));
    if (!root) return true; // nothing resolved the root: a file without one
    // Checked once for the full root size, so the fixed offsets below stay inside the record.
    if (root.Size < ECRF_SIZE)
        return fail("the root record of %" PRIu32 " bytes does not fit the %" PRIu32 " bytes left in its region",
                    uint32_t(ECRF_SIZE), root.Size);
    // Given to the file at once, so that memory taken before a failure still has an owner.
    File.Arena = Arena = new CResRecordArena;
    SColladaRoot* r = Arena->make<SColladaRoot>(1);
    if (!r) return fail("cannot allocate the root record");
    r->Record = root;
    r->UpAxis = root.u32(ECRF_UP_AXIS);
    r->SharedKeyTimes = root.u32(ECRF_SHARED_KEY_TIMES);
    r->GeometriesOnDemand = root.i32(ECRF_GEOMETRIES_ON_DEMAND);
    r->ControllersOnDemand = root.i32(ECRF_CONTROLLERS_ON_DEMAND);
    if (!text(root, ECRF_VERSION, r->Version, "version") || !range(root.from(ECRF_DEFAULT_RANGE), r->DefaultRange, "default range"))
        return false;

    uint32_t count;
    SResView first;
    // Keyed animations and events.
    if (!table(root, ECRF_ANIMATIONS, ECRF_ANIMATIONS + 4, 32, count, first, "keyed animations") ||
        !allocate(r->Animations, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!animation(SResView{first.Data + 32 * size_t(i), first.Size - 32 * i}, r->Animations.Items[i])) return false;
    SResView events;
    if (!view(root, ECRF_EVENTS, 24, events, "events table")) return false;
    if (events) {
        r->Events = Arena->make<SColladaEvents>(1);
        if (!r->Events) return fail("cannot allocate the events table");
        if (!this->events(events, *r->Events)) return false;
        // A key time without its list of names (or the reverse) would be read past its list.
        if (r->Events->KeyTimeCount != r->Events->Keys.Count) {
            printLogf(ELL_ERROR, "Scene file %s: the events table has %" PRIu32 " key times but %" PRIu32
                      " keys; its events are not used", Name, r->Events->KeyTimeCount, r->Events->Keys.Count);
            // Dropping the table does not fail the file: the rest of the scene loads and the
            // events are simply absent.
            r->Events = nullptr;
        }
    }
    // The on-demand list: a count and the records.
    SResView list;
    if (!view(root, ECRF_ON_DEMAND, 8, list, "on-demand list")) return false;
    if (list) {
        // The list is read before the geometries and controllers, so a record that it shares with
        // them is found there and not built again.
        if (!table(list, 0, 4, 28, count, first, "on-demand records") || !allocate(r->OnDemand, count)) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!onDemand(SResView{first.Data + 28 * size_t(i), first.Size - 28 * i}, r->OnDemand.Items[i])) return false;
    }
    if (!table(root, ECRF_CLIPS, ECRF_CLIPS + 4, 12, count, first, "clips") || !allocate(r->Clips, count)) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!range(SResView{first.Data + 12 * size_t(i), first.Size - 12 * i}, r->Clips.Items[i], "clip name")) return false;

    // Cameras and lights stay in stored form; the same holds for the particle tables and
    // billboards further down.
    if (!rawTable(root, ECRF_CAMERAS, 52, r->Cameras, "cameras") || !rawTable(root, ECRF_LIGHTS, 48, r->Lights, "lights"))
        return false;
    if (!table(root, ECRF_IMAGES, ECRF_IMAGES + 4, 16, count, first, "images") || !allocate(r->Images, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        SColladaImage& image = r->Images.Items[i];
        image.Record = SResView{first.Data + 16 * size_t(i), first.Size - 16 * i};
        if (!text(image.Record, 0, image.Name, "image name") || !text(image.Record, 8, image.FileName, "image file"))
            return false;
    }
    if (!table(root, ECRF_EFFECTS, ECRF_EFFECTS + 4, 260, count, first, "effects") || !allocate(r->Effects, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!effect(SResView{first.Data + 260 * size_t(i), first.Size - 260 * i}, r->Effects.Items[i])) return false;
    if (!table(root, ECRF_MATERIALS, ECRF_MATERIALS + 4, 36, count, first, "materials") ||
        !allocate(r->Materials, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!material(SResView{first.Data + 36 * size_t(i), first.Size - 36 * i}, r->Materials.Items[i])) return false;

    // Geometries and controllers, with their on-demand records when the file keeps them so.
    if (!table(root, ECRF_GEOMETRIES, ECRF_GEOMETRIES + 4, 16, count, first, "geometries") ||
        !allocate(r->Geometries, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        SColladaGeometry& g = r->Geometries.Items[i];
        g.Record = SResView{first.Data + 16 * size_t(i), first.Size - 16 * i};
        g.NotInstantiable = g.Record.u32(8);
        if (!text(g.Record, 0, g.Name, "geometry name")) return false;
        // A positive value makes the word at +12 lead to a 28-byte on-demand record. With 0 or a
        // negative value the same word leads to mesh data in the image, taken without a size
        // check.
        if (r->GeometriesOnDemand > 0) {
            SResView record;
            if (!view(g.Record, 12, 28, record, "geometry on-demand record")) return false;
            // A geometry without a record is accepted and keeps a null OnDemand.
            if (record && !onDemand(record, g.OnDemand)) return false;
        } else if (!view(g.Record, 12, 0, g.Data, "mesh data")) {
            return false;
        }
    }
    if (!table(root, ECRF_CONTROLLERS, ECRF_CONTROLLERS + 4, 12, count, first, "controllers") ||
        !allocate(r->Controllers, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        SColladaController& c = r->Controllers.Items[i];
        c.Record = SResView{first.Data + 12 * size_t(i), first.Size - 12 * i};
        c.Kind = c.Record.i32(0);
        if (!text(c.Record, 4, c.Name, "controller name")) return false;
        // Here a negative value selects the on-demand form as well, unlike for the geometries
        // above.
        if (r->ControllersOnDemand != 0) {
            SResView record;
            if (!view(c.Record, 8, 28, record, "controller on-demand record")) return false;
            if (record && !onDemand(record, c.OnDemand)) return false;
        } else if (!view(c.Record, 8, 0, c.Data, "controller data")) {
            return false;
        }
    }
    if (!rawTable(root, ECRF_PARTICLE_SYSTEMS, 144, r->ParticleSystems, "particle systems") ||
        !rawTable(root, ECRF_EXTENDED_PARTICLE_SYSTEMS, 312, r->ExtendedParticleSystems, "extended particle systems") ||
        !rawTable(root, ECRF_PARTICLE_FORCES, 16, r->ParticleForces, "particle forces") ||
        !rawTable(root, ECRF_BILLBOARDS, 36, r->Billboards, "billboards"))
        return false;

    // Visual scenes and their node trees.
    if (!table(root, ECRF_VISUAL_SCENES, ECRF_VISUAL_SCENES + 4, 16, count, first, "visual scenes") ||
        !allocate(r->VisualScenes, count))
        return false;
    // A file of 1000 bytes may make 4096 units, and one of 1048576 bytes as many units as it has
    // bytes.
    r->ConstructionLimit = std::max<uint64_t>(kMinConstruction, File.Size);
    uint64_t made = 0;
    for (uint32_t i = 0; i < count; ++i) {
        SColladaVisualScene& scene = r->VisualScenes.Items[i];
        scene.Record = SResView{first.Data + 16 * size_t(i), first.Size - 16 * i};
        // Each scene starts at depth 0, but the shared arrays are kept across scenes, so two
        // scenes can point at the same nodes. The scene keeps its own count beside the total.
        if (!text(scene.Record, 0, scene.Id, "visual scene id") || !text(scene.Record, 4, scene.Name, "visual scene name") ||
            !nodes(scene.Record, 8, 12, scene.Nodes, 0, scene.Construction))
            return false;
        made = addCounts(made, scene.Construction);
    }
    // Tested after the native trees exist: those are built once per shared record and stay small,
    // while the scene nodes made from them later would multiply.
    if (made > r->ConstructionLimit)
        return fail("its visual scenes would make %" PRIu64 " scene nodes, instances and levels through records they "
                    "share, more than the %" PRIu64 " its %" PRIu32 " bytes allow",
                    made, r->ConstructionLimit, File.Size);
    if (!table(root, ECRF_SCENE_INSTANCES, ECRF_SCENE_INSTANCES + 4, 8, count, first, "scene instances") ||
        !allocate(r->SceneInstances, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        SColladaSceneInstance& s = r->SceneInstances.Items[i];
        const SResView e{first.Data + 8 * size_t(i), first.Size - 8 * i};
        s.Kind = e.i32(0);
        if (!view(e, 4, 0, s.Record, "scene instance record")) return false;
        // Some records may be shorter than 8 bytes or absent; the reference is then left null and
        // the instance is kept.
        if (s.Record.has(4, 4) && !text(s.Record, 4, s.Url, "scene instance reference")) return false;
    }
    // Set when every table has been read, so a non-null root set here stands for a complete set of
    // records.
    File.Root = r;
    return true;
}

// The maps of shared records live for this call alone, while the records stay in the arena held by
// the file. True does not promise a root: a file whose root slot resolves to nothing succeeds
// without one.
bool buildColladaRecords(SResFile& file, const char* name) {
    CResRecordBuilder builder(file, name);
    return builder.build();
}

} // namespace quarra
