#include "quarra/collada/CTrackHandlerFamilies.h"

#include "quarra/collada/CColladaAnimationTrackMaterial.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/video/CLight.h"
#include "quarra/video/CMaterial.h"

#include <cmath>
#include <cstring>

namespace quarra {

namespace {

template <class Elem>
Elem load(const void* base, size_t i) {
    Elem v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + i * sizeof(Elem), sizeof(Elem));
    return v;
}

template <class Elem>
void store(void* base, size_t i, Elem v) {
    std::memcpy(static_cast<uint8_t*>(base) + i * sizeof(Elem), &v, sizeof(Elem));
}

// A float result into a component: bytes are truncated toward zero and keep their low 8 bits.
template <class Elem>
Elem fromFloat(float v) {
    if constexpr (sizeof(Elem) == 1)
        return Elem(uint32_t(int32_t(v)));
    else
        return v;
}

// Number j of key `key` of the first sampler, decoded into component `c`'s units.
template <ETrackKeyNumbers Numbers>
float decodeNumber(const SAnimationTrackAccessor& accessor, const uint8_t* key, uint32_t j, uint32_t c) {
    switch (Numbers) {
    case ETrackKeyNumbers::Byte: return float(key[j]);
    case ETrackKeyNumbers::Float: return load<float>(key, j);
    case ETrackKeyNumbers::Int8:
        return accessor.Animation->QuantizationOffset.f32(4 * c) +
               accessor.Animation->QuantizationScale.f32(4 * c) * float(int8_t(key[j]));
    case ETrackKeyNumbers::Int16:
        return accessor.Animation->QuantizationOffset.f32(4 * c) +
               accessor.Animation->QuantizationScale.f32(4 * c) * float(load<int16_t>(key, j));
    }
    return 0.0f;
}

} // namespace

// --- vector members ----------------------------------------------------------------------------

#define VECTOR_TEMPLATE template <class Elem, int N, int Single, ETrackKeyNumbers Numbers, ETrackTarget Target>
#define VECTOR_HANDLER CVectorTrackHandler<Elem, N, Single, Numbers, Target>

VECTOR_TEMPLATE
void VECTOR_HANDLER::getDefaultValue(void* out) const { std::memset(out, 0, sizeof(Elem) * N); }

VECTOR_TEMPLATE
void VECTOR_HANDLER::blendValues(const void* values, const float* weights, int count, void* out) const {
    if (count <= 0) {
        getDefaultValue(out);
        return;
    }
    // One value is taken as it is: its weight is not applied.
    if (count == 1) {
        std::memmove(out, values, sizeof(Elem) * N);
        return;
    }
    Elem result[N];
    for (int c = 0; c < N; ++c) {
        float sum = 0.0f;
        for (int i = 0; i < count; ++i) sum += weights[i] * float(load<Elem>(values, size_t(i) * N + c));
        result[c] = fromFloat<Elem>(sum);
    }
    std::memcpy(out, result, sizeof result);
}

VECTOR_TEMPLATE
void VECTOR_HANDLER::blendValuesAdditive(const void* values, const float* weights, int count, void* out) const {
    blendValues(values, weights, count, out);
}

VECTOR_TEMPLATE
void VECTOR_HANDLER::computeDelta(const void* values, int count, void* out) const {
    if (count < 2) return;
    for (int c = 0; c < N; ++c) {
        auto delta = [&](int a, int b) {
            return load<Elem>(values, size_t(a) * N + c) - load<Elem>(values, size_t(b) * N + c);
        };
        const auto d = count == 4 ? delta(0, 1) + delta(2, 3) : delta(0, 1);
        store<Elem>(out, size_t(c), Elem(d));
    }
}

VECTOR_TEMPLATE
void VECTOR_HANDLER::computeMaskedDelta(const void* values, int count, uint32_t mask, void* out) const {
    if (count < 2) return;
    for (int c = 0; c < N; ++c) {
        const uint32_t mode = (mask >> (2 * c)) & 3u;
        auto at = [&](int i) { return load<Elem>(values, size_t(i) * N + c); };
        if (mode == 0) {
            store<Elem>(out, size_t(c), at(count == 2 ? 1 : 3));
        } else if (mode == 1) {
            const auto d = count == 4 ? (at(0) - at(1)) + (at(2) - at(3)) : at(0) - at(1);
            store<Elem>(out, size_t(c), Elem(d));
        }
    }
}

