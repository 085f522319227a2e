/*
 * Wraps a source mesh and skins its buffers by bones, choosing for each one a shader technique or,
 * failing that, a software one. The constructor finds the skin data and the source mesh; if either
 * is missing the mesh reports no buffers. Both techniques share the skin data and the Bones table,
 * whose flags tell them and the bounding box what is out of date. In a draw,
 * onPrepareBufferForRendering() selects and binds the technique when the material's technique has
 * changed, and onBufferRendered() must follow to undo the preparation.
 */
#include "quarra/collada/CColladaSkinnedMesh.h"

#include "quarra/CQuarraFactory.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaResFile.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/COnDemandFileReader.h"
#include "quarra/collada/SColladaMeshData.h"
#include "quarra/collada/SColladaRoot.h"
#include "quarra/core/Log.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/IShader.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/SBatchRecord.h"

namespace quarra {

namespace {

constexpr uint32_t kPositionAndNormal = (1u << EVA_POSITION) | (1u << EVA_NORMAL);

const matrix4 kIdentity;

// "#body" becomes "body"; null and names without the mark come back unchanged.
const char* withoutHash(const char* reference) {
    return reference && *reference == '#' ? reference + 1 : reference;
}

bool keepsControllersOnDemand(const CColladaDatabase* db) {
    const SColladaRoot* root = db ? db->getRoot() : nullptr;
    return root && root->ControllersOnDemand > 0;
}

} // namespace

// --- shared base -------------------------------------------------------------------------------

void IColladaSkinnedMesh::setWorldTransform(IVideoDriver* driver, const matrix4& matrix) {
    if (!driver) return;
    // The test matches getWorldTransform(): once skinning is on or buffer 0 is prepared, the
    // node's matrix must not be applied on top. Buffer 0 answers for the whole mesh.
    driver->setTransform(ETS_WORLD, Skinning || isBufferPrepared(0) ? kIdentity : matrix);
}

void IColladaSkinnedMesh::finishSkinnedBuffer(IVideoDriver* driver, uint32_t index, CMeshBuffer* output,
                                              const CMaterial* material) {
    if (driver && output && output->VertexStreams) {
        // Whatever the software technique had the driver lay out for the draw goes back.
        uint32_t mask = output->VertexStreams->AttributeMask &
                        (CColladaSoftwareSkinTechnique::kSkinnedMask | (1u << EVA_COLOR0));
        const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
        const SRenderPass* pass = renderer ? renderer->getPass(material->getTechnique(), 0) : nullptr;
        // The shader's mask limits what is released, but bit 0 is kept even if the shader does not
        // read it: 1011 with shader mask 0010 leaves 0011.
        if (pass && pass->Shader) mask &= pass->Shader->getVertexAttributeMask() | 1u;
        driver->releaseVertexBinding(0, output->VertexStreams.get(), mask, nullptr);
    }
    // The mark is cleared even without a driver or output, so the buffer does not count as
    // prepared after the draw.
    setBufferPrepared(index, false);
}

// --- construction ------------------------------------------------------------------------------

CColladaSkinnedMesh::CColladaSkinnedMesh(const CColladaDatabase& database, IVideoDriver* driver,
                                         const SColladaController* controller, CRootSceneNode* root)
    : IColladaSkinnedMesh(&database), Driver(driver) {
    if (!controller) return;
    setId(controller->Name);
    if (keepsControllersOnDemand(Database.get())) {
        Skin = acquireOnDemand(controller);
    } else if (CColladaResFile* file = Database->getFile()) {
        Skin = file->getSkinData(controller);
        if (!Skin) printLogf(ELL_ERROR, "skin controller \"%s\": no skin data; the mesh has no buffers", getId());
    }
    // From here on an early return leaves Source null and Entries empty, which the other methods
    // read as a mesh without buffers.
    if (!Skin) return;

    const char* source = withoutHash(Skin->Source);
    Source = Database->createMesh(driver, source);
    // The source of a skin may itself be a controller, so that is tried when no plain mesh has the
    // name.
    if (!Source) Source = Database->createControllerMesh(driver, source, root);
    if (!Source) {
        printLogf(ELL_ERROR, "skin controller \"%s\": source \"%s\" not found; the mesh has no buffers", getId(),
                  source ? source : "");
        return;
    }
    Box = Source->getBoundingBox();
    // Entries gets its size only once Source and Skin exist. An index that passes the range check
    // on Entries therefore implies both, and several methods below rely on that.
    Entries.resize(Source->getMeshBufferCount());
    CQuarraFactory* factory = CQuarraFactory::getInstance();
    // The techniques keep the address of Bones, so they must be gone before this mesh's members
    // are.
    SoftwareTechnique.reset(factory->createSkinTechniqueA(Skin, &Bones));
    ShaderTechnique.reset(factory->createSkinTechniqueB(Skin, &Bones));
}

// Returns the parsed skin data kept on the on-demand block, parsing it on first use. Later meshes
// on the same block find the attachment and share it.
SColladaSkinData* CColladaSkinnedMesh::acquireOnDemand(const SColladaController* controller) {
    SResOnDemand* record = controller->OnDemand;
    if (!record) {
        printLogf(ELL_ERROR, "skin controller \"%s\": no on-demand record; the mesh has no buffers", getId());
        return nullptr;
    }
    if (!acquireOnDemandBlock(*record, Database->getFile())) {
        CColladaResFile* file = Database->getFile();
        printLogf(ELL_ERROR, "skin controller \"%s\": its data cannot be read from \"%s\"; the mesh has no buffers", getId(),
                  file ? file->getStreamFileName() : "");
        return nullptr;
    }
    // Set only after the block was acquired, and before parsing, so the destructor releases it
    // exactly when it was obtained, even if parsing then fails.
    OnDemand = record;
    auto* kept = static_cast<CColladaSkinDataRecord*>(record->getAttachment());
    if (!kept) {
        RefPtr<CColladaSkinDataRecord> read = CColladaSkinDataRecord::read(
            record->getDataView(), [record](const void* slot) { return record->target(slot); }, controller->Name);
        // The record returned by attach() is the one used, not the local reference, which ends
        // with this scope.
        kept = static_cast<CColladaSkinDataRecord*>(record->attach(read.get()));
    }
    return kept ? &kept->get() : nullptr;
}

CColladaSkinnedMesh::~CColladaSkinnedMesh() {
    if (OnDemand && Skin) {
        // The entries drop their references first, so that the count tested below no longer
        // includes this mesh's own outputs and bindings.
        for (SColladaSkinnedBufferEntry& entry : Entries) {
            entry.Output = nullptr;
            entry.Binding = nullptr;
        }
        // The block may go with this mesh: a bone data buffer others still draw from takes its own
        // copy first.
        if (RefPtr<IBuffer> buffer = Skin->VertexBuffer) {
            // The local reference and Skin->VertexBuffer make two, so a count of 3 or more means
            // another holder. A buffer that already owns its data needs no copy.
            if (buffer->getReferenceCount() >= 3 && !(buffer->Flags & EBF_OWNS_DATA)) {
                printLog("Dyanmic Data is used somewhere else, clone the data", ELL_INFORMATION);
                buffer->ensureOwnData();
            }
            Skin->VertexBuffer = nullptr;
        }
    }
    // Entries hold plain pointers to the techniques, so they go first. The block is released last,
    // because Skin and what the techniques were given live on it.
    Entries.clear();
    ShaderTechnique.reset();
    SoftwareTechnique.reset();
    Source = nullptr;
    if (OnDemand) OnDemand->release();
    OnDemand = nullptr;
}

// --- mesh --------------------------------------------------------------------------------------

uint32_t CColladaSkinnedMesh::getMeshBufferCount() const {
    return Source ? Source->getMeshBufferCount() : 0;
}

RefPtr<CMaterial> CColladaSkinnedMesh::getMaterial(uint32_t index) const {
    return index < Entries.size() ? Entries[index].Material : nullptr;
}

void CColladaSkinnedMesh::setMaterial(uint32_t index, CMaterial* material, CMaterialVertexAttributeMap* map) {
    if (index < Entries.size()) {
        SColladaSkinnedBufferEntry& e = Entries[index];
        e.Material = material;
        e.AttributeMap = map;
        // 255 marks the technique as unknown. If the material uses technique 3, refreshTechnique()
        // sets SeenTechnique to 3 while BoundTechnique stays 255, and the difference triggers a
        // new bind.
        e.SeenTechnique = e.BoundTechnique = e.Spare = 255;
    }
    if (Source) Source->setMaterial(index, material, map);
}

SColladaMeshData* CColladaSkinnedMesh::getMeshData() const {
    return Source ? Source->getMeshData() : nullptr;
}

const box3d& CColladaSkinnedMesh::getBoundingBox() const {
    // The box is rebuilt only when asked for, so a const call may change Box and Bones.Flags.
    if (Bones.Flags & SColladaBoneTable::EBF_BOX_STALE) rebuildBox();
    return Box;
}

void CColladaSkinnedMesh::rebuildBox() const {
    // The joint pointers read below must be current, so a pending look-up is carried out first.
    if ((Bones.Flags & SColladaBoneTable::EBF_LOOK_UP_BONES) && ShaderTechnique) ShaderTechnique->bindBones();
    Box.makeEmpty();
    const uint32_t n = uint32_t(Bones.Bones.size()) % 256;
    const box3d* boxes = Skin ? Skin->BoneBoxes : nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        // A joint without a node counts as the identity.
        const matrix4& bone = Bones.Bones[i] ? *Bones.Bones[i] : kIdentity;
        // Without boxes only the joint positions count, so the result spans the skeleton and not
        // the skin around it.
        if (!boxes) {
            Box.addInternalPoint(bone.getTranslation());
            continue;
        }
        vector3d a = boxes[i].MinEdge, b = boxes[i].MaxEdge;
        if (!bone.getDefinitelyIdentityMatrix()) {
            a = bone.transformVect(a);
            b = bone.transformVect(b);
        }
        if (a.X > b.X) std::swap(a.X, b.X);
        if (a.Y > b.Y) std::swap(a.Y, b.Y);
        if (a.Z > b.Z) std::swap(a.Z, b.Z);
        Box.addInternalPoint(a);
        Box.addInternalPoint(b);
    }
    // Only the box bit is cleared; the other flags still tell the techniques about pending work.
    Bones.Flags &= ~uint32_t(SColladaBoneTable::EBF_BOX_STALE);
}

