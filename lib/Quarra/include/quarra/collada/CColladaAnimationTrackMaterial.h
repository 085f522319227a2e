#pragma once
// The binding of a material-parameter track: the parameter's name and its index in the
// material's renderer (0xFFFF when the renderer has none of that name). Material track handlers
// read the index; the others are handed no binding.
#include <cstdint>

namespace quarra {

class CColladaAnimationTrackMaterial {
public:
    CColladaAnimationTrackMaterial(const char* name, uint16_t parameterId) : Name(name), ParameterId(parameterId) {}
    virtual ~CColladaAnimationTrackMaterial() = default;
    virtual CColladaAnimationTrackMaterial* clone() const { return new CColladaAnimationTrackMaterial(*this); }

    const char* getName() const { return Name; }
    uint16_t getParameterId() const { return ParameterId; }

private:
    const char* Name;
    uint16_t ParameterId;
};

} // namespace quarra