namespace {

// Camera channels are bound to the camera node found under its UID, an ISceneNode*.
ICameraSceneNode* cameraOf(void* target) {
    return static_cast<ICameraSceneNode*>(static_cast<ISceneNode*>(target));
}

template <class Elem, int N, ETrackTarget Target>
void applyVector(const Elem* v, void* target, const CColladaAnimationTrackMaterial* binding) {
    if (!target) return;
    if constexpr (Target == ETrackTarget::MaterialColor) {
        if (!binding) return;
        const color c(v[0], v[1], v[2], N == 3 ? uint8_t(255) : v[N - 1]);
        static_cast<CMaterial*>(target)->setParameterCvtColor(binding->getParameterId(), 0, c);
    } else if constexpr (Target == ETrackTarget::MaterialFloat) {
        if (!binding) return;
        CMaterial* m = static_cast<CMaterial*>(target);
        const uint16_t id = binding->getParameterId();
        if constexpr (N == 4)
            m->setParameterCvtColorf(id, 0, colorf(v[0], v[1], v[2], v[3]));
        else if constexpr (N == 3)
            m->setParameterCvtVector3(id, 0, vector3d(v[0], v[1], v[2]));
        else if constexpr (N == 2)
            m->setParameterCvtVector2(id, 0, vector2d(v[0], v[1]));
        else
            m->setParameterCvtFloat(id, 0, v[0]);
    } else if constexpr (Target == ETrackTarget::ParticleVector) {
        std::memcpy(target, v, sizeof(float) * 3);
    } else if constexpr (Target == ETrackTarget::LightColor) {
        // The light's colour is not animated through its track.
    } else if constexpr (Target == ETrackTarget::LightScalar) {
        static_cast<CLight*>(target)->Intensity = v[0];
    } else if constexpr (Target == ETrackTarget::NodeScale) {
        static_cast<ISceneNode*>(target)->setScale(vector3d(v[0], v[1], v[2]));
    } else if constexpr (Target == ETrackTarget::NodePosition) {
        static_cast<ISceneNode*>(target)->setPosition(vector3d(v[0], v[1], v[2]));
    } else {
        ICameraSceneNode* camera = cameraOf(target);
        if constexpr (Target == ETrackTarget::CameraFov)
            camera->setFOV(v[0]);
        else if constexpr (Target == ETrackTarget::CameraOrthoSize)
            camera->setOrthoHalfHeight(v[0]);
        else if constexpr (Target == ETrackTarget::CameraNear)
            camera->setNearValue(v[0]);
        else
            camera->setFarValue(v[0]);
    }
}

} // namespace

VECTOR_TEMPLATE
void VECTOR_HANDLER::blendValuesAndApply(const void* values, const float* weights, int count, void* target,
                                         const CColladaAnimationTrackMaterial* binding) const {
    Elem v[N];
    blendValues(values, weights, count, v);
    applyVector<Elem, N, Target>(v, target, binding);
}

VECTOR_TEMPLATE
void VECTOR_HANDLER::blendValuesAdditiveAndApply(const void* values, const float* weights, int count, void* target,
                                                 const CColladaAnimationTrackMaterial* binding) const {
    blendValuesAndApply(values, weights, count, target, binding);
}

VECTOR_TEMPLATE
void VECTOR_HANDLER::getKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* out) const {
    const uint8_t* k = getKeyValuePointer(accessor, 0, key);
    Elem v[N];
    if constexpr (Single < 0) {
        for (int c = 0; c < N; ++c) v[c] = fromFloat<Elem>(decodeNumber<Numbers>(accessor, k, uint32_t(c), uint32_t(c)));
    } else {
        std::memcpy(v, accessor.Animation->DefaultValue.Data, sizeof v);
        v[Single] = fromFloat<Elem>(decodeNumber<Numbers>(accessor, k, 0, 0));
    }
    std::memcpy(out, v, sizeof v);
}