void CColladaSkinnedMesh::onAnimate(float timeMs) {
    if (Source) Source->onAnimate(timeMs);
    // Only a mark is set here; no vertices are skinned in this call.
    Bones.Flags |= SColladaBoneTable::EBF_ANIMATED;
}

void CColladaSkinnedMesh::setSkeletonRoot(ISceneNode* root) {
    SkeletonRoot = root;
    if (ShaderTechnique) ShaderTechnique->setSkeletonRoot(root);
    if (SoftwareTechnique) SoftwareTechnique->setSkeletonRoot(root);
    // Setting all bits makes the bones be looked up again under the new root, and marks the box
    // stale and the pose as changed.
    Bones.Flags = 0xFFFFFFFFu;
}

// --- techniques --------------------------------------------------------------------------------

IVideoDriver* CColladaSkinnedMesh::driverOf(uint32_t index) const {
    const CMaterial* material = Entries[index].Material.get();
    const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    IVideoDriver* driver = renderer ? renderer->getDriver() : nullptr;
    return driver ? driver : Driver;
}

void CColladaSkinnedMesh::refreshTechnique(uint32_t index) {
    SColladaSkinnedBufferEntry& e = Entries[index];
    const CMaterial* material = e.Material.get();
    const uint8_t t = material ? material->getTechnique() : 0;
    // An unchanged technique number is a quick exit, but an entry still without a technique is
    // tried again on each call.
    if (t == e.SeenTechnique && e.Technique) return;
    e.SeenTechnique = t;
    const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    const STechnique* record = renderer ? renderer->getTechnique(t) : nullptr;
    // The shader technique is asked first, so software skinning is used only where the shader one
    // does not support this technique and bone count.
    if (ShaderTechnique && ShaderTechnique->supports(record, Skin->BoneCount))
        e.Technique = ShaderTechnique.get();
    else if (SoftwareTechnique && SoftwareTechnique->supports(record, Skin->BoneCount))
        e.Technique = SoftwareTechnique.get();
}

