#pragma once
// What the scene database attaches a binding's material to when it builds a node that draws
// with materials of its own (particle systems, billboards).
namespace quarra {

class CMaterial;

class IColladaMaterialHolder {
public:
    virtual ~IColladaMaterialHolder() = default;
    // Appends a material (null is ignored).
    virtual void addMaterial(CMaterial* material) = 0;
};

} // namespace quarra