VECTOR_TEMPLATE
void VECTOR_HANDLER::getInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB,
                                             float t, void* out) const {
    const uint8_t* a = getKeyValuePointer(accessor, 0, keyA);
    const uint8_t* b = getKeyValuePointer(accessor, 0, keyB);
    Elem v[N];
    if constexpr (Single < 0) {
        for (int c = 0; c < N; ++c) {
            const float x = decodeNumber<Numbers>(accessor, a, uint32_t(c), uint32_t(c));
            const float y = decodeNumber<Numbers>(accessor, b, uint32_t(c), uint32_t(c));
            v[c] = fromFloat<Elem>((1.0f - t) * x + t * y);
        }
    } else {
        std::memcpy(v, accessor.Animation->DefaultValue.Data, sizeof v);
        const float x = decodeNumber<Numbers>(accessor, a, 0, 0);
        const float y = decodeNumber<Numbers>(accessor, b, 0, 0);
        v[Single] = fromFloat<Elem>(x + t * (y - x));
    }
    std::memcpy(out, v, sizeof v);
}

VECTOR_TEMPLATE
void VECTOR_HANDLER::applyInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB,
                                               float t, void* target,
                                               const CColladaAnimationTrackMaterial* binding) const {
    Elem v[N];
    getInterpolatedKeyValue(accessor, keyA, keyB, t, v);
    applyVector<Elem, N, Target>(v, target, binding);
}

VECTOR_TEMPLATE
void VECTOR_HANDLER::applyKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* target,
                                   const CColladaAnimationTrackMaterial* binding) const {
    Elem v[N];
    getKeyValue(accessor, key, v);
    applyVector<Elem, N, Target>(v, target, binding);
}

VECTOR_TEMPLATE
void VECTOR_HANDLER::applyValue(const void* value, void* target, const CColladaAnimationTrackMaterial* binding) const {
    Elem v[N];
    std::memcpy(v, value, sizeof v);
    applyVector<Elem, N, Target>(v, target, binding);
}

VECTOR_TEMPLATE
void VECTOR_HANDLER::readTargetValue(const void* target, void* out) const {
    if (!target) return;
    if constexpr (Target == ETrackTarget::ParticleVector) {
        std::memcpy(out, target, sizeof(float) * 3);
    } else if constexpr (Target == ETrackTarget::LightColor) {
        const colorf& d = static_cast<const CLight*>(target)->DiffuseColor;
        const uint8_t v[3] = {uint8_t(int32_t(d.R * 255.0f)), uint8_t(int32_t(d.G * 255.0f)),
                              uint8_t(int32_t(d.B * 255.0f))};
        std::memcpy(out, v, 3);
    } else if constexpr (Target == ETrackTarget::LightScalar) {
        std::memcpy(out, &static_cast<const CLight*>(target)->Intensity, 4);
    } else if constexpr (Target == ETrackTarget::NodeScale) {
        const vector3d& s = static_cast<const ISceneNode*>(target)->getScale();
        const float v[3] = {s.X, s.Y, s.Z};
        std::memcpy(out, v, sizeof v);
    } else if constexpr (Target == ETrackTarget::NodePosition) {
        const vector3d& p = static_cast<const ISceneNode*>(target)->getPosition();
        const float v[3] = {p.X, p.Y, p.Z};
        std::memcpy(out, v, sizeof v);
    } else if constexpr (Target == ETrackTarget::CameraFov || Target == ETrackTarget::CameraOrthoSize ||
                         Target == ETrackTarget::CameraNear || Target == ETrackTarget::CameraFar) {
        const ICameraSceneNode* camera = cameraOf(const_cast<void*>(target));
        const float v = Target == ETrackTarget::CameraFov         ? camera->getFOV()
                        : Target == ETrackTarget::CameraOrthoSize ? camera->getOrthoHalfHeight()
                        : Target == ETrackTarget::CameraNear      ? camera->getNearValue()
                                                                  : camera->getFarValue();
        std::memcpy(out, &v, sizeof v);
    } else {
        (void)out; // materials cannot be read back
    }
}

#undef VECTOR_HANDLER
#undef VECTOR_TEMPLATE

// --- rotations ---------------------------------------------------------------------------------

namespace {

constexpr float kIdentityRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};

void loadQuaternion(const void* values, int i, float* q) {
    std::memcpy(q, static_cast<const uint8_t*>(values) + 16 * size_t(i), 16);
}