void CColladaSkinnedMesh::bindEntry(uint32_t index, IVideoDriver* driver) {
    SColladaSkinnedBufferEntry& e = Entries[index];
    const RefPtr<CMeshBuffer> source = Source->getMeshBuffer(index);
    const uint32_t answer = e.Technique && source ? e.Technique->bindBuffer(e, source.get(), driver, BindFlag) : 0;
    setBufferPrepared(index, answer == 1);
    // Recorded whatever the answer was, so a bind that did not prepare the buffer is not repeated
    // at each draw; it waits for a technique change or a new bindToDriver().
    e.BoundTechnique = e.SeenTechnique;
}

void CColladaSkinnedMesh::bindToDriver(IVideoDriver* driver, int32_t flag) {
    if (!Source) return;
    Source->bindToDriver(driver, 0);
    // Kept because a later technique change binds an entry again with the same flag.
    BindFlag = flag;
    if (driver) Driver = driver;
    const SColladaMeshData* data = Source->getMeshData();
    for (uint32_t i = 0; i < Entries.size(); ++i) {
        // The bind reads the group's place in the bone data.
        Entries[i].FirstVertex = data && i < data->GroupCount ? data->Groups[i].FirstVertex : 0;
        refreshTechnique(i);
        bindEntry(i, driver);
    }
}

