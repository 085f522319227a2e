#pragma once
// The spawn record of every vehicle: the common record, then the vehicle's own 52 items (68
// values, the int list of item 13 counted as one), then a trailer of the kind's own. The kinds'
// creators read the record and their trailer, build the vehicle from it and drop it.
//
// Format note: the airplane's single-front-wheel byte is not a field of its own; it is item 31
// (spawnByte31, which nothing else reads), and the writers keep it there.
#include "Game/World/LevelObjectData.h"

#include <cstdint>
#include <string>
#include <vector>

class DataStream;

// The object kinds of the vehicles in spawn records and templates.
namespace vehicle_kind {
constexpr int32_t kCar = 4;
constexpr int32_t kMoto = 5;
constexpr int32_t kBoat = 6;
constexpr int32_t kHelicopter = 7;
constexpr int32_t kAirplane = 8;
constexpr int32_t kJetpack = 41;
} // namespace vehicle_kind

// Fields in stream order, each named after the vehicle field it fills (values kept as stored:
// the vehicle converts them as it loads). The comments give the item numbers.
struct VehicleSpawnRecord : LevelObjectData {
    bool interiorAtLod1 = false;  // 1
    int32_t animationSetIndex = 0;
    int32_t brakingBase = 0;
    float brakingFactor = 0.0f;
    bool burnoutAllowed = false;  // 5
    bool spawnByte2 = false;
    bool fullWheelPhysics = false;
    int32_t spawnInt8a = 0;  // 8: five values
    int32_t spawnInt8b = 0;
    int32_t dragForce = 0;
    int32_t ramDamageFactor = 0;
    int32_t spawnInt8e = 0;
    float crushHeight = 0.0f;  // 9
    int32_t spawnRadioStation = 0;
    float skidDecaySpeed = 0.0f;
    bool spawnFlag12 = false;
    std::vector<int32_t> spawnInts;  // 13: a count, then the values
    int32_t turretLimitB = 0;        // 14
    int32_t enginePower = 0;
    float tuning16 = 0.0f;
    int32_t spawnValue17 = 0;
    float tuning18 = 0.0f;
    int32_t explosionKind = 0;  // 19
    int32_t floatDepth = 0;
    float frontRearRatio = 0.0f;  // 21: three values
    float frontRearRatioBraking = 0.0f;
    float brakeRatioReturnTime = 0.0f;
    int32_t gearbox = 0;  // 22
    std::string impactSoundBig;
    bool cacheMorphTarget = false;
    int32_t riderHeight = 0;  // 25
    int32_t spawnKind = 0;
    bool crushable = false;
    bool canCrush = false;
    int32_t turretValue29 = 0;
    int32_t turretValue30 = 0;  // 30
    bool spawnByte31 = false;   // the airplane's single front wheel
    int32_t mass = 0;
    int32_t turretLimitA = 0;
    int32_t health = 0;
    int32_t topSpeedKmh = 0;  // 35
    std::string impactSoundMedium;
    int32_t turretValue37 = 0;
    int32_t weaponId = 0;
    int32_t engineSoundEntry = 0;
    bool unused40 = false;  // 40: three values
    bool fixedDriverPose = false;
    bool driverLean = false;
    int32_t brakePower = 0;  // 41
    int32_t layout = 0;
    int32_t spawnValue43 = 0;
    std::string impactSoundSmall;
    int32_t engineSoundProfile = 0;  // 45
    float spawnTuning46 = 0.0f;      // 46: nine values
    float springDamping = 0.0f;
    float springLengthOver = 0.0f;
    float springLengthUnder = 0.0f;
    float springStiffness = 0.0f;
    float steerSpeedFalloff = 0.0f;
    float steerScale = 0.0f;
    float tireGrip = 0.0f;
    float tireGripBrakingFactor = 0.0f;
    float crashFactor = 0.0f;  // 47
    int32_t spawnInt48 = 0;
    int32_t maxSteerAngle = 0;
    float weightTransfer = 0.0f;  // 50
    int32_t skidWidth = 0;
    float liftScale = 0.0f;

    // The kinds' trailers (the car has none).
    struct MotoTrailer {
        int32_t unused = 0;
        int32_t reverseSpeedCap = 0;
    } moto;
    struct BoatTrailer {
        int32_t unused0 = 0;
        bool alwaysAfloat = false;
        int32_t recordValue = 0;
        int32_t unused3 = 0;
    } boat;
    struct JetpackTrailer {
        std::string unusedLabel;
        std::string impactSound;
        int32_t unused = 0;
    } jetpack;
    struct HelicopterTrailer {
        std::string impactSound;
        std::string impactSoundAlt;  // impact kinds 10 and 13
    } helicopter;
    struct AirplaneTrailer {
        bool seaplane = false;
        int32_t maxBankDeg = 0;
        int32_t maxPitchDeg = 0;
        std::string impactSound;
        std::string impactSoundAlt;  // impact kinds 10 and 13
        int32_t stallSpeedKmh = 0;
    } airplane;

    bool SingleFrontWheel() const { return spawnByte31; }

    // The common record and the 52 items; the kind's trailer is written apart.
    void Write(DataStream& stream) const;
    // The trailer of the kind (nothing for the car and for kinds that are not vehicles).
    void WriteTrailer(int32_t kind, DataStream& stream) const;
};

// Reads the common record and the 52 items. A stream that ends inside the record leaves zeros
// and what the strings held in what did not come; a string of length 0 keeps what it held. The
// list of item 13 is resized to its count before its values are read; a count below 0 or past
// what the bytes left hold gives an empty list and a line naming the record, and the read goes
// on after the count. True when the whole record came and its counts held.
bool ReadVehicleSpawnRecord(VehicleSpawnRecord& record, DataStream& stream);

// The kinds' trailers, read after the vehicle record; true when the whole trailer came.
bool ReadMotoTrailer(VehicleSpawnRecord& record, DataStream& stream);
bool ReadBoatTrailer(VehicleSpawnRecord& record, DataStream& stream);
bool ReadJetpackTrailer(VehicleSpawnRecord& record, DataStream& stream);
bool ReadHelicopterTrailer(VehicleSpawnRecord& record, DataStream& stream);
bool ReadAirplaneTrailer(VehicleSpawnRecord& record, DataStream& stream);
// The trailer of the kind: true with nothing read for the car, false for kinds that are not
// vehicles.
bool ReadVehicleTrailer(int32_t kind, VehicleSpawnRecord& record, DataStream& stream);