// acos on [0, 1): sqrt(1 - x) times a degree-7 polynomial, about 2e-8 radians off before the
// float rounding. The spherical step asks for it only on dot products in [0, 0.95], and inline
// it costs a fraction of the library call, which blended skeletons make for every bone. The
// polynomials here are summed in pairs of terms (x^2, x^4 apart) rather than one term after
// another: the step's time is the length of its chain of dependent operations.
inline float acosNonNegative(float x) {
    const float x2 = x * x;
    const float x4 = x2 * x2;
    const float p01 = 1.5707963050f - 0.2145988016f * x;
    const float p23 = 0.0889789874f - 0.0501743046f * x;
    const float p45 = 0.0308918810f - 0.0170881256f * x;
    const float p67 = 0.0066700901f - 0.0012624911f * x;
    const float p = (p01 + x2 * p23) + x4 * (p45 + x2 * p67);
    return std::sqrt(1.0f - x) * p;
}

// Sine and cosine on [0, pi/2] by their series up to x^13 and x^14 (the first terms left out
// stay under 1e-9 there, well below the float rounding); other angles go to the library.
inline void sinCosQuarterTurn(float x, float& sine, float& cosine) {
    if (!(x >= 0.0f && x <= 1.5707964f)) {
        sine = std::sin(x);
        cosine = std::cos(x);
        return;
    }
    const float y = x * x;
    const float y2 = y * y;
    const float y4 = y2 * y2;
    // sin x = x (1 + y s(y)), s of degree 5 in y = x^2.
    const float s01 = -1.0f / 6.0f + y * (1.0f / 120.0f);
    const float s23 = -1.0f / 5040.0f + y * (1.0f / 362880.0f);
    const float s45 = -1.0f / 39916800.0f + y * (1.0f / 6227020800.0f);
    const float s = (s01 + y2 * s23) + y4 * s45;
    sine = x + (x * y) * s;
    // cos x = 1 + y c(y), c of degree 6 in y.
    const float c01 = -0.5f + y * (1.0f / 24.0f);
    const float c23 = -1.0f / 720.0f + y * (1.0f / 40320.0f);
    const float c45 = -1.0f / 3628800.0f + y * (1.0f / 479001600.0f);
    const float c6 = -1.0f / 87178291200.0f;
    const float c = (c01 + y2 * c23) + y4 * (c45 + y2 * c6);
    cosine = 1.0f + y * c;
}

// A quaternion held in four scalars: the steps below keep it in registers (as an array the
// compiler moved it through the stack between the steps' parts).
struct Rotation {
    float x, y, z, w;
};
static_assert(sizeof(Rotation) == 16);

// Values may sit at any byte of a resource: copied, not dereferenced as floats, and component
// by component (copied whole, the value became a stack object read back in pieces).
Rotation loadRotation(const void* q) {
    const uint8_t* bytes = static_cast<const uint8_t*>(q);
    Rotation r;
    std::memcpy(&r.x, bytes, 4);
    std::memcpy(&r.y, bytes + 4, 4);
    std::memcpy(&r.z, bytes + 8, 4);
    std::memcpy(&r.w, bytes + 12, 4);
    return r;
}

void storeRotation(const Rotation& r, void* out) { std::memcpy(out, &r, sizeof r); }

// One spherical step of `acc` towards `q` by the fraction s: the shorter way round, and a
// normalised straight step where the two lie too close for the sines. Always inline: passed and
// returned by value, the four scalars would go through the stack in two halves and be read back
// whole, which stalls.
[[gnu::always_inline]] inline Rotation sphericalStep(Rotation acc, const Rotation& q, float s) {
    float d = acc.x * q.x + acc.y * q.y + acc.z * q.z + acc.w * q.w;
    if (d < 0.0f) {
        acc = Rotation{-acc.x, -acc.y, -acc.z, -acc.w};
        d = -d;
    }
    if (1.0f - d >= 0.05f) {
        // sin((1 - s) theta) / sin theta and sin(s theta) / sin theta, from one sine and
        // cosine of s theta: sin theta = sqrt(1 - d^2) (theta lies in 0..pi/2 once d is not
        // negative, and d <= 0.95 here keeps it well away from 0), and
        // sin(theta - s theta) = sin theta cos(s theta) - d sin(s theta). The inverse of
        // sin theta depends on d alone, so it is ready by the time the sines are.
        const float inverseSinTheta = 1.0f / std::sqrt(1.0f - d * d);
        float sinPart, cosPart;
        sinCosQuarterTurn(s * acosNonNegative(d), sinPart, cosPart);
        const float b = sinPart * inverseSinTheta;
        const float a = cosPart - d * b;
        return Rotation{acc.x * a + q.x * b, acc.y * a + q.y * b, acc.z * a + q.z * b, acc.w * a + q.w * b};
    }
    Rotation r{acc.x + s * (q.x - acc.x), acc.y + s * (q.y - acc.y), acc.z + s * (q.z - acc.z),
               acc.w + s * (q.w - acc.w)};
    const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    if (length != 0.0f) {
        // One division: the four would make the whole blend wait on them.
        const float inverse = 1.0f / length;
        r = Rotation{r.x * inverse, r.y * inverse, r.z * inverse, r.w * inverse};
    }
    return r;
}

} // namespace