void CColladaSkinnedMesh::bindBufferTechnique(uint32_t index) {
    if (index >= Entries.size()) return;
    // The refresh has to come before the comparison: after setMaterial() both numbers are 255 and
    // would look equal.
    refreshTechnique(index);
    if (Entries[index].SeenTechnique != Entries[index].BoundTechnique) bindEntry(index, driverOf(index));
}

void CColladaSkinnedMesh::updateSkinnedBuffer(uint32_t index) {
    if (index >= Entries.size()) return;
    // The technique may have changed since the last bind, and skin() should work on an entry bound
    // for the current one.
    bindBufferTechnique(index);
    SColladaSkinnedBufferEntry& e = Entries[index];
    const RefPtr<CMeshBuffer> source = Source->getMeshBuffer(index);
    if (e.Technique) e.Technique->skin(index, e, source.get());
}

bool CColladaSkinnedMesh::usesSoftwareSkinning() {
    bool software = false;
    // The loop does not stop at the first software entry, so every entry's choice is refreshed;
    // none is bound here.
    for (uint32_t i = 0; i < Entries.size(); ++i) {
        refreshTechnique(i);
        if (Entries[i].Technique && Entries[i].Technique->isSoftware()) software = true;
    }
    return software;
}

// --- drawing -----------------------------------------------------------------------------------

uint32_t CColladaSkinnedMesh::onPrepareBufferForRendering(uint32_t pass, IVideoDriver* driver, uint32_t index) {
    if (!Source || index >= Entries.size()) return 0;
    const uint32_t answer = Source->onPrepareBufferForRendering(pass, driver, index);
    // The technique's answer replaces the source's below, so the source's wish to be finished is
    // remembered here. There is one flag for the whole mesh, so each buffer must be finished
    // before the next one is prepared.
    if (pass == 1) SourceNeedsFinish = (answer & ECP_FINISH_AFTER_DRAW) != 0;
    SColladaSkinnedBufferEntry& e = Entries[index];
    if (!Skinning) {
        // With skinning off no technique runs; the source's answer stands unless the output
        // belongs to a batcher.
        const CMeshBuffer* out = e.Output.get();
        return out && out->BatchRecord && out->BatchRecord->Batcher ? 8 : answer;
    }
    refreshTechnique(index);
    if (e.SeenTechnique != e.BoundTechnique) bindEntry(index, driverOf(index));
    if (!e.Technique) return answer;
    const RefPtr<CMeshBuffer> source = Source->getMeshBuffer(index);
    return e.Technique->prepareBuffer(pass, index, driver, e, source.get());
}

