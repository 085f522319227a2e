/*
 * Runs a particle system described by a file record and draws it as one transparent node. Setup
 * starts with createSystem, which copies the record into named system parameters;
 * setupRenderBuffers and bindAnimation then give it a mesh, an index buffer, tracks and a
 * material. Each frame onAnimate advances the simulation, onRegisterSceneNode queues the node
 * while particles exist, and render bakes them into vertices and draws them. System is shared by
 * all these steps, and the public steps do nothing useful while it is null.
 */
#include "quarra/collada/CParticleSystemSceneNode.h"

#include "quarra/collada/CColladaAnimationStreamingManager.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaResFile.h"
#include "quarra/core/Log.h"
#include "quarra/particlesystem/IParticleForceSceneNode.h"
#include "quarra/particlesystem/PSManager.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ISceneNodeRegistrar.h"
#include "quarra/video/CDriverBinding.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/IBuffer.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/debugger/Profiler.h"

#include <algorithm>
#include <cstring>

namespace quarra {

namespace {

// Option bit of the vertex format word handed to the particle system library.
constexpr uint32_t kSystemOptionBit = 1u << 17;
// Keyed animation channel types of a material's colour and texture transform.
constexpr int32_t kMaterialParameterChannel = 114;
constexpr int32_t kDiffuseColorChannel = 29;
constexpr int32_t kTextureTransformChannel = 115;
constexpr uint32_t kWholeTarget = 255;
constexpr const char* kDiffuseColorSubTarget = "__quarra_Diffuse_color";

// Bytes of shape values an emitter type reads (types 0, 1, 2; others none).
uint32_t shapeBytes(int32_t type) {
    // These sizes must match what copyRecord reads: three floats for type 0, one for type 1 and
    // two for type 2. A result of 0 means the type has no values to check or copy.
    return type == 0 ? 12 : type == 1 ? 4 : type == 2 ? 8 : 0;
}
uint32_t directionBytes(int32_t kind) {
    // Kind 1 holds a vector and its variation, four floats in all. Kind 2 takes 8 bytes, of which
    // copyRecord reads only the second float.
    return kind == 1 ? 16 : kind == 2 ? 8 : 0;
}
uint32_t spinAxisBytes(int32_t kind) {
    return kind == 1 ? 16 : 0;
}

} // namespace

// Confirms that the record and the value blocks it points to are large enough for the kinds it
// names. On failure, what names the part that did not fit; on success it is null.
bool CParticleSystemSceneNode::checkRecord(const CColladaDatabase& db, SResView record, const char*& what) {
    what = nullptr;
    if (!record.has(0, kRecordSize)) {
        what = "record";
        return false;
    }
    // Slot is the offset in the record of the reference to a value block. Bytes depends on the
    // kind stored just before that reference, and 0 skips the check, so a kind without values may
    // carry any reference.
    struct SValues {
        uint32_t Slot;
        uint32_t Bytes;
        const char* What;
    } const values[] = {{12, shapeBytes(record.i32(8)), "shape values"},
                        {76, directionBytes(record.i32(72)), "direction values"},
                        {140, spinAxisBytes(record.i32(136)), "spin axis values"}};
    for (const SValues& v : values)
        if (v.Bytes && !db.target(record.at(v.Slot)).has(0, v.Bytes)) {
            what = v.What;
            return false;
        }
    return true;
}

// The name comes from the record's first 4 bytes and is looked up only when the database exists
// and those bytes are present; otherwise the base class gets null.
CParticleSystemSceneNode::CParticleSystemSceneNode(const CColladaDatabase* database, SResView record,
                                                   SResView instance, CRootSceneNode* root)
    : IColladaParticleSystemSceneNode(database, instance, root,
                                      database && record.has(0, 4) ? database->text(record.at(0)) : nullptr),
      Record(record) {}

CParticleSystemSceneNode::~CParticleSystemSceneNode() {
    if (System) {
        // onAnimate handed the system a pointer to this node's own matrix. It is cleared before
        // the node goes away, in case the system is still referenced elsewhere.
        System->setTransformation(nullptr);
        PSManager::getInstance().removeSystem(System.get());
    }
    System = nullptr;
}

// A name the system does not know is skipped silently. System is not tested here, so it must exist
// before either setter is called; createSystem checks it before copyRecord runs.
void CParticleSystemSceneNode::setInt(const char* name, int32_t value) {
    if (int32_t* p = System->getIntParameter(name)) *p = value;
}

// The index picks one component of a vector parameter, such as 2 for the Z of Direction. It is not
// range checked.
void CParticleSystemSceneNode::setFloat(const char* name, float value, uint32_t index) {
    if (float* p = System->getFloatParameter(name)) p[index] = value;
}

void CParticleSystemSceneNode::createSystem(IVideoDriver* driver, bool generatedMesh, uint32_t vertexFormat,
                                            CMeshBuffer* mesh) {
    System = PSManager::getInstance().createSystem(driver, vertexFormat & kSystemOptionBit);
    if (!System) return;
    // The record has to be copied before MaxParticles is read back below, because that value sets
    // how much room is reserved.
    copyRecord();
    GeneratedMesh = generatedMesh;
    Driver = driver;
    VertexFormat = vertexFormat;
    RenderMesh = RefPtr<CMeshBuffer>(mesh);
    const int32_t* maxParticles = System->getIntParameter("MaxParticles");
    // A missing, zero or negative maximum reserves nothing instead of becoming a huge unsigned
    // number.
    System->reserve(maxParticles && *maxParticles > 0 ? uint32_t(*maxParticles) : 0);
    // These pointers lead into the system's own parameters and are kept to save a lookup by name
    // in each frame. They are valid only as long as System is.
    ViewMatrixParameter = System->getFloatParameter("ViewMatrix");
    BBoxParameter = System->getFloatParameter("BBox");
}

// Moves the record's fields, found by fixed byte offsets, into parameters found by name. Value
// blocks that are absent or too short are passed over, leaving the system's existing values in
// place.
void CParticleSystemSceneNode::copyRecord() {
    const SResView r = Record;
    if (!r.has(0, kRecordSize) || !Database) return;
    const int32_t emitter = r.i32(8);
    setInt("EmitterType", emitter);
    const SResView shape = Database->target(r.at(12));
    // The second test matters for types without values: their size is 0, which could pass the
    // range check and let shape.f32(0) read data that was never verified.
    if (shape.has(0, shapeBytes(emitter)) && shapeBytes(emitter)) {
        // The first float serves all three types, but the second does not: at offset 4, type 2
        // keeps its height while type 0 keeps its width and has its height at 8.
        setFloat("RadiusLength", shape.f32(0));
        if (emitter == 2) setFloat("Height", shape.f32(4));
        if (emitter == 0) {
            setFloat("Width", shape.f32(4));
            setFloat("Height", shape.f32(8));
        }
    }
    setInt("MaxParticles", r.i32(24));
    setFloat("BirthRate", r.f32(32));
    const char* const pairs[][2] = {{"Life", "LifeVariation"},          {"TargetSize", "SizeVariation"},
                                    {"SizeGrowthTime", "SizeFadeTime"}, {"Speed", "SpeedVariation"}};
    // Each pair takes 8 bytes from offset 40 on: Life is at 40 and LifeVariation at 44, and the
    // last pair, Speed and SpeedVariation, is at 64 and 68.
    for (uint32_t i = 0; i < 4; ++i) {
        setFloat(pairs[i][0], r.f32(40 + 8 * i));
        setFloat(pairs[i][1], r.f32(44 + 8 * i));
    }
    const int32_t directionKind = r.i32(72);
    const SResView direction = Database->target(r.at(76));
    if (directionKind == 2 && direction.has(0, 8)) {
        setFloat("DirectionVariation", direction.f32(4));
    } else if (directionKind == 1 && direction.has(0, 16)) {
        for (uint32_t i = 0; i < 3; ++i) setFloat("Direction", direction.f32(4 * i), i);
        setFloat("DirectionVariation", direction.f32(12));
    } else if (directionKind == 0) {
        // Only X and Z are cleared. Y keeps the value the system already had, so the direction
        // stays on the Y axis.
        setFloat("Direction", 0, 0);
        setFloat("Direction", 0, 2);
    }
    setFloat("AnimOffset", r.f32(92));
    setFloat("AnimOffsetVariation", r.f32(96));
    setInt("DiffuseColorAnimKeyMappingType", r.i32(100));
    setFloat("DiffuseColorAnimLength", r.f32(104));
    setFloat("DiffuseColorAnimLengthVariation", r.f32(108));
    // A multiplier left at 0 in the file means none.
    setFloat("DiffuseColorAnimScaleMultiplier", r.f32(112) == 0 ? 1.0f : r.f32(112));
    setFloat("DiffuseColorAnimScaleMultiplierVariation", r.f32(116));
    setFloat("SpinTime", r.f32(120));
    setFloat("SpinVariation", r.f32(124));
    setFloat("SpinPhase", r.f32(128));
    setFloat("SpinPhaseVariation", r.f32(132));
    const int32_t spinKind = r.i32(136);
    setInt("SpinAxisType", spinKind);
    const SResView axis = Database->target(r.at(140));
    // If kind 1 lacks its values, neither branch runs and the axis keeps its present setting.
    // Every other kind clears X, Z and the variation but leaves Y alone.
    if (spinKind == 1 && axis.has(0, 16)) {
        for (uint32_t i = 0; i < 3; ++i) setFloat("SpinAxis", axis.f32(4 * i), i);
        setFloat("SpinAxisVariation", axis.f32(12));
    } else if (spinKind != 1) {
        setFloat("SpinAxis", 0, 0);
        setFloat("SpinAxis", 0, 2);
        setFloat("SpinAxisVariation", 0);
    }
}

void CParticleSystemSceneNode::setupRenderBuffers(IVideoDriver* driver) {
    if (!System) return;
    // A generated mesh replaces the one createSystem was given; otherwise that mesh is used.
    // RenderMesh must be settled here, as both the parameter and the index buffer below depend on
    // it.
    if (GeneratedMesh) RenderMesh = System->generateRenderMesh(driver, VertexFormat);
    System->setObjectParameter("RenderMesh", RenderMesh.get());
    RefPtr<IBuffer> indices = System->createIndexBuffer(driver, RenderMesh.get());
    System->setObjectParameter("OutIndexBuffer", indices.get());
}

// Finds the animation tracks for each material by the material's name, then records which
// parameters of the first material render and onAnimate will use. finishSetup comes last, once the
// tracks and the material have been set.
void CParticleSystemSceneNode::bindAnimation() {
    if (!System) return;
    CColladaAnimationStreamingManager* streaming = CColladaAnimationStreamingManager::getInstance();
    const SColladaRoot* fileRoot = Database ? Database->getRoot() : nullptr;
    for (const RefPtr<CMaterial>& material : Materials) {
        CMaterialRenderer* renderer = material->getRenderer();
        // 0xFFFF stands for no such parameter, both here and in the two indices stored at the end.
        const uint16_t colour = renderer ? renderer->getParameterIDByType(ESPT_DIFFUSE_COLOR, 0, false) : 0xFFFF;
        // A file that keeps its animations: the block of the first clip (else the default
        // range) at its first key is the system's animation data while tracks are bound.
        SStreamedAnimationBlock* block = nullptr;
        const CColladaResFile* file = Database ? Database->getFile() : nullptr;
        if (streaming && fileRoot && file && !*file->getStreamFileName()) {
            SAnimationBlockRequest request;
            request.Library = Database.get();
            request.Clip = Database->getAnimationClip(0);
            const int32_t first = request.Clip ? request.Clip->Start : fileRoot->DefaultRange.Start;
            // The key is unsigned, so a negative start is raised to 0: a clip starting at -5 asks
            // for key 0.
            request.Key = uint32_t(std::max(first, 0));
            streaming->acquireBlock(request, block);
            if (block) System->setDataParameter("AnimationDatabase", &block->KeyData);
        }
        const char* name = material->getName();
        // Three lookups run from specific to general, and the first hit wins: the renderer's own
        // name for the colour parameter, the plain diffuse channel, then the fixed sub-target
        // name.
        const SColladaAnimation* track = nullptr;
        if (Database) {
            if (colour != 0xFFFF)
                track = Database->findAnimationByName(name, kMaterialParameterChannel,
                                                      renderer->getParameter(colour)->Name.c_str());
            if (!track) track = Database->findAnimation(name, kDiffuseColorChannel, kWholeTarget);
            if (!track) track = Database->findAnimationByName(name, kMaterialParameterChannel, kDiffuseColorSubTarget);
        }
        // This is set even when no track was found, so null replaces the track of an earlier
        // material. The texture transform below is set only on a hit and keeps an earlier one.
        System->setDataParameter("DiffuseColorTrack", track);
        if (const SColladaAnimation* transform =
                Database ? Database->findAnimation(name, kTextureTransformChannel, kWholeTarget) : nullptr) {
            System->setDataParameter("TextureTransformTrack", transform);
            HasTextureTransformTrack = true;
        }
        if (block) streaming->releaseBlock(block);
    }
    CMaterial* first = Materials.empty() ? nullptr : Materials.front().get();
    CMaterialRenderer* renderer = first ? first->getRenderer() : nullptr;
    // Only the first material counts from here on, matching onAnimate and render, which also use
    // Materials.front().
    ColorParameterIndex = renderer ? renderer->getParameterIDByType(ESPT_DIFFUSE_COLOR, 0, false) : 0xFFFF;
    TextureMatrixParameterIndex = renderer ? renderer->getParameterIDByType(ESPT_TEXTURE_MATRIX, 0, false) : 0xFFFF;
    System->setDataParameter("RenderMaterial", first);
    System->finishSetup();
}

// Links the system to the force nodes its instance refers to. The instance holds a count at offset
// 0 and a reference to a list of 4-byte text references at offset 4.
void CParticleSystemSceneNode::attachForces(CRootSceneNode* root) {
    if (!root || !System || !Database || !Instance.has(0, 8)) return;
    const int32_t count = Instance.i32(0);
    const SResView list = Database->target(Instance.at(4));
    // The count comes from the file, so each entry is also checked against the list's real extent.
    // The offset is computed in 64 bits so that a large index cannot wrap round and pass.
    for (int32_t i = 0; i < count && list.has(uint64_t(i) * 4, 4); ++i) {
        const char* reference = Database->text(list.at(uint32_t(i) * 4));
        if (!reference || !*reference) continue;
        // The first character is skipped without a test, so "#wind" looks up "wind". A group that
        // is not found is ignored and the remaining references are still handled.
        RefPtr<ISceneNode> group = root->findNodeByUID(reference + 1); // after the '#'
        if (!group) continue;
        // Only direct children of the group are examined; forces nested deeper are not linked.
        for (ISceneNode* child : group->getChildren())
            if (child->getType() == IParticleForceSceneNode::kType)
                static_cast<IParticleForceSceneNode*>(child)->link(System.get());
    }
}

uint32_t CParticleSystemSceneNode::getParticleCount() const {
    return System ? uint32_t(System->getParticles().size()) : 0;
}

void* CParticleSystemSceneNode::getSystemParameter(const char* name) {
    return System ? System->getParameter(name) : nullptr;
}

void CParticleSystemSceneNode::onAnimate(float timeMs) {
    ISceneNode::onAnimate(timeMs);
    if (!System) return;
    // The system receives the address of the matrix, which is why the destructor has to withdraw
    // it.
    System->setTransformation(&getAbsoluteTransformation());
    FrameTime = timeMs;
    color colour(255, 255, 255, 255);
    // White is assigned again on failure, so nothing a failed read may have left in colour reaches
    // the particles.
    if (Materials.empty() || !Materials.front()->getParameterCvtColor(ColorParameterIndex, 0, colour))
        colour = color(255, 255, 255, 255);
    // The system counts in seconds: 1500 ms is passed as 1.5.
    System->update(timeMs / 1000.0f, colour);
}

int32_t CParticleSystemSceneNode::onRegisterSceneNode(intptr_t context) {
    // A node without particles, or without a system, is not queued at all, which spares render the
    // work of binding and baking nothing.
    if (getParticleCount() > 0)
        if (ISceneNodeRegistrar* target = SceneManager ? SceneManager->getRegistrationTarget() : nullptr)
            target->registerNodeForRendering(this, context, Materials.empty() ? nullptr : Materials.front().get(), 0,
                                             ESNRP_TRANSPARENT, nullptr, 0x7FFFFFFF);
    return 1;
}

// Bakes the particles into this frame's vertex buffer and draws them in one call. The view matrix
// must be in place before bake, and the material's parameters before setMaterial.
void CParticleSystemSceneNode::render(uint32_t) {
    kzf::ProfileScope scope("[Quarra] CParticleSystemSceneNode : render");
    IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    // A node the file gave no material has nothing to draw its particles with.
    if (!driver || !System || Materials.empty()) return;
    // 1. The view the particles face.
    const ICameraSceneNode* camera = SceneManager->getActiveCamera();
    // Without an active camera a default matrix is used, so the view of an earlier frame is not
    // left in the parameter.
    const matrix4 view = camera ? camera->getViewMatrix() : matrix4();
    if (ViewMatrixParameter) std::memcpy(ViewMatrixParameter, view.pointer(), 16 * sizeof(float));
    // 2. Particles live in world space; a system that follows its node is placed at it.
    matrix4 world;
    // Only the translation is taken over; rotation and scale are not put into the world matrix.
    if (System->getOrientation().FlagD) world.setTranslation(System->getTranslation());
    driver->setTransform(ETS_WORLD, world);
    // 3. This frame's vertex data.
    CVertexStreams* streams = System->getVertexStreams();
    const uint32_t meshVertices = RenderMesh && RenderMesh->VertexStreams ? RenderMesh->VertexStreams->VertexCount : 0;
    // Every particle gets its own copy of the mesh: 4 mesh vertices and 100 particles need room
    // for 400.
    const uint32_t vertices = meshVertices * getParticleCount();
    // Leaving here skips the release at the end, which is meant for a binding that became ready.
    if (driver->bindProcessedVertices(0, 0, vertices, VertexFormat, streams, nullptr, false) != EBPV_READY) return;
    // 4. The particles baked into it.
    if (streams) streams->updateFlags(false);
    CVertexStreams* baked = nullptr;
    SPrimitiveDescription primitives;
    if (System->bake(baked, primitives)) {
        // 5. The texture transform and colour the particles bring themselves.
        CMaterial* material = Materials.empty() ? nullptr : Materials.front().get();
        // The material's own matrix and colour are set to neutral values because the baked
        // vertices already carry them; otherwise they would be applied twice.
        if (material && HasTextureTransformTrack) material->setParameterMatrix(TextureMatrixParameterIndex, 0, matrix4());
        if (material && System->writesVertexColors())
            material->setParameterCvtColor(ColorParameterIndex, 0, color(255, 255, 255, 255));
        // 6. The draw.
        driver->setMaterial(material, material ? material->getTechnique() : 255, nullptr);
        driver->drawPrimitives(baked, primitives);
    }
    // This stands outside the bake test so that the binding is given back even when nothing was
    // baked or drawn.
    driver->releaseVertexBinding(0, streams, VertexFormat, nullptr);
}

} // namespace quarra