void blendRotationsSpherical(const float* quaternions, const float* weights, int count, float* out) {
    // No values at all give the identity rather than a read of a value that is not there.
    if (count <= 0) {
        std::memcpy(out, kIdentityRotation, 16);
        return;
    }
    Rotation acc = loadRotation(quaternions);
    float total = weights[0];
    // Two poses (the common blend) in one step, as the loop below would make it, without
    // carrying the value from one turn to the next through memory.
    if (count == 2) {
        total += weights[1];
        storeRotation(sphericalStep(acc, loadRotation(quaternions + 4), weights[1] / total), out);
        return;
    }
    for (int i = 1; i < count; ++i) {
        total += weights[i];
        acc = sphericalStep(acc, loadRotation(quaternions + 4 * size_t(i)), weights[i] / total);
    }
    storeRotation(acc, out);
}

namespace {

// The spherical blend of two keys at fraction t, as blendRotationsSpherical with the weights
// (1 - t, t) but with t as its step (their sum is 1): key interpolation runs once per rotation
// track and animator every frame.
void interpolateRotations(const float* a, const float* b, float t, float* out) {
    storeRotation(sphericalStep(loadRotation(a), loadRotation(b), t), out);
}

} // namespace

void blendRotationsAdditive(const float* quaternions, const float* weights, int count, float* out) {
    float acc[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < count; ++i) {
        float q[4];
        loadQuaternion(quaternions, i, q);
        float r[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (weights[i] == 1.0f) {
            std::memcpy(r, q, 16);
        } else {
            const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
            if (!(length <= 0.000001f || q[3] > 1.0f || q[3] < -1.0f)) {
                const float theta = 2.0f * std::acos(q[3]);
                const float h = weights[i] * theta / 2.0f;
                const float sh = std::sin(h);
                r[0] = q[0] / length * sh;
                r[1] = q[1] / length * sh;
                r[2] = q[2] / length * sh;
                r[3] = std::cos(h);
            }
        }
        const float ax = acc[0], ay = acc[1], az = acc[2], aw = acc[3];
        acc[0] = aw * r[0] + ax * r[3] + ay * r[2] - az * r[1];
        acc[1] = aw * r[1] + ay * r[3] + az * r[0] - ax * r[2];
        acc[2] = aw * r[2] + az * r[3] + ax * r[1] - ay * r[0];
        acc[3] = aw * r[3] - ax * r[0] - ay * r[1] - az * r[2];
    }
    std::memcpy(out, acc, 16);
}

namespace {

// The rotation by `theta` radians about the stored axis, used as stored.
void rotationAboutAxis(const SAnimationTrackAccessor& accessor, float theta, float* q) {
    const SResView& axis = accessor.Animation->DefaultValue;
    const float s = std::sin(theta / 2.0f);
    q[0] = axis.f32(0) * s;
    q[1] = axis.f32(4) * s;
    q[2] = axis.f32(8) * s;
    q[3] = std::cos(theta / 2.0f);
}

void applyRotation(const float* q, void* target) {
    if (!target) return;
    quaternion r;
    r.X = q[0];
    r.Y = q[1];
    r.Z = q[2];
    r.W = q[3];
    static_cast<ISceneNode*>(target)->setRotation(r);
}

} // namespace

#define ROTATION_TEMPLATE template <bool Angle, ETrackKeyNumbers Numbers>
#define ROTATION_HANDLER CRotationTrackHandler<Angle, Numbers>

ROTATION_TEMPLATE
void ROTATION_HANDLER::getDefaultValue(void* out) const { std::memcpy(out, kIdentityRotation, 16); }

ROTATION_TEMPLATE
void ROTATION_HANDLER::blendValues(const void* values, const float* weights, int count, void* out) const {
    float q[4];
    blendRotationsSpherical(static_cast<const float*>(values), weights, count, q);
    std::memcpy(out, q, 16);
}

ROTATION_TEMPLATE
void ROTATION_HANDLER::blendValuesAdditive(const void* values, const float* weights, int count, void* out) const {
    float q[4];
    blendRotationsAdditive(static_cast<const float*>(values), weights, count, q);
    std::memcpy(out, q, 16);
}

ROTATION_TEMPLATE
void ROTATION_HANDLER::blendValuesAndApply(const void* values, const float* weights, int count, void* target,
                                           const CColladaAnimationTrackMaterial*) const {
    float q[4];
    blendRotationsSpherical(static_cast<const float*>(values), weights, count, q);
    applyRotation(q, target);
}

ROTATION_TEMPLATE
void ROTATION_HANDLER::blendValuesAdditiveAndApply(const void* values, const float* weights, int count, void* target,
                                                   const CColladaAnimationTrackMaterial*) const {
    float q[4];
    blendRotationsAdditive(static_cast<const float*>(values), weights, count, q);
    applyRotation(q, target);
}

ROTATION_TEMPLATE
void ROTATION_HANDLER::getKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* out) const {
    const uint8_t* k = getKeyValuePointer(accessor, 0, key);
    float q[4];
    if constexpr (Angle)
        rotationAboutAxis(accessor, decodeNumber<Numbers>(accessor, k, 0, 0), q);
    else
        for (uint32_t c = 0; c < 4; ++c) q[c] = decodeNumber<Numbers>(accessor, k, c, c);
    std::memcpy(out, q, 16);
}

