/*
 * Reads and writes vehicle spawn records through one list of fields, so that both directions keep
 * the same order. VisitItems and VisitTrailer pass each field to a visitor: Reader fills it from
 * the input, Writer sends it to the DataStream. A record is the common part, then the items; the
 * trailer goes through a separate call afterwards, and the caller has to supply the kind for it.
 */
#include "Game/Vehicles/VehicleSpawnRecord.h"

#include "Game/World/RecordInput.h"
#include "IO/DataStream/DataStream.h"
#include "kzf/console/Console.h"

#include <type_traits>

namespace {

// The 52 items in stream order, once for the reader and the writer alike. R is the record,
// const for writing.
template <class R, class V>
void VisitItems(R& r, V& v) {
    // The values carry no tags, so the order and type of these calls are the format. Moving one
    // line, or turning an Int into a Bool, makes the reader misread existing records from that
    // point on.
    v.Bool(r.interiorAtLod1);
    v.Int(r.animationSetIndex);
    v.Int(r.brakingBase);
    v.Float(r.brakingFactor);
    v.Bool(r.burnoutAllowed);
    v.Bool(r.spawnByte2);
    v.Bool(r.fullWheelPhysics);
    v.Int(r.spawnInt8a);
    v.Int(r.spawnInt8b);
    v.Int(r.dragForce);
    v.Int(r.ramDamageFactor);
    v.Int(r.spawnInt8e);
    v.Float(r.crushHeight);
    v.Int(r.spawnRadioStation);
    v.Float(r.skidDecaySpeed);
    v.Bool(r.spawnFlag12);
    // The one item of varying length among these: the list {7, 9} is written as 2, 7, 9.
    v.List(r.spawnInts);
    v.Int(r.turretLimitB);
    v.Int(r.enginePower);
    v.Float(r.tuning16);
    v.Int(r.spawnValue17);
    v.Float(r.tuning18);
    v.Int(r.explosionKind);
    v.Int(r.floatDepth);
    v.Float(r.frontRearRatio);
    v.Float(r.frontRearRatioBraking);
    v.Float(r.brakeRatioReturnTime);
    v.Int(r.gearbox);
    v.String(r.impactSoundBig);
    v.Bool(r.cacheMorphTarget);
    v.Int(r.riderHeight);
    v.Int(r.spawnKind);
    v.Bool(r.crushable);
    v.Bool(r.canCrush);
    v.Int(r.turretValue29);
    v.Int(r.turretValue30);
    v.Bool(r.spawnByte31);
    v.Int(r.mass);
    v.Int(r.turretLimitA);
    v.Int(r.health);
    v.Int(r.topSpeedKmh);
    v.String(r.impactSoundMedium);
    v.Int(r.turretValue37);
    v.Int(r.weaponId);
    v.Int(r.engineSoundEntry);
    v.Bool(r.unused40);
    v.Bool(r.fixedDriverPose);
    v.Bool(r.driverLean);
    v.Int(r.brakePower);
    v.Int(r.layout);
    v.Int(r.spawnValue43);
    v.String(r.impactSoundSmall);
    v.Int(r.engineSoundProfile);
    v.Float(r.spawnTuning46);
    v.Float(r.springDamping);
    v.Float(r.springLengthOver);
    v.Float(r.springLengthUnder);
    v.Float(r.springStiffness);
    v.Float(r.steerSpeedFalloff);
    v.Float(r.steerScale);
    v.Float(r.tireGrip);
    v.Float(r.tireGripBrakingFactor);
    v.Float(r.crashFactor);
    v.Int(r.spawnInt48);
    v.Int(r.maxSteerAngle);
    v.Float(r.weightTransfer);
    v.Int(r.skidWidth);
    v.Float(r.liftScale);
}

// The trailer of the kind in stream order; false for kinds that are not vehicles.
template <class R, class V>
bool VisitTrailer(int32_t kind, R& r, V& v) {
    // The kind must be the one the trailer was written with. A helicopter's two strings read as a
    // jetpack's would fill unusedLabel and impactSound, then take an int that belongs to whatever
    // follows.
    switch (kind) {
    case vehicle_kind::kCar:
        // A car is a known kind with no trailer, so it succeeds without touching the stream.
        return true;
    case vehicle_kind::kMoto:
        v.Int(r.moto.unused);
        v.Int(r.moto.reverseSpeedCap);
        return true;
    case vehicle_kind::kBoat:
        v.Int(r.boat.unused0);
        v.Bool(r.boat.alwaysAfloat);
        v.Int(r.boat.recordValue);
        v.Int(r.boat.unused3);
        return true;
    case vehicle_kind::kJetpack:
        v.String(r.jetpack.unusedLabel);
        v.String(r.jetpack.impactSound);
        v.Int(r.jetpack.unused);
        return true;
    case vehicle_kind::kHelicopter:
        v.String(r.helicopter.impactSound);
        v.String(r.helicopter.impactSoundAlt);
        return true;
    case vehicle_kind::kAirplane:
        v.Bool(r.airplane.seaplane);
        v.Int(r.airplane.maxBankDeg);
        v.Int(r.airplane.maxPitchDeg);
        v.String(r.airplane.impactSound);
        v.String(r.airplane.impactSoundAlt);
        v.Int(r.airplane.stallSpeedKmh);
        return true;
    default:
        return false;
    }
}

template <class In>
struct Reader {
    In& in;
    const std::string& name;
    void Int(int32_t& v) { v = in.Int(); }
    void Float(float& v) { v = in.Float(); }
    void Bool(bool& v) { v = in.Bool(); }
    void String(std::string& v) { in.String(v); }
    void List(std::vector<int32_t>& list) {
        const int32_t count = in.Int();
        // Checks the count against the bytes left, at 4 per value, before any memory is taken.
        // With 40 bytes left a count of 10 passes; a count of 1000 would need 4000, so held is 0
        // and the list ends up empty.
        const int32_t held = in.Count(count, 4);
        if (held != count)
            kzf::Println("vehicle record %s: list count %d does not fit the %lld bytes left; read as 0", name.c_str(),
                         int(count), static_cast<long long>(in.Left()));
        list.resize(size_t(held));
        for (int32_t& value : list) value = in.Int();
    }
};

struct Writer {
    DataStream& s;
    void Int(int32_t v) { s.WriteInt(v); }
    void Float(float v) { s.WriteFloat(v); }
    void Bool(bool v) { s.WriteBool(v); }
    void String(const std::string& v) { WriteRecordString(s, v); }
    void List(const std::vector<int32_t>& list) {
        s.WriteInt(int32_t(list.size()));
        for (int32_t value : list) s.WriteInt(value);
    }
};

// Flattened: with every field read inlined the input's cursor stays in a register across the
// record's 68 values instead of going through memory for each one (more than twice as fast in place).
template <class In>
[[gnu::flatten]] void ReadItems(VehicleSpawnRecord& record, In& in) {
    // Has to come first, as Write puts the LevelObjectData part ahead of the items.
    record_input::ReadCommon(record, in);
    Reader<In> reader{in, record.name};
    VisitItems(record, reader);
}

template <class In>
[[gnu::flatten]] bool ReadTrailer(int32_t kind, VehicleSpawnRecord& record, In& in) {
    Reader<In> reader{in, record.name};
    return VisitTrailer(kind, record, reader);
}

} // namespace

