// The scene factory's emitter setups: orientation settings from the emitter shapes of particle
// system and extended particle system records, and the mesh an extended record emits from.
#include "ColladaTestKit.h"

#include "quarra/particlesystem/CParticleSystem.h"

#include <cstring>

using namespace coltest;

namespace {

// Bytes of a record, written in place.
struct Bytes {
    // Starts out zeroed, so a field that a case leaves unwritten reads as 0 in the code under
    // test.
    std::vector<uint8_t> Data;
    explicit Bytes(size_t size) : Data(size, 0) {}
    template <class T>
    void put(size_t at, T value) {
        // Copying the bytes lets a value go to any offset, aligned or not. Nothing checks the
        // range: at plus the value's size must stay within the size given to the constructor.
        std::memcpy(Data.data() + at, &value, sizeof value);
    }
    void put3(size_t at, const vector3d& v) {
        put(at, v.X);
        put(at + 4, v.Y);
        put(at + 8, v.Z);
    }
    // The view borrows the vector's memory, so the Bytes object has to outlive every use of it.
    SResView view() const { return SResView{Data.data(), uint32_t(Data.size())}; }
};

// Builds an expected value in one expression for the case tables. FlagC and FlagD default to
// false, since the plain emitter shapes are expected to leave both clear.
SParticleOrientation orientation(bool firstAxis, vector3d first, bool secondAxis, vector3d second, bool a, bool b,
                                 bool c = false, bool d = false) {
    SParticleOrientation o;
    o.FirstAxis = firstAxis;
    o.FirstHalfAxis = first;
    o.SecondAxis = secondAxis;
    o.SecondHalfAxis = second;
    o.FlagA = a;
    o.FlagB = b;
    o.FlagC = c;
    o.FlagD = d;
    return o;
}

// Compares both half axes even when their axis flag is false, so an axis that is not in use must
// still hold exactly what the case lists, which is zero in these tables.
void expectOrientation(const SParticleOrientation& got, const SParticleOrientation& want) {
    EXPECT_EQ(got.FirstAxis, want.FirstAxis);
    EXPECT_EQ(got.SecondAxis, want.SecondAxis);
    EXPECT_EQ(got.FlagA, want.FlagA);
    EXPECT_EQ(got.FlagB, want.FlagB);
    EXPECT_EQ(got.FlagC, want.FlagC);
    EXPECT_EQ(got.FlagD, want.FlagD);
    for (int i = 0; i < 3; ++i) {
        // Indexing from the address of X relies on X, Y and Z being consecutive floats.
        EXPECT_NEAR((&got.FirstHalfAxis.X)[i], (&want.FirstHalfAxis.X)[i], 1e-6f) << "first " << i;
        EXPECT_NEAR((&got.SecondHalfAxis.X)[i], (&want.SecondHalfAxis.X)[i], 1e-6f) << "second " << i;
    }
}

} // namespace