ROTATION_TEMPLATE
void ROTATION_HANDLER::getInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB,
                                               float t, void* out) const {
    const uint8_t* a = getKeyValuePointer(accessor, 0, keyA);
    const uint8_t* b = getKeyValuePointer(accessor, 0, keyB);
    float q[4];
    if constexpr (Angle) {
        const float x = decodeNumber<Numbers>(accessor, a, 0, 0);
        const float y = decodeNumber<Numbers>(accessor, b, 0, 0);
        rotationAboutAxis(accessor, x + t * (y - x), q);
    } else {
        float qa[4], qb[4];
        for (uint32_t c = 0; c < 4; ++c) {
            qa[c] = decodeNumber<Numbers>(accessor, a, c, c);
            qb[c] = decodeNumber<Numbers>(accessor, b, c, c);
        }
        interpolateRotations(qa, qb, t, q);
    }
    std::memcpy(out, q, 16);
}

ROTATION_TEMPLATE
void ROTATION_HANDLER::applyInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB,
                                                 float t, void* target, const CColladaAnimationTrackMaterial*) const {
    float q[4];
    getInterpolatedKeyValue(accessor, keyA, keyB, t, q);
    applyRotation(q, target);
}

ROTATION_TEMPLATE
void ROTATION_HANDLER::applyKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* target,
                                     const CColladaAnimationTrackMaterial*) const {
    float q[4];
    getKeyValue(accessor, key, q);
    applyRotation(q, target);
}

ROTATION_TEMPLATE
void ROTATION_HANDLER::applyValue(const void* value, void* target, const CColladaAnimationTrackMaterial*) const {
    float q[4];
    std::memcpy(q, value, 16);
    applyRotation(q, target);
}

ROTATION_TEMPLATE
void ROTATION_HANDLER::readTargetValue(const void* target, void* out) const {
    if (!target) return;
    const quaternion& r = static_cast<const ISceneNode*>(target)->getRotation();
    const float q[4] = {r.X, r.Y, r.Z, r.W};
    std::memcpy(out, q, 16);
}

#undef ROTATION_HANDLER
#undef ROTATION_TEMPLATE

// --- the members -------------------------------------------------------------------------------

