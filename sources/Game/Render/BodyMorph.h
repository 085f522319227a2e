#pragma once
// STAND-IN: the body deformation of a vehicle as the vehicle parts meet it: the weights of morph
// target 1 (front) and 2 (rear) of the body's morphing mesh, each raised by an amount and
// clamped at 1.0, marking the morpher changed (and the mesh, when there is one, to blend again). The rendering extensions' morph functions over
// the engine's morphing mesh replace this file.
#include <cstdint>

namespace quarra {
class CColladaMorphingMesh;
}

struct BodyMorph {
    // Base, front and rear.
    float weights[3] = {1.0f, 0.0f, 0.0f};
    bool changed = false;
    // The body's morphing mesh whose target weights follow, or null.
    quarra::CColladaMorphingMesh* mesh = nullptr;
};

float getMorphWeight1(const BodyMorph* morph);
float getMorphWeight2(const BodyMorph* morph);
// Raise the weight by the amount, clamped at 1.0.
void setMorphWeight1(BodyMorph* morph, float amount);
void setMorphWeight2(BodyMorph* morph, float amount);