bool ReadVehicleSpawnRecord(VehicleSpawnRecord& record, DataStream& stream) {
    return record_input::ReadWith(stream, [&record](auto& in) { ReadItems(record, in); });
}

bool ReadVehicleTrailer(int32_t kind, VehicleSpawnRecord& record, DataStream& stream) {
    // Set from inside the lambda because ReadWith's own result tells only whether the data came
    // whole. A kind such as 9 reads nothing, which is no stream error, yet must still give false.
    bool known = false;
    const bool whole =
        record_input::ReadWith(stream, [&](auto& in) { known = ReadTrailer(kind, record, in); });
    return known && whole;
}

// This and the four readers below only fix the kind; the layout of each trailer stays in
// VisitTrailer.
bool ReadMotoTrailer(VehicleSpawnRecord& record, DataStream& stream) {
    return ReadVehicleTrailer(vehicle_kind::kMoto, record, stream);
}

bool ReadBoatTrailer(VehicleSpawnRecord& record, DataStream& stream) {
    return ReadVehicleTrailer(vehicle_kind::kBoat, record, stream);
}

bool ReadJetpackTrailer(VehicleSpawnRecord& record, DataStream& stream) {
    return ReadVehicleTrailer(vehicle_kind::kJetpack, record, stream);
}

bool ReadHelicopterTrailer(VehicleSpawnRecord& record, DataStream& stream) {
    return ReadVehicleTrailer(vehicle_kind::kHelicopter, record, stream);
}

bool ReadAirplaneTrailer(VehicleSpawnRecord& record, DataStream& stream) {
    return ReadVehicleTrailer(vehicle_kind::kAirplane, record, stream);
}

void VehicleSpawnRecord::Write(DataStream& stream) const {
    LevelObjectData::Write(stream);
    Writer writer{stream};
    // Here *this is const, so R becomes a const record; that works because Writer takes its
    // arguments by value or const reference.
    VisitItems(*this, writer);
}

void VehicleSpawnRecord::WriteTrailer(int32_t kind, DataStream& stream) const {
    Writer writer{stream};
    // The result is dropped: a kind that is not a vehicle simply writes nothing. The kind itself
    // is not written here either, so call this right after Write, where the reader expects the
    // trailer.
    VisitTrailer(kind, *this, writer);
}