template class CVectorTrackHandler<uint8_t, 3, -1, ETrackKeyNumbers::Byte, ETrackTarget::MaterialColor>;
template class CVectorTrackHandler<float, 1, -1, ETrackKeyNumbers::Float, ETrackTarget::CameraFov>;
template class CVectorTrackHandler<float, 1, -1, ETrackKeyNumbers::Float, ETrackTarget::CameraOrthoSize>;
template class CVectorTrackHandler<float, 1, -1, ETrackKeyNumbers::Float, ETrackTarget::CameraNear>;
template class CVectorTrackHandler<float, 1, -1, ETrackKeyNumbers::Float, ETrackTarget::CameraFar>;
template class CVectorTrackHandler<uint8_t, 4, -1, ETrackKeyNumbers::Byte, ETrackTarget::MaterialColor>;
template class CVectorTrackHandler<uint8_t, 4, 0, ETrackKeyNumbers::Byte, ETrackTarget::MaterialColor>;
template class CVectorTrackHandler<uint8_t, 4, 1, ETrackKeyNumbers::Byte, ETrackTarget::MaterialColor>;
template class CVectorTrackHandler<uint8_t, 4, 2, ETrackKeyNumbers::Byte, ETrackTarget::MaterialColor>;
template class CVectorTrackHandler<uint8_t, 4, 3, ETrackKeyNumbers::Byte, ETrackTarget::MaterialColor>;
template class CVectorTrackHandler<float, 4, -1, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
template class CVectorTrackHandler<float, 4, 0, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
template class CVectorTrackHandler<float, 4, 1, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
template class CVectorTrackHandler<float, 4, 2, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
template class CVectorTrackHandler<float, 4, 3, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
template class CVectorTrackHandler<float, 3, -1, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
template class CVectorTrackHandler<float, 3, 0, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
template class CVectorTrackHandler<float, 3, 1, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
template class CVectorTrackHandler<float, 3, 2, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
template class CVectorTrackHandler<float, 2, -1, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
template class CVectorTrackHandler<float, 2, 0, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
template class CVectorTrackHandler<float, 2, 1, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
template class CVectorTrackHandler<float, 1, -1, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
template class CVectorTrackHandler<float, 3, -1, ETrackKeyNumbers::Float, ETrackTarget::ParticleVector>;
template class CVectorTrackHandler<float, 3, 0, ETrackKeyNumbers::Float, ETrackTarget::ParticleVector>;
template class CVectorTrackHandler<float, 3, 1, ETrackKeyNumbers::Float, ETrackTarget::ParticleVector>;
template class CVectorTrackHandler<float, 3, 2, ETrackKeyNumbers::Float, ETrackTarget::ParticleVector>;
template class CVectorTrackHandler<uint8_t, 3, -1, ETrackKeyNumbers::Byte, ETrackTarget::LightColor>;
template class CVectorTrackHandler<float, 1, -1, ETrackKeyNumbers::Float, ETrackTarget::LightScalar>;

#define NODE_MEMBERS(K)                                                                  \
    template class CVectorTrackHandler<float, 3, -1, ETrackKeyNumbers::K, ETrackTarget::NodeScale>;    \
    template class CVectorTrackHandler<float, 3, 0, ETrackKeyNumbers::K, ETrackTarget::NodeScale>;     \
    template class CVectorTrackHandler<float, 3, 1, ETrackKeyNumbers::K, ETrackTarget::NodeScale>;     \
    template class CVectorTrackHandler<float, 3, 2, ETrackKeyNumbers::K, ETrackTarget::NodeScale>;     \
    template class CVectorTrackHandler<float, 3, -1, ETrackKeyNumbers::K, ETrackTarget::NodePosition>; \
    template class CVectorTrackHandler<float, 3, 0, ETrackKeyNumbers::K, ETrackTarget::NodePosition>;  \
    template class CVectorTrackHandler<float, 3, 1, ETrackKeyNumbers::K, ETrackTarget::NodePosition>;  \
    template class CVectorTrackHandler<float, 3, 2, ETrackKeyNumbers::K, ETrackTarget::NodePosition>;  \
    template class CRotationTrackHandler<false, ETrackKeyNumbers::K>;                                  \
    template class CRotationTrackHandler<true, ETrackKeyNumbers::K>;
NODE_MEMBERS(Int8)
NODE_MEMBERS(Int16)
NODE_MEMBERS(Float)
#undef NODE_MEMBERS

} // namespace quarra