// Bit 0x1 of the flags lets the mode choose FlagA (3) or FlagB (2); bits 0x4 and 0x10 take the
// first and second axis instead. An axis is scaled to length 0.5: (0, -2, 0) becomes (0, -0.5, 0),
// while a zero axis stays zero with its flag still set. The case of flags 0 with mode 3 shows that
// the mode counts for nothing without its bit.
TEST(ColladaEmitters, ShapeModesSetTheOrientation) {
    const vector3d none(0, 0, 0), first(0.3f, 0, 0.4f), second(0, -2, 0);
    const vector3d halfFirst(0.3f, 0, 0.4f), halfSecond(0, -0.5f, 0);
    struct Case {
        int32_t Kind;
        uint32_t Flags;
        int32_t Mode;
        vector3d First, Second;
        bool Generated;
        SParticleOrientation Want;
    } cases[] = {
        {3, 1, 3, first, second, true, orientation(false, none, true, none, true, false)},
        {4, 1, 2, first, second, true, orientation(false, none, true, none, false, true)},
        {3, 0x4, 1, first, second, true, orientation(true, halfFirst, false, none, false, false)},
        {3, 0x10, 1, first, second, true, orientation(false, none, true, halfSecond, false, false)},
        {3, 0x14, 1, none, second, true, orientation(true, none, true, halfSecond, false, false)},
        {3, 0x2, 1, first, second, true, orientation(false, none, false, none, false, false)},
        {3, 0, 3, first, second, true, orientation(false, none, false, none, false, false)},
        {3, 1, 7, first, second, true, orientation(false, none, false, none, false, false)},
        {2, 1, 3, first, second, false, orientation(false, none, false, none, false, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " flags " << c.Flags << " mode " << c.Mode);
        // Three 4-byte fields and two vectors of 12 bytes make 36, the smallest size that holds a
        // whole shape.
        Bytes shape(36);
        shape.put(0, c.Kind);
        shape.put(4, c.Flags);
        shape.put(8, c.Mode);
        shape.put3(12, c.First);
        shape.put3(24, c.Second);
        // A new system for each case, so no setting carries over from the case before.
        CParticleSystem system;
        EXPECT_EQ(CColladaFactory::applyEmitterShape(shape.view(), system.getOrientation()), c.Generated);
        expectOrientation(system.getOrientation(), c.Want);
    }
    SParticleOrientation untouched;
    EXPECT_FALSE(CColladaFactory::applyEmitterShape(SResView{}, untouched)) << "no shape";
    // One byte short of the 36, so the last component of the second vector would run past the end.
    Bytes shortShape(35);
    shortShape.put(0, 3);
    EXPECT_FALSE(CColladaFactory::applyEmitterShape(shortShape.view(), untouched)) << "a shape past its record";
}

// Shape byte +0 switches the shape on and byte +1 is its mode: 1 gives FlagA, 0 gives FlagB, 2
// reads bytes +2 to +4 as FlagC, first axis and second axis. FlagD comes from bit 0x2 of the
// record's flags, so it is set even when the record emits from a mesh and the shape is skipped.
TEST(ColladaEmitters, ExtendedShapesAndFlagD) {
    const vector3d none(0, 0, 0);
    struct Case {
        uint8_t Flags40;
        bool FromMesh;
        uint8_t Shape[5]; // bytes +0 to +4 of the shape
        SParticleOrientation Want;
    } cases[] = {
        {0, false, {1, 1, 0, 0, 0}, orientation(false, none, true, none, true, false)},
        {2, false, {1, 0, 0, 0, 0}, orientation(false, none, true, none, false, true, false, true)},
        {0, false, {1, 2, 1, 1, 0}, orientation(true, {0, 0.5f, 0}, false, none, false, false, true)},
        {2, false, {1, 2, 0, 0, 1}, orientation(false, none, true, {0.3f, 0.4f, 0}, false, false, false, true)},
        {0, false, {1, 2, 0, 1, 1}, orientation(true, {0, 0.5f, 0}, true, {0.3f, 0.4f, 0}, false, false)},
        {0, false, {0, 1, 1, 1, 1}, orientation(false, none, false, none, false, false)},
        {0, false, {1, 9, 1, 1, 1}, orientation(false, none, false, none, false, false)},
        {3, true, {1, 1, 1, 1, 1}, orientation(false, none, false, none, false, false, false, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.Flags40) << " mode " << int(c.Shape[1]));
        Bytes record(312);
        record.put(40, c.Flags40);
        for (int i = 0; i < 5; ++i) record.put(44 + i, c.Shape[i]);
        // The vectors lie at +8 and +20 of the shape, which itself starts at +44. They scale to
        // half length as well: (3, 4, 0) has length 5 and becomes (0.3, 0.4, 0).
        record.put3(44 + 8, vector3d(0, 7, 0));
        record.put3(44 + 20, vector3d(3, 4, 0));
        SParticleOrientation o;
        CColladaFactory::applyExtendedEmitterShape(record.view(), c.FromMesh, o);
        expectOrientation(o, c.Want);
    }
}

TEST(ColladaEmitters, AnExtendedRecordEmitsOnlyFromAResolvedNode) {
    CacheFixture cache;
    kztest::ScopedLogger log;
    const std::string path = cache.save("emitters.bdae", writeFile([](CSceneFileWriter& w, CColladaFileBuilder& b) {
        const SPlace records = namedTable(w, b, ECRF_EXTENDED_PARTICLE_SYSTEMS, 312, {"plain", "mesh", "mixed"});
        const SPlace reference = w.addRecord(kResident, 4);
        setText(w, b, reference, "#emitter");
        // Records follow each other at 312 bytes, so this is the flags byte of "mesh"; "plain"
        // keeps flags 0.
        w.setU8(records + 312 + 40, 1);
        w.setPointer(records + 312 + 44, reference);
        // Same reference as "mesh", but with bit 0x2 added. The node exists, so the refusal
        // expected below comes from the flags alone.
        w.setU8(records + 624 + 40, 3);
        w.setPointer(records + 624 + 44, reference);
        b.addGeometry(SGeometryDesc{"geo", 0, {}});
        SNodeDesc emitter;
        emitter.Id = "emitter";
        emitter.Instances.push_back(SInstanceDesc{3, meshInstance(w, b, "#geo", {}, 0)});
        b.addVisualScene("v", "v", {emitter});
    }));
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    EXPECT_EQ(CColladaFactory::extendedEmitterInstance(db, db.getExtendedParticleSystemRecord(0)), nullptr);
    // Has to be checked before the record "mixed" is asked for, because that call logs this very
    // text.
    EXPECT_FALSE(log->contains("no resolved emitter node")) << "no mesh emission asked for";
    const SColladaInstance* instance = CColladaFactory::extendedEmitterInstance(db, db.getExtendedParticleSystemRecord(1));
    ASSERT_TRUE(instance);
    // Compares addresses: the answer is the database's own instance and not a copy.
    EXPECT_EQ(instance, &db.findNode("emitter")->Instances[0]);
    EXPECT_EQ(CColladaFactory::extendedEmitterInstance(db, db.getExtendedParticleSystemRecord(2)), nullptr);
    EXPECT_TRUE(log->contains("database " + path + ": extended particle system mixed: no resolved emitter node (flags 0x03)",
                              ELL_ERROR));
}
