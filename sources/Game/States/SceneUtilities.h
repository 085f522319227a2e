#pragma once
// Small services of the in-game state's module that the rest of the game uses: scene-node
// searches, the plain matrix product, the platform questions of the device profile, the cube-map
// reflection parameters and the segment test against a physics shape in the plane.
#include "quarra/core/Matrix4.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

class LevelObject;

namespace ph {
class phPolygonShape;
struct Mat22;
} // namespace ph

namespace quarra {
class CMaterial;
class IMeshSceneNode;
class ISceneNode;
class ITexture;
} // namespace quarra

// The first node, depth first from node (itself included), whose UID contains text; null when
// none.
quarra::ISceneNode* FindNodeByUidPart(quarra::ISceneNode* node, const char* text);
// The mesh that casts the shadow of a model: a mesh node ("daeM", "daem" or "daes") whose UID
// names no plane or jump and which holds no "shadow-mesh" node, else the first such result among
// its children (depth first) that is not the "shadow-mesh" node itself; null when none.
quarra::ISceneNode* FindShadowCasterMesh(quarra::ISceneNode* node);

// --- materials ---------------------------------------------------------------------------------
// The scene file and effect of the plain unlit material that renderer id 0 stands for.
inline constexpr const char* kCustomNonTexturedFile = "./CustomNonTextured.bdae";
inline constexpr const char* kCustomUnlitEffect = "Custom Unlit Non Textured";

// Replaces the material in the slot of the node's mesh by a new material of the renderer
// registered under rendererId (the built-in vertex-colour renderer when no renderer has that
// id), or, for id 0, of the effect "Custom Unlit Non Textured" of "./CustomNonTextured.bdae" in
// its technique "default". The old material's first texture goes over when both renderers have
// a texture parameter, the new material's colour parameter is set to all ones (opaque white),
// and the slot gets a vertex attribute map of the new renderer over the buffer's streams.
// Nothing changes without a mesh, a buffer in the slot, a video driver or a renderer.
void SetNodeMaterialUnlit(quarra::IMeshSceneNode* node, uint32_t slot, uint32_t rendererId);
// Sets the material's first texture parameter, when its renderer has one.
void SetMaterialTexture(quarra::CMaterial* material, quarra::ITexture* texture);
// The id of the renderer registered under name; when there is none, a renderer of that name with
// one technique named by 14 characters drawn with rand() from digits and letters (and, for the
// kinds 20, 21, 22, 25 and 26, a shared "texture" parameter) is made and its id returned.
// 0xFFFF without a video driver or when the renderer cannot be made.
uint16_t GetOrCreateTextureRenderer(const char* name, int32_t kind);
// Sets the float parameter "Object_Alpha" of the material of that name listed on the nearest root
// scene node ("daer") at or above node; nothing without either.
void SetSceneObjectAlpha(quarra::ISceneNode* node, const char* materialName, float alpha);

// out = a x b, the plain 4x4 product; out is not marked as the identity. out may be a or b.
// Inline: callers multiply many small matrices in loops, where a call costs as much as the
// product.
inline void Matrix4Multiply(const quarra::matrix4& a, const quarra::matrix4& b, quarra::matrix4& out) {
    // Column-major elements: out(r, c) = sum over k of a(r, k) b(k, c).
    const float* m1 = a.pointer();
    const float* m2 = b.pointer();
#if defined(__SSE__)
    // Column c of the result is the sum of a's columns weighted by column c of b; the four
    // columns of a stay in registers, and out may alias a or b since a and b are read first.
    const __m128 a0 = _mm_loadu_ps(m1), a1 = _mm_loadu_ps(m1 + 4), a2 = _mm_loadu_ps(m1 + 8), a3 = _mm_loadu_ps(m1 + 12);
    __m128 r[4];
    for (int c = 0; c < 4; ++c) {
        // One load of b's column, its elements spread by shuffles; summed left to right, as the
        // plain product does.
        const __m128 bc = _mm_loadu_ps(m2 + c * 4);
        __m128 sum = _mm_add_ps(_mm_mul_ps(a0, _mm_shuffle_ps(bc, bc, 0x00)), _mm_mul_ps(a1, _mm_shuffle_ps(bc, bc, 0x55)));
        sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_shuffle_ps(bc, bc, 0xAA)));
        r[c] = _mm_add_ps(sum, _mm_mul_ps(a3, _mm_shuffle_ps(bc, bc, 0xFF)));
    }
    float* o = out.pointer();
    for (int c = 0; c < 4; ++c) _mm_storeu_ps(o + c * 4, r[c]);
#else
    float r[16];
    for (int c = 0; c < 4; ++c) {
        const float b0 = m2[c * 4 + 0], b1 = m2[c * 4 + 1], b2 = m2[c * 4 + 2], b3 = m2[c * 4 + 3];
        for (int row = 0; row < 4; ++row) r[c * 4 + row] = m1[row] * b0 + m1[4 + row] * b1 + m1[8 + row] * b2 + m1[12 + row] * b3;
    }
    std::memcpy(out.pointer(), r, sizeof r);
#endif
    out.setDefinitelyIdentityMatrix(false);
}


// Whether the current device profile's platform text names "android" or "ios".
bool IsAndroidPlatform();
bool IsIosPlatform();

// The day-and-night cycle's reflection settings: colours as AARRGGBB words.
struct CubeMapSettings {
    uint32_t minReflection = 0;
    uint32_t maxReflection = 0;
    float fresnelPower = 0.0f;
    float glareFactor = 0.0f;
};
// Sets "cubeMapMinRef" and "cubeMapMaxRef" (each channel / 255, red, green, blue, alpha) and
// "cubeMapFresnelPower" and "cubeMapGlareFactor"; parameters that do not exist are left alone.
void SetCubeMapParameters(const CubeMapSettings& settings);

// A convex physics shape in the plane: 2 to 4 vertices with their outward edge normals (edge i
// runs from vertex i to vertex i + 1); two vertices are a single edge.
struct Shape2D {
    int32_t count = 0;
    float vertices[4][2] = {};
    float normals[4][2] = {};
};
// The segment from p1 to p2 in the shape's frame, and the rotation of the shape (cos, sin) that
// turns the normal handed back.
struct Segment2D {
    float p1[2] = {};
    float p2[2] = {};
};
struct Rotation2D {
    float c = 1.0f;
    float s = 0.0f;
};
// The segment against the shape: on a hit the fraction along the segment and the entering
// edge's normal (rotated) are written and the edge's index is returned (0 for a single edge);
// -1 otherwise, also for a segment starting inside and for vertex counts outside 2 to 4.
int32_t RaycastShape2D(const Shape2D& shape, const Segment2D& segment, float& fraction, float normal[2],
                       const Rotation2D& transform);
// The same against a physics polygon (its vertex count, vertices and normals), the normal turned
// by the rotation matrix.
int32_t RaycastShape2D(const ph::phPolygonShape& shape, const Segment2D& segment, float& fraction, float normal[2],
                       const ph::Mat22& rotation);

// Removes one game object through the object manager, deletion deferred (objects and vehicles
// remove themselves and others with it).
void RemoveGameObject(LevelObject* object);
// Removes every object of the main list whose metatype kind is kind and that qualifies: named or
// aliased objects only with flag 0x0800, others with any of 0x0010, 0x0080 and 0x0800; the
// objects the player holds are never removed. The script manager calls it when a cinematic
// starts.
void DestroyObjectsOfType(int32_t kind);
