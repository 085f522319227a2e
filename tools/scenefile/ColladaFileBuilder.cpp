/*
 * Gathers descriptions of images, effects, materials, animations and scenes and lays them out as
 * linked binary records through a CSceneFileWriter. Most add calls only queue a description and
 * return its index, while text, array and the mesh, skin and modular calls write at once and
 * return a place that later records point to. finish turns the queues into tables, fills the root
 * record reserved by the constructor and hands that root to the writer. Records that a description
 * refers to must therefore be written before finish, and finish must come once, after the last add
 * call, because entries queued later reach no table.
 */
#include "ColladaFileBuilder.h"

#include <cstring>

namespace scenefile {

namespace {

// Offsets of the root's fields.
enum : uint32_t {
    kVersion = 0,
    kUpAxis = 12,
    kSharedKeyTimes = 20,
    // Takes 12 bytes: the name at 24, the start at 28 and the end at 32.
    kDefaultRange = 24,
    // A table field takes 8 bytes, the count and then a pointer to the first record, so this one
    // covers 36 to 43 and kEvents follows at 44.
    kAnimations = 36,
    kEvents = 44,
    // Unlike the tables, this field and kEvents are single pointers; the count of on-demand
    // records sits in a separate pair that finish writes.
    kOnDemand = 48,
    kClips = 52,
    kImages = 84,
    kEffects = 92,
    kMaterials = 100,
    kGeometriesOnDemand = 108,
    kGeometries = 112,
    kControllersOnDemand = 120,
    kControllers = 124,
    kVisualScenes = 164,
    kSceneInstances = 172,
    // The last table starts at 172 and takes 8 bytes, which gives 180.
    kRootSize = 180,
};

} // namespace

// Packs the separate state fields into the bit layout of SRenderStateDescription and returns it as
// the 80-byte block that a pass record embeds.
std::array<uint8_t, 80> renderStateBlock(const quarra::SRenderState& s) {
    quarra::SRenderStateDescription d;
    // Clears padding and unassigned fields as well, so that equal states give equal bytes when the
    // struct is copied out below.
    std::memset(&d, 0, sizeof d);
    // Each factor has four bits: source 6 and destination 7 give 0x76. A source above 15 would run
    // into the destination's bits.
    d.BlendFactors = uint8_t(s.BlendFactorSrc | (s.BlendFactorDest << 4));
    d.StencilRef = uint8_t(s.StencilFuncRef);
    d.StencilMask = uint8_t(s.StencilFuncMask);
    // The values are shifted without masking, so each must fit the gap up to the next shift:
    // StencilFunc has the three bits 18 to 20, and a value of 8 would set the lowest bit of
    // StencilOpFail. The low eight bits stay zero.
    d.Flags8 = uint32_t(s.RedMask) << 8 | uint32_t(s.GreenMask) << 9 | uint32_t(s.BlueMask) << 10 |
               uint32_t(s.AlphaMask) << 11 | uint32_t(s.BlendEquation) << 12 | uint32_t(s.StencilFunc) << 18 |
               uint32_t(s.StencilOpFail) << 21 | uint32_t(s.StencilOpZFail) << 24 | uint32_t(s.StencilOpZPass) << 27 |
               uint32_t(s.CullFace) << 30;
    // DepthFunc has three bits and the two polygon modes two each; the fields from bit 19 on are
    // single flags. Bits 24 and 31 stay zero.
    d.Flags12 = uint32_t(s.DepthFunc) << 12 | uint32_t(s.PolygonModeFront) << 15 | uint32_t(s.PolygonModeBack) << 17 |
                uint32_t(s.BlendEnable) << 19 | uint32_t(s.CullFaceEnable) << 20 | uint32_t(s.FrontFace) << 21 |
                uint32_t(s.DepthTestEnable) << 22 | uint32_t(s.DepthMask) << 23 |
                uint32_t(s.PolygonOffsetFillEnable) << 25 | uint32_t(s.PolygonOffsetLineEnable) << 26 |
                uint32_t(s.PolygonOffsetPointEnable) << 27 | uint32_t(s.SampleAlphaToCoverageEnable) << 28 |
                uint32_t(s.SampleCoverageEnable) << 29 | uint32_t(s.SampleCoverageInvert) << 30;
    d.Flags16 = s.StencilTestEnable;
    d.BlendColor = s.BlendColor;
    d.LineWidth = s.LineWidth;
    d.PointSize = s.PointSize;
    d.PolygonOffsetFactor = s.PolygonOffsetFactor;
    d.PolygonOffsetUnits = s.PolygonOffsetUnits;
    d.SampleCoverageValue = s.SampleCoverageValue;
    // The block starts zeroed, so bytes past the end of the description are zero. The description
    // must not grow beyond 80 bytes, or the copy would overrun the block.
    std::array<uint8_t, 80> block{};
    std::memcpy(block.data(), &d, sizeof d);
    return block;
}

// The root is reserved up front, so its place is known while its contents are still being
// collected; finish fills it by offset.
CColladaFileBuilder::CColladaFileBuilder(CSceneFileWriter& writer) : W(writer) {
    Root = W.addRecord(kResident, kRootSize);
}

// Stores each distinct string once in the resident region: two materials with the same name point
// to the same bytes. An empty string writes nothing and yields a default SPlace.
SPlace CColladaFileBuilder::text(const std::string& s) {
    if (s.empty()) return SPlace{};
    auto it = Texts.find(s);
    if (it != Texts.end()) return it->second;
    const SPlace place = W.addString(kResident, s);
    Texts.emplace(s, place);
    return place;
}

// Unlike text, this does not look for equal data, so each call adds another copy to the resident
// region.
SPlace CColladaFileBuilder::array(const void* data, uint32_t bytes) {
    return W.addBytes(kResident, data, bytes);
}

// The index returned is also the record's position in the file's table, because finish walks the
// queue in insertion order. The same holds for the other queued kinds, so reordering a queue would
// break indices already handed out.
uint32_t CColladaFileBuilder::addImage(const std::string& name, const std::string& fileName) {
    Images.emplace_back(name, fileName);
    return uint32_t(Images.size() - 1);
}

uint32_t CColladaFileBuilder::addEffect(const SEffectDesc& effect) {
    Effects.push_back(effect);
    return uint32_t(Effects.size() - 1);
}

uint32_t CColladaFileBuilder::addMaterial(const SMaterialDesc& material) {
    Materials.push_back(material);
    return uint32_t(Materials.size() - 1);
}

// The node tree is only walked in finish, so the records its instances point to may be written
// after this call but must exist by then.
uint32_t CColladaFileBuilder::addVisualScene(const std::string& id, const std::string& name,
                                             const std::vector<SNodeDesc>& nodes) {
    Scenes.push_back(SScene{id, name, nodes});
    return uint32_t(Scenes.size() - 1);
}

uint32_t CColladaFileBuilder::addSceneInstance(int32_t kind, const std::string& url) {
    SceneInstances.emplace_back(kind, url);
    return uint32_t(SceneInstances.size() - 1);
}

// Writes the keys to a stream region of their own, registers that stream's time range and queues a
// resident animation with one sampler and one channel. Times must be ascending, since the first
// and last are taken as the range, and values must hold three floats for each time. The result is
// the animation's index, not that of the on-demand entry.
uint32_t CColladaFileBuilder::addNodeVectorTrack(const std::string& name, const std::string& node,
                                                 int32_t channelType, const std::vector<int32_t>& times,
                                                 const std::vector<float>& values) {
    // Sizes are in bytes: three keys give 12 bytes of times and 36 bytes of values.
    const uint32_t timeBytes = uint32_t(times.size() * 4), valueBytes = uint32_t(values.size() * 4);
    const RegionId stream = W.addStream();
    // One leading word, then a size and a pointer for each of the two arrays, the times at 4 and
    // the values at 12: 20 bytes in all.
    const SPlace table = W.addRecord(stream, 4 + 8 * 2);
    W.setU32(table, 1);
    W.setU32(table + 4, timeBytes);
    W.setPointer(table + 8, W.addBytes(stream, times.data(), timeBytes));
    W.setU32(table + 12, valueBytes);
    W.setPointer(table + 16, W.addBytes(stream, values.data(), valueBytes));
    // Without keys the range becomes 0 to 0, because front and back must not be called on an empty
    // vector.
    addOnDemand(stream, times.empty() ? 0 : times.front(), times.empty() ? 0 : times.back());
    // Sampler: linear (1), times in milliseconds (4) in array 0, three floats (kind 6) a key in
    // array 1, from byte 0 with a stride of 12.
    std::array<uint8_t, 32> sampler{};
    // Copies through memcpy because the sampler is a plain byte array, which has neither the type
    // nor the guaranteed alignment of a uint32_t.
    auto put = [&sampler](uint32_t at, uint32_t v) { std::memcpy(sampler.data() + at, &v, 4); };
    put(0, 1);
    put(4, 4);
    put(12, 0);
    put(16, 6);
    put(20, 3);
    put(24, 1);
    // Offset and stride are 16 bits wide and share the last four of the 32 bytes, so put, which
    // writes four bytes, cannot be used for them.
    const uint16_t offset = 0, stride = 12;
    std::memcpy(sampler.data() + 28, &offset, 2);
    std::memcpy(sampler.data() + 30, &stride, 2);
    SAnimationDesc animation;
    animation.Name = name;
    animation.Samplers = {sampler};
    animation.Channels = {{node, channelType, "", 0}};
    const SPlace info = W.addRecord(kResident, 12);
    W.setU32(info, 0);
    W.setU32(info + 4, 1);
    const float stored[5] = {0, 0, 0, 1, 1};
    W.setPointer(info + 8, W.addBytes(kResident, stored, sizeof stored));
    animation.TargetInfo = info;
    return addAnimation(animation);
}

uint32_t CColladaFileBuilder::addAnimation(const SAnimationDesc& animation) {
    Animations.push_back(animation);
    return uint32_t(Animations.size() - 1);
}

uint32_t CColladaFileBuilder::addClip(const SRangeDesc& clip) {
    Clips.push_back(clip);
    return uint32_t(Clips.size() - 1);
}

// Replaces events set earlier. The flag lets finish tell an empty description, which still gets a
// record, from none at all.
void CColladaFileBuilder::setEvents(const SEventsDesc& events) {
    HasEvents = true;
    Events = events;
}

// Queues the stream for the root's on-demand list. The stream's contents are written separately,
// through the region id.
uint32_t CColladaFileBuilder::addOnDemand(RegionId stream, int32_t firstKey, int32_t lastKey) {
    OnDemand.push_back(SOnDemand{stream, firstKey, lastKey});
    return uint32_t(OnDemand.size() - 1);
}

// Writes a single record of the same kind at once, outside the root's list; the caller has to
// point something at the returned place.
SPlace CColladaFileBuilder::onDemandRecord(RegionId stream, int32_t firstKey, int32_t lastKey) {
    const SPlace record = W.addRecord(kResident, 28);
    W.setOnDemand(record, stream, firstKey, lastKey);
    return record;
}

// Builds a skin in which every vertex follows exactly one joint with full weight. Each entry of
// vertexJoints is an index into joints, and jointBoxes should hold one box for each joint, as the
// file stores no separate box count.
SSkinDataDesc rigidSkin(const std::string& source, const std::vector<std::string>& joints,
                        const std::vector<uint8_t>& vertexJoints, const std::vector<std::array<float, 6>>& jointBoxes) {
    SSkinDataDesc s;
    s.Source = source;
    s.Joints = joints;
    // One identity matrix for each joint, so the inverse bind step changes nothing.
    s.InverseBind.assign(joints.size(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    s.BoneBoxes = jointBoxes;
    s.Influences = 1;
    s.VertexCount = uint32_t(vertexJoints.size());
    const float weight = 1.0f;
    uint8_t w[4];
    std::memcpy(w, &weight, 4);
    // Eight bytes for each vertex: the joint in the first byte, three zero bytes, then the float
    // 1.0. On a little-endian machine joint 3 becomes 03 00 00 00 00 00 80 3F.
    for (uint8_t joint : vertexJoints) s.BoneData.insert(s.BoneData.end(), {joint, 0, 0, 0, w[0], w[1], w[2], w[3]});
    return s;
}

// Writes the low byte first whatever the machine's byte order: 0x0102 becomes 02 01.
std::vector<uint8_t> indices16(const std::vector<uint16_t>& indices) {
    std::vector<uint8_t> bytes(indices.size() * 2);
    for (size_t i = 0; i < indices.size(); ++i) {
        bytes[2 * i] = uint8_t(indices[i]);
        bytes[2 * i + 1] = uint8_t(indices[i] >> 8);
    }
    return bytes;
}

// Writes a mesh into the given region, so the same layout serves resident and streamed data. An
// empty list stores a count of zero and sets no pointer. The returned place is what a geometry or
// an on-demand record can lead to.
SPlace CColladaFileBuilder::writeMeshData(RegionId region, const SMeshDataDesc& mesh) {
    const SPlace r = W.addRecord(region, 88);
    W.setU32(r, mesh.Interleaved ? 1 : 0);
    W.setU32(r + 4, mesh.VertexCount);
    W.setU32(r + 8, uint32_t(mesh.Arrays.size()));
    if (!mesh.Arrays.empty()) {
        // An entry is 16 bytes of header, three scale floats at 16 and three offset floats at 28,
        // 40 bytes in all. The entries lie end to end, so the count and one pointer are enough to
        // find them.
        const SPlace arrays = W.addRecord(region, 40 * uint32_t(mesh.Arrays.size()));
        for (size_t i = 0; i < mesh.Arrays.size(); ++i) {
            const SVertexArrayDesc& a = mesh.Arrays[i];
            const SPlace e = arrays + 40 * uint32_t(i);
            W.setU32(e, a.Stride);
            W.setU32(e + 4, a.DataOffset);
            W.setU16(e + 8, a.Format);
            W.setU16(e + 10, a.ComponentCount);
            W.setU32(e + 12, a.Dequantized ? 1 : 0);
            for (uint32_t k = 0; k < 3; ++k) {
                W.setF32(e + 16 + 4 * k, a.Scale[k]);
                W.setF32(e + 28 + 4 * k, a.Offset[k]);
            }
        }
        W.setPointer(r + 12, arrays);
    }
    W.setU32(r + 16, uint32_t(mesh.VertexData.size()));
    if (!mesh.VertexData.empty())
        W.setPointer(r + 20, W.addBytes(region, mesh.VertexData.data(), uint32_t(mesh.VertexData.size())));
    W.setU32(r + 56, uint32_t(mesh.Groups.size()));
    if (!mesh.Groups.empty()) {
        const SPlace groups = W.addRecord(region, 56 * uint32_t(mesh.Groups.size()));
        for (size_t i = 0; i < mesh.Groups.size(); ++i) {
            const SPrimitiveGroupDesc& g = mesh.Groups[i];
            const SPlace e = groups + 56 * uint32_t(i);
            // The ids are signed; the cast to uint8_t below keeps their bit pattern, so -1 is
            // stored as 255.
            const int8_t ids[6] = {g.Position, g.Normal, g.Color0, g.Color1, g.SkinWeights, g.SkinIndices};
            W.setU8(e, g.PrimitiveCode);
            for (uint32_t k = 0; k < 6; ++k) W.setU8(e + 1 + k, uint8_t(ids[k]));
            // Three runs of four bytes, one for each list, which fill 8 to 19 right up to the
            // index count at 20.
            for (uint32_t k = 0; k < 4; ++k) {
                W.setU8(e + 8 + k, uint8_t(g.TexCoords[k]));
                W.setU8(e + 12 + k, uint8_t(g.Tangents[k]));
                W.setU8(e + 16 + k, uint8_t(g.Binormals[k]));
            }
            W.setU32(e + 20, g.IndexCount);
            // This is the size in bytes, while the field at 20 is the number of indices: 36
            // indices from indices16 take 72 bytes. The caller has to keep the two in step.
            W.setU32(e + 28, uint32_t(g.Indices.size()));
            if (!g.Indices.empty())
                W.setPointer(e + 24, W.addBytes(region, g.Indices.data(), uint32_t(g.Indices.size())));
            W.setU32(e + 32, g.FirstVertex);
            W.setU32(e + 36, g.LastVertex);
        }
        W.setPointer(r + 60, groups);
    }
    // Six floats from 64 on fill the record exactly to its 88 bytes.
    for (uint32_t k = 0; k < 6; ++k) W.setF32(r + 64 + 4 * k, mesh.Box[k]);
    return r;
}

// Writes a skin with all its strings, matrices and boxes in one region, so that a streamed skin
// does not depend on text, which stores strings in the resident region only.
SPlace CColladaFileBuilder::writeSkinData(RegionId region, const SSkinDataDesc& skin) {
    const SPlace r = W.addRecord(region, 112);
    // The extra byte is the terminating zero. These strings bypass the cache of text, so a
    // repeated joint name is stored again.
    auto regionText = [&](const std::string& s) { return W.addBytes(region, s.c_str(), uint32_t(s.size() + 1), 1); };
    for (uint32_t k = 0; k < 16; ++k) W.setF32(r + 8 + 4 * k, skin.BindShape[k]);
    if (!skin.Source.empty()) W.setPointer(r + 72, regionText(skin.Source));
    const uint32_t bones = uint32_t(skin.Joints.size());
    W.setU32(r + 76, bones);
    if (bones) {
        // One pointer for each joint. An unnamed joint keeps its slot without a pointer, so the
        // later names stay at their joint's index.
        const SPlace names = W.addRecord(region, 4 * bones);
        for (uint32_t i = 0; i < bones; ++i)
            if (!skin.Joints[i].empty()) W.setPointer(names + 4 * i, regionText(skin.Joints[i]));
        W.setPointer(r + 80, names);
    }
    // The record stores no count for the matrices, only the joint count at 76, so the list should
    // have one matrix for each joint.
    if (!skin.InverseBind.empty()) {
        const SPlace matrices = W.addRecord(region, 64 * uint32_t(skin.InverseBind.size()));
        for (size_t i = 0; i < skin.InverseBind.size(); ++i)
            for (uint32_t k = 0; k < 16; ++k) W.setF32(matrices + 64 * uint32_t(i) + 4 * k, skin.InverseBind[i][k]);
        W.setPointer(r + 84, matrices);
    }
    W.setU8(r + 88, skin.Influences);
    W.setU32(r + 92, skin.VertexCount);
    if (!skin.BoneData.empty())
        W.setPointer(r + 96, W.addBytes(region, skin.BoneData.data(), uint32_t(skin.BoneData.size())));
    if (!skin.BoneBoxes.empty()) {
        // Marks that boxes are present. Each box is six floats, 24 bytes, and again has no count
        // of its own.
        W.setU32(r + 100, 1);
        const SPlace boxes = W.addRecord(region, 24 * uint32_t(skin.BoneBoxes.size()));
        for (size_t i = 0; i < skin.BoneBoxes.size(); ++i)
            for (uint32_t k = 0; k < 6; ++k) W.setF32(boxes + 24 * uint32_t(i) + 4 * k, skin.BoneBoxes[i][k]);
        W.setPointer(r + 104, boxes);
    }
    return r;
}

// Writes the categories and their parts at once. The parts are places of records written earlier;
// this only links to them, and several instances can share the result through modularInstance.
SPlace CColladaFileBuilder::writeModular(const SModularDesc& modular) {
    const SPlace r = W.addRecord(kResident, 12);
    const uint32_t n = uint32_t(modular.Categories.size());
    W.setU32(r, n);
    if (n) {
        const SPlace categories = W.addRecord(kResident, 16 * n);
        for (uint32_t i = 0; i < n; ++i) {
            const SModularCategoryDesc& c = modular.Categories[i];
            const SPlace e = categories + 16 * i;
            setText(e, c.Name);
            setText(e + 4, c.DefaultPart);
            W.setU32(e + 8, uint32_t(c.Parts.size()));
            if (!c.Parts.empty()) {
                const SPlace parts = W.addRecord(kResident, 8 * uint32_t(c.Parts.size()));
                // A part entry is 8 bytes with the pointer in its second word, hence the 4 added
                // to the entry's start.
                for (size_t k = 0; k < c.Parts.size(); ++k) pointTo(parts + 8 * uint32_t(k) + 4, c.Parts[k]);
                W.setPointer(e + 12, parts);
            }
        }
        W.setPointer(r + 4, categories);
    }
    W.setU32(r + 8, modular.FurtherSlots);
    return r;
}

// Writes a small record that refers to a modular record by pointer, so many instances can use one
// set of categories. A node can hold the returned place in its instance list.
SPlace CColladaFileBuilder::modularInstance(SPlace modular, const std::string& reference, int32_t layer) {
    const SPlace r = W.addRecord(kResident, 20);
    setText(r + 4, reference);
    pointTo(r + 8, modular);
    W.setI32(r + 16, layer);
    return r;
}

uint32_t CColladaFileBuilder::addGeometry(const SGeometryDesc& geometry) {
    Geometries.push_back(geometry);
    return uint32_t(Geometries.size() - 1);
}

uint32_t CColladaFileBuilder::addController(const SControllerDesc& controller) {
    Controllers.push_back(controller);
    return uint32_t(Controllers.size() - 1);
}

// Registers a table whose records the caller has written already. A second call for the same field
// replaces the first, and rootField must leave room in the root for a count and a pointer, so it
// can be 172 at most.
void CColladaFileBuilder::setTable(uint32_t rootField, uint32_t count, SPlace first) {
    RawTables[rootField] = {count, first};
}

// Writes a count and a pointer at the given place and then the 24-byte entries. Effects and
// materials share the name at 0 and the value pointer at 20 but differ between them, which is why
// the flag must match the owner of the list.
void CColladaFileBuilder::writeParameters(SPlace at, const std::vector<SParameterDesc>& parameters, bool material) {
    W.setU32(at, uint32_t(parameters.size()));
    if (parameters.empty()) return;
    const SPlace table = W.addRecord(kResident, 24 * uint32_t(parameters.size()));
    W.setPointer(at + 4, table);
    for (size_t i = 0; i < parameters.size(); ++i) {
        const SParameterDesc& p = parameters[i];
        const SPlace e = table + 24 * uint32_t(i);
        setText(e, p.Name);
        if (material) {
            setText(e + 4, p.Key);
            W.setU32(e + 8, p.ValueType);
            // A material entry stores only the first dimension, or 0 if there is none, and has no
            // field for their number. Dimensions 4 and 2 give a pointer to 4 here, but the number
            // 2 and a pointer to both in an effect.
            const uint32_t count = p.Dimensions.empty() ? 0 : p.Dimensions[0];
            pointTo(e + 16, array(&count, 4));
        } else {
            W.setU32(e + 4, p.ValueType);
            W.setU32(e + 8, p.ParameterType);
            W.setU32(e + 12, uint32_t(p.Dimensions.size()));
            if (!p.Dimensions.empty()) pointTo(e + 16, array(p.Dimensions.data(), 4 * uint32_t(p.Dimensions.size())));
        }
        // For value types 12 to 16 the value is an image index reached through two pointers: the
        // entry points to a word, which points to the index. Value is ignored for these types.
        if (p.ValueType >= 12 && p.ValueType <= 16) {
            const SPlace sampler = array(&p.ImageIndex, 4);
            const SPlace word = W.addRecord(kResident, 4);
            W.setPointer(word, sampler);
            W.setPointer(e + 20, word);
        } else if (!p.Value.empty()) {
            // Other types store their raw bytes; an empty value leaves the pointer unset.
            W.setPointer(e + 20, array(p.Value.data(), uint32_t(p.Value.size())));
        }
    }
}

// Fills a 260-byte effect record: 52 bytes of its own fields and then four technique sets of 52
// bytes each. All four sets are written, even when they are empty.
void CColladaFileBuilder::writeEffect(SPlace at, const SEffectDesc& effect) {
    setText(at, effect.Id);
    setText(at + 4, effect.Name);
    writeParameters(at + 16, effect.Parameters, false);
    for (uint32_t s = 0; s < 4; ++s) {
        const STechniqueSetDesc& set = effect.Sets[s];
        // The sets lie inside the effect record itself: the last starts at 52 + 52 * 3 = 208 and
        // ends at 260.
        const SPlace setAt = at + 52 + 52 * s;
        W.setU32(setAt + 4, uint32_t(set.Techniques.size()));
        if (!set.Techniques.empty()) {
            const SPlace techniques = W.addRecord(kResident, 12 * uint32_t(set.Techniques.size()));
            W.setPointer(setAt + 8, techniques);
            for (size_t t = 0; t < set.Techniques.size(); ++t) {
                const STechniqueDesc& technique = set.Techniques[t];
                const SPlace tr = techniques + 12 * uint32_t(t);
                setText(tr, technique.Name);
                W.setU32(tr + 4, uint32_t(technique.Passes.size()));
                // Skips only this technique's passes; the zero count is already stored and its
                // slot in the table stays.
                if (technique.Passes.empty()) continue;
                // A pass is 28 bytes of text fields, the 80-byte render state at 28, and the
                // binding count and pointer at 108 and 112: 116 bytes.
                const SPlace passes = W.addRecord(kResident, 116 * uint32_t(technique.Passes.size()));
                W.setPointer(tr + 8, passes);
                for (size_t k = 0; k < technique.Passes.size(); ++k) {
                    const SPassDesc& pass = technique.Passes[k];
                    const SPlace pr = passes + 116 * uint32_t(k);
                    setText(pr, pass.VertexShader);
                    setText(pr + 12, pass.VertexDefines);
                    setText(pr + 16, pass.FragmentShader);
                    setText(pr + 24, pass.FragmentDefines);
                    W.setBytes(pr + 28, pass.RenderState.data(), 80);
                    W.setU32(pr + 108, uint32_t(pass.Bindings.size()));
                    if (pass.Bindings.empty()) continue;
                    const SPlace bindings = W.addRecord(kResident, 16 * uint32_t(pass.Bindings.size()));
                    W.setPointer(pr + 112, bindings);
                    for (size_t b = 0; b < pass.Bindings.size(); ++b) {
                        const SBindingDesc& binding = pass.Bindings[b];
                        const SPlace br = bindings + 16 * uint32_t(b);
                        setText(br + 4, binding.Name);
                        W.setU8(br + 8, binding.Source);
                        W.setU8(br + 9, binding.Group);
                        // The word at 12 has two meanings: a pointer to a name when Source is 1,
                        // otherwise a parameter index. Source at 8 must therefore be written along
                        // with it.
                        if (binding.Source == 1) setText(br + 12, binding.GlobalName);
                        else W.setU32(br + 12, binding.ParameterIndex);
                    }
                }
            }
        }
        writeParameters(setAt + 12, set.Parameters, false);
        const STechniqueTableDesc& table = set.Table;
        const SPlace tableAt = setAt + 28;
        W.setU32(tableAt, uint32_t(table.Variants.size()));
        W.setU32(tableAt + 8, uint32_t(table.Slots.size()));
        W.setU32(tableAt + 16, table.InUse);
        // Counts and pointers alternate, variants at 0 and 4 and slots at 8 and 12, so list l has
        // its pointer at 4 + 8 * l.
        const std::vector<std::string>* lists[2] = {&table.Variants, &table.Slots};
        for (uint32_t l = 0; l < 2; ++l) {
            if (lists[l]->empty()) continue;
            const SPlace names = W.addRecord(kResident, 4 * uint32_t(lists[l]->size()));
            W.setPointer(tableAt + 4 + 8 * l, names);
            for (size_t i = 0; i < lists[l]->size(); ++i) setText(names + 4 * uint32_t(i), (*lists[l])[i]);
        }
        if (!table.Rows.empty())
            W.setPointer(tableAt + 20, W.addBytes(kResident, table.Rows.data(), uint32_t(table.Rows.size()), 1));
    }
}

// Writes a count and pointer at countAt, for a scene's top nodes as well as for a node's children.
// All siblings are reserved in one block before any of them is filled, because filling one adds
// further records and the siblings must stay 80 bytes apart.
void CColladaFileBuilder::writeNodes(SPlace countAt, const std::vector<SNodeDesc>& nodes) {
    W.setU32(countAt, uint32_t(nodes.size()));
    if (nodes.empty()) return;
    const SPlace records = W.addRecord(kResident, 80 * uint32_t(nodes.size()));
    W.setPointer(countAt + 4, records);
    for (size_t i = 0; i < nodes.size(); ++i) writeNode(records + 80 * uint32_t(i), nodes[i]);
}

// Fills one record that writeNodes has already reserved. It calls writeNodes for the children, so
// the recursion goes as deep as the node tree.
void CColladaFileBuilder::writeNode(SPlace n, const SNodeDesc& node) {
    {
        setText(n, node.Id);
        setText(n + 4, node.Name);
        setText(n + 8, node.ScopeId);
        for (uint32_t k = 0; k < 3; ++k) W.setF32(n + 12 + 4 * k, node.Position[k]);
        for (uint32_t k = 0; k < 4; ++k) W.setF32(n + 24 + 4 * k, node.Rotation[k]);
        for (uint32_t k = 0; k < 3; ++k) W.setF32(n + 40 + 4 * k, node.Scale[k]);
        W.setU32(n + 52, node.Visible);
        W.setU32(n + 64, uint32_t(node.Instances.size()));
        if (!node.Instances.empty()) {
            const SPlace instances = W.addRecord(kResident, 8 * uint32_t(node.Instances.size()));
            W.setPointer(n + 68, instances);
            for (size_t k = 0; k < node.Instances.size(); ++k) {
                W.setU32(instances + 8 * uint32_t(k), node.Instances[k].Type);
                // Only links to the instance's record, which must have been written before finish.
                pointTo(instances + 8 * uint32_t(k) + 4, node.Instances[k].Record);
            }
        }
        pointTo(n + 72, node.Extra);
        pointTo(n + 76, node.Facing);
        // The children's count and pointer take 56 to 63, just before the instance count at 64.
        writeNodes(n + 56, node.Children);
    }
}

// Writes the queued descriptions in a fixed order and links them to the root. A second call would
// write all the tables again.
void CColladaFileBuilder::finish() {
    setText(Root + kVersion, Version);
    W.setU32(Root + kUpAxis, UpAxis);
    W.setU32(Root + kSharedKeyTimes, SharedKeyTimes);
    setText(Root + kDefaultRange, DefaultRange.Name);
    W.setI32(Root + kDefaultRange + 4, DefaultRange.Start);
    W.setI32(Root + kDefaultRange + 8, DefaultRange.End);
    W.setI32(Root + kGeometriesOnDemand, GeometriesOnDemand);
    W.setI32(Root + kControllersOnDemand, ControllersOnDemand);

    // A table: its count, and its records end to end.
    auto table = [this](uint32_t field, size_t count, uint32_t stride) {
        W.setU32(Root + field, uint32_t(count));
        // The count of zero is stored but no pointer is set. The empty place returned is never
        // used, as the loops over the records do not run.
        if (count == 0) return SPlace{};
        // Three clips, for example, store 3 at 52, a pointer at 56 and reserve 3 * 12 = 36 bytes.
        const SPlace first = W.addRecord(kResident, stride * uint32_t(count));
        W.setPointer(Root + field + 4, first);
        return first;
    };

    const SPlace animations = table(kAnimations, Animations.size(), 32);
    for (size_t i = 0; i < Animations.size(); ++i) {
        const SAnimationDesc& a = Animations[i];
        const SPlace r = animations + 32 * uint32_t(i);
        setText(r, a.Name);
        W.setU32(r + 12, uint32_t(a.Channels.size()));
        if (!a.Samplers.empty()) {
            // The samplers are joined first so that they lie end to end, 32 bytes each. The record
            // holds the number of channels but none for samplers.
            std::vector<uint8_t> samplers;
            for (const auto& s : a.Samplers) samplers.insert(samplers.end(), s.begin(), s.end());
            W.setPointer(r + 8, array(samplers.data(), uint32_t(samplers.size())));
        }
        if (!a.Channels.empty()) {
            const SPlace channels = W.addRecord(kResident, 16 * uint32_t(a.Channels.size()));
            W.setPointer(r + 16, channels);
            for (size_t c = 0; c < a.Channels.size(); ++c) {
                const SChannelDesc& ch = a.Channels[c];
                const SPlace cr = channels + 16 * uint32_t(c);
                setText(cr + 4, ch.TargetName);
                W.setI32(cr + 8, ch.Type);
                // The word at 12 holds either a pointer to the name or the number; a name, when
                // there is one, takes precedence.
                if (!ch.SubTargetName.empty()) setText(cr + 12, ch.SubTargetName);
                else W.setU32(cr + 12, ch.SubTarget);
            }
        }
        pointTo(r + 24, a.TargetInfo);
        pointTo(r + 28, a.Quantization);
    }
    if (HasEvents) {
        const SPlace e = W.addRecord(kResident, 24);
        W.setPointer(Root + kEvents, e);
        W.setI32(e, Events.KeyTimeFormat);
        // Key times are raw bytes in the layout named by KeyTimeFormat, so their number is given
        // by the caller and not derived from the byte size.
        W.setU32(e + 8, Events.KeyTimeCount);
        if (!Events.KeyTimes.empty())
            W.setPointer(e + 12, W.addBytes(kResident, Events.KeyTimes.data(), uint32_t(Events.KeyTimes.size()), 1));
        W.setU32(e + 16, uint32_t(Events.Keys.size()));
        if (!Events.Keys.empty()) {
            const SPlace keys = W.addRecord(kResident, 8 * uint32_t(Events.Keys.size()));
            W.setPointer(e + 20, keys);
            for (size_t k = 0; k < Events.Keys.size(); ++k) {
                const std::vector<std::string>& names = Events.Keys[k];
                W.setU32(keys + 8 * uint32_t(k), uint32_t(names.size()));
                // A key without names keeps its slot with a count of zero, so that the later keys
                // stay at their index.
                if (names.empty()) continue;
                const SPlace list = W.addRecord(kResident, 4 * uint32_t(names.size()));
                W.setPointer(keys + 8 * uint32_t(k) + 4, list);
                for (size_t n = 0; n < names.size(); ++n) setText(list + 4 * uint32_t(n), names[n]);
            }
        }
    }
    // The root has room for one pointer only, so count and record pointer go into a pair of their
    // own. Without streams the root's field is left unset.
    if (!OnDemand.empty()) {
        const SPlace pair = W.addRecord(kResident, 8);
        W.setPointer(Root + kOnDemand, pair);
        W.setU32(pair, uint32_t(OnDemand.size()));
        const SPlace records = W.addRecord(kResident, 28 * uint32_t(OnDemand.size()));
        W.setPointer(pair + 4, records);
        for (size_t i = 0; i < OnDemand.size(); ++i)
            W.setOnDemand(records + 28 * uint32_t(i), OnDemand[i].Stream, OnDemand[i].First, OnDemand[i].Last);
    }
    const SPlace clips = table(kClips, Clips.size(), 12);
    for (size_t i = 0; i < Clips.size(); ++i) {
        setText(clips + 12 * uint32_t(i), Clips[i].Name);
        W.setI32(clips + 12 * uint32_t(i) + 4, Clips[i].Start);
        W.setI32(clips + 12 * uint32_t(i) + 8, Clips[i].End);
    }
    const SPlace images = table(kImages, Images.size(), 16);
    for (size_t i = 0; i < Images.size(); ++i) {
        setText(images + 16 * uint32_t(i), Images[i].first);
        setText(images + 16 * uint32_t(i) + 8, Images[i].second);
    }
    const SPlace effects = table(kEffects, Effects.size(), 260);
    for (size_t i = 0; i < Effects.size(); ++i) writeEffect(effects + 260 * uint32_t(i), Effects[i]);
    const SPlace materials = table(kMaterials, Materials.size(), 36);
    for (size_t i = 0; i < Materials.size(); ++i) {
        const SMaterialDesc& m = Materials[i];
        const SPlace r = materials + 36 * uint32_t(i);
        setText(r, m.Name);
        setText(r + 8, m.ExternalFile);
        setText(r + 12, m.EffectReference);
        // The parameter count and pointer fill 16 to 23, right before the effect index at 24. The
        // flag selects the material layout of the entries.
        writeParameters(r + 16, m.Parameters, true);
        W.setI32(r + 24, m.EffectIndex);
    }
    const SPlace geometries = table(kGeometries, Geometries.size(), 16);
    for (size_t i = 0; i < Geometries.size(); ++i) {
        const SPlace r = geometries + 16 * uint32_t(i);
        setText(r, Geometries[i].Name);
        W.setU32(r + 8, Geometries[i].NotInstantiable);
        // Data is only linked here; the mesh or on-demand record behind it has to be in the file
        // already.
        pointTo(r + 12, Geometries[i].Data);
    }
    const SPlace controllers = table(kControllers, Controllers.size(), 12);
    for (size_t i = 0; i < Controllers.size(); ++i) {
        const SPlace r = controllers + 12 * uint32_t(i);
        W.setI32(r, Controllers[i].Kind);
        setText(r + 4, Controllers[i].Name);
        pointTo(r + 8, Controllers[i].Data);
    }
    const SPlace scenes = table(kVisualScenes, Scenes.size(), 16);
    for (size_t i = 0; i < Scenes.size(); ++i) {
        const SPlace r = scenes + 16 * uint32_t(i);
        setText(r, Scenes[i].Id);
        setText(r + 4, Scenes[i].Name);
        // The top nodes' count and pointer fill the second half of the 16-byte scene record.
        writeNodes(r + 8, Scenes[i].Nodes);
    }
    const SPlace instances = table(kSceneInstances, SceneInstances.size(), 8);
    for (size_t i = 0; i < SceneInstances.size(); ++i) {
        const SPlace r = instances + 8 * uint32_t(i);
        W.setI32(r, SceneInstances[i].first);
        // The table entry holds the kind and a pointer; the url sits in the second word of this
        // separate record.
        const SPlace record = W.addRecord(kResident, 8);
        setText(record + 4, SceneInstances[i].second);
        W.setPointer(r + 4, record);
    }
    // Comes after the queued tables, so a raw table for a field such as kGeometries replaces the
    // count that was stored for it above.
    for (const auto& [field, entry] : RawTables) {
        W.setU32(Root + field, entry.first);
        pointTo(Root + field + 4, entry.second);
    }
    W.setRoot(Root);
}

} // namespace scenefile