void CColladaSkinnedMesh::onBufferRendered(IVideoDriver* driver, uint32_t index) {
    // The source's own preparation is undone first, and the flag is cleared so that a second call
    // does not repeat it.
    if (SourceNeedsFinish && Source) {
        Source->onBufferRendered(driver, index);
        SourceNeedsFinish = false;
    }
    if (Skinning && index < Entries.size())
        finishSkinnedBuffer(driver, index, Entries[index].Output.get(), Entries[index].Material.get());
}

void CColladaSkinnedMesh::setSkinning(bool on) {
    // Bones may have moved while skinning was off, so switching it on marks the pose as changed. A
    // repeated call with true does not.
    if (!Skinning && on) Bones.Flags |= SColladaBoneTable::EBF_ANIMATED;
    if (!isBufferPrepared(0) && Source) {
        for (uint32_t i = 0; i < Entries.size(); ++i) {
            refreshTechnique(i);
            SColladaSkinnedBufferEntry& e = Entries[i];
            // Only software entries that already have output streams are rewritten; the others
            // have nothing to reset.
            if (!e.Technique || !e.Technique->isSoftware() || !e.Output || !e.Output->VertexStreams) continue;
            CVertexStreams& out = *e.Output->VertexStreams;
            if (on) {
                // The next software pass fills them again.
                for (uint32_t attribute : {uint32_t(EVA_POSITION), uint32_t(EVA_NORMAL)}) {
                    SVertexStream* s = out.findStream(attribute);
                    // findStream() gives the end position for an attribute the output lacks, which
                    // must not be written to.
                    if (s == out.getStreamsEnd()) continue;
                    s->clear();
                    s->ValueType = EVVT_FLOAT;
                    s->ComponentCount = 3;
                }
                // The positions become plain three-component floats, so the mark for normalized
                // positions no longer applies.
                out.Flags &= uint16_t(~CVertexStreams::EVSF_NORMALIZED_POSITION);
            } else if (const RefPtr<CMeshBuffer> source = Source->getMeshBuffer(i); source && source->VertexStreams) {
                // The bind pose.
                out.copyStreams(*source->VertexStreams, kPositionAndNormal, 0, true);
                // The copied positions are read with the source's normalizer and flag, so both
                // must follow them. The other bits of out.Flags are kept.
                out.getNormalizers()[0] = source->VertexStreams->getNormalizers()[0];
                out.Flags = uint16_t((out.Flags & ~CVertexStreams::EVSF_NORMALIZED_POSITION) |
                                     (source->VertexStreams->Flags & CVertexStreams::EVSF_NORMALIZED_POSITION));
            }
            out.updateFlags(false);
        }
    }
    Skinning = on ? 1 : 0;
}

void CColladaSkinnedMesh::getWorldTransform(matrix4& out, const matrix4& nodeMatrix) const {
    // Without skin data there is no bind shape to apply, so that case also gives the identity.
    if (Skinning || isBufferPrepared(0) || !Skin) {
        out = kIdentity;
        return;
    }
    // An identity node matrix would leave the product equal to the bind shape, so the
    // multiplication is saved.
    if (nodeMatrix.getDefinitelyIdentityMatrix()) {
        out = Skin->BindShape;
        return;
    }
    matrix4::multiply(nodeMatrix, Skin->BindShape, out);
}

} // namespace quarra
