#pragma once
// STAND-IN: the root scene node as far as materials use it: its material list, which holds one
// reference per listed material and takes a material off the list (unhooking it before
// releasing the list's reference) when the material's release protocol asks. The scene graph's
// root scene node replaces this file and its source.
#include "quarra/core/IRefCounted.h"

#include <cstddef>
#include <vector>

namespace quarra {

class CMaterial;

class CRootSceneNode : public IRefCounted {
public:
    CRootSceneNode() = default;
    // Clears the root link of every listed material, then releases the list's references.
    ~CRootSceneNode() override;

    // Lists the material (once) with a reference of the list's own, and makes this node its
    // root.
    void addMaterial(CMaterial* material);
    // Unhooks the material from the list and clears its root link first, then releases the
    // list's reference, so that the release finds it listed no more. False when it is not
    // listed.
    bool removeMaterial(CMaterial* material);
    // The first listed material of that name, or null.
    RefPtr<CMaterial> findMaterial(const char* name) const;
    size_t getMaterialCount() const { return Materials.size(); }
    CMaterial* getMaterial(size_t index) const { return index < Materials.size() ? Materials[index] : nullptr; }

private:
    std::vector<CMaterial*> Materials;
};

} // namespace quarra
