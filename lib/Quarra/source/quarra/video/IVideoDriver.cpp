/*
 * Implements the part of a video driver that is shared by its backends: frame statistics, dynamic
 * batching, scratch drawing, render target stack, material commits, global parameters and texture
 * checks. setMaterial picks the material and, with batching on, a baker. drawPrimitives then
 * either calls the backend's drawImpl or bakes the geometry into the current batch record, which
 * flushBatch later draws. Changes that affect pending geometry, such as a new render target, flush
 * the batch first. The driver owns the managers it created itself, and its destructor and
 * releaseDrawResources depend on a strict order of release.
 */
#include "quarra/video/IVideoDriver.h"

#include "quarra/IDevice.h"
#include "quarra/core/Log.h"
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/core/Timer.h"
#include "quarra/debugger/CDebugger.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/task/CCpuTask.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/collada/IProcessedVertexProvider.h"
#include "quarra/scene/CAppendMeshBuffer.h"
#include "quarra/video/C2DHelper.h"
#include "quarra/video/CDriverBinding.h"
#include "quarra/video/CGenericBaker.h"
#include "quarra/video/TriangleListIndices.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CLight.h"
#include "quarra/video/CLookUpTableManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/IShader.h"
#include "quarra/video/IShaderManager.h"
#include "quarra/video/ITexture.h"

#include "kzf/app/App.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace quarra {

namespace {

// Opens a debugger render event for a scope when a debugger exists.
class DebugEventScope {
public:
    // Keeps the debugger it found at the start, so the end event reaches the same one that
    // received the begin event.
    explicit DebugEventScope(int32_t kind, const CVertexStreams* streams = nullptr,
                             const SPrimitiveDescription* primitives = nullptr)
        : debugger_(CDebugger::getInstance()) {
        if (!debugger_) return;
        if (streams || primitives) debugger_->beginEvent(kind, streams, primitives);
        else debugger_->beginEvent(kind);
    }
    ~DebugEventScope() {
        if (debugger_) debugger_->endEvent();
    }
    DebugEventScope(const DebugEventScope&) = delete;
    DebugEventScope& operator=(const DebugEventScope&) = delete;

private:
    CDebugger* debugger_;
};

// A vertex of scratch record A.
struct SColorPositionVertex {
    color Color;
    float X, Y, Z;
};
static_assert(sizeof(SColorPositionVertex) == 16, "record A has a stride of 16 bytes");

void setStream(CVertexStreams& streams, uint32_t attribute, IBuffer* buffer, uint32_t offset, uint16_t valueType,
               uint16_t components, uint16_t stride) {
    SVertexStream* s = streams.findStream(attribute);
    // An attribute the streams were not allocated with is skipped without an error.
    if (s == streams.getStreamsEnd()) return;
    s->Buffer = buffer;
    s->Offset = offset;
    s->ValueType = valueType;
    s->ComponentCount = components;
    s->Stride = stride;
}

bool isPowerOfTwo(uint32_t v) {
    return std::has_single_bit(v);
}

// Moves each channel of `c` toward `target` by t, truncated and capped at 255.
color lerpColor(color c, color target, float t) {
    auto channel = [t](uint8_t from, uint8_t to) {
        // From 200 toward 100 with t = 0.25 this gives 175. The negated test also sends a NaN to
        // 0, which a plain comparison with <= would let through to the conversion.
        float v = float(from) + t * (float(to) - float(from));
        if (!(v > 0.0f)) return uint8_t(0);
        return v >= 255.0f ? uint8_t(255) : uint8_t(v);
    };
    return color(channel(c.R, target.R), channel(c.G, target.G), channel(c.B, target.B), channel(c.A, target.A));
}

bool isIdentity(const matrix4& m) {
    // The flag answers without looking at the elements; the full comparison runs only when it is
    // not set.
    return m.getDefinitelyIdentityMatrix() || m.equals(IdentityMatrix);
}

const char kDynamicLight[] = "DynamicLight";
const char kSceneAmbientLight[] = "SceneAmbientLight";
const char kFogColor[] = "FogColor";
const char kFogDensity[] = "FogDensity";
const char kFogStartEnd[] = "FogStartEnd";
const char kFramebufferColor[] = "FramebufferColor";
const char kFramebufferDepth[] = "FramebufferDepth";

} // namespace

// ----------------------------------------------------------------------------------------------

void SFrameRateCounter::registerFrame(uint32_t now, uint32_t primitives, uint32_t drawCalls3D, uint32_t drawCalls2D,
                                      uint32_t textureBindings) {
    // Adds one frame to the running totals and refreshes the rates once at least 1500 ms have
    // passed. 100 frames in 1600 ms are 62.5 per second and are reported as 63, since the rates
    // round up.
    ++FramesInPeriod;
    TotalPrimitives += primitives;
    PrimitivesInPeriod += primitives;
    PrimitivesLastFrame = primitives;
    DrawCalls3D = drawCalls3D;
    DrawCalls2D = drawCalls2D;
    TextureBindings = textureBindings;
    // Unsigned subtraction gives the right elapsed time even when the timer wraps past its maximum
    // between the two readings.
    const uint32_t elapsed = now - PeriodStart;
    if (elapsed < 1500) return;
    const float inverse = 1.0f / float(elapsed);
    FPS = uint32_t(std::ceil(inverse * float(1000u * FramesInPeriod)));
    PrimitivesPerSecond = uint32_t(std::ceil(inverse * float(1000u * PrimitivesInPeriod)));
    FramesInPeriod = 0;
    PrimitivesInPeriod = 0;
    PeriodStart = now;
}

// ----------------------------------------------------------------------------------------------

// The "VideoDriver" page: the debugger switches force texture commit and dynamic batching.
class IVideoDriver::CTweakPage : public Tweakable {
public:
    // Copies the option bits into bools the page can point at. The driver must already have its
    // Options, and it must outlive the page, which keeps a plain pointer to it.
    explicit CTweakPage(IVideoDriver* driver) : Tweakable("VideoDriver"), driver_(driver) {
        forceCommitTexture_ = (driver->Options & EVDO_FORCE_TEXTURE_COMMIT) != 0;
        dynamicBatching_ = (driver->Options & EVDO_DYNAMIC_BATCHING) != 0;
        AddBool("ForceCommitTexture", &forceCommitTexture_);
        AddBool("DynamicBatching", &dynamicBatching_);
        SetRangeAndDesc("DynamicBatching", "", "Enable dynamic batching");
    }

    void sendValues(IWriteFile* stream) override {
        // The option can change without the page, for example while a texture upload is forced, so
        // the bool is read again before it is sent.
        dynamicBatching_ = (driver_->Options & EVDO_DYNAMIC_BATCHING) != 0;
        Tweakable::sendValues(stream);
    }

protected:
    void onValueChanged(const char* name) override {
        // Edits go through setOption so that disallowed options stay off and a batch is flushed
        // when batching is switched off.
        if (std::strcmp(name, "ForceCommitTexture") == 0)
            driver_->setOption(EVDO_FORCE_TEXTURE_COMMIT, forceCommitTexture_);
        else if (std::strcmp(name, "DynamicBatching") == 0)
            driver_->setOption(EVDO_DYNAMIC_BATCHING, dynamicBatching_);
    }

private:
    IVideoDriver* driver_;
    bool forceCommitTexture_ = false;
    bool dynamicBatching_ = false;
};

// ----------------------------------------------------------------------------------------------

IVideoDriver::IVideoDriver(IDevice* device, IShaderManager* shaderManager,
                           CMaterialRendererManager* materialRendererManager, CTextureManager* textureManager,
                           CLookUpTableManager* lutManager, CGlobalMaterialParameterManager* globalParameters,
                           CLight* defaultLight)
    : Device(device), ShaderManager(shaderManager) {
    // A light passed in is shared as it is. Only one allocated here is given the neutral black
    // ambient values below.
    if (defaultLight) {
        DefaultLight = defaultLight;
    } else {
        CLight::allocate(DefaultLight);
    }
    if (!defaultLight && DefaultLight) {
        CLight& light = *DefaultLight;
        light.AmbientColor = light.DiffuseColor = light.SpecularColor = colorf(0, 0, 0, 0);
        light.setAttenuation(vector3d(1, 0, 0));
        light.Radius = 0;
        light.setInnerConeAngle(0);
        light.setOuterConeAngle(0);
        light.setFalloff(0);
        light.Type = ELT_AMBIENT;
        light.setCastShadows(false);
    }

    // The shader manager comes first and takes this driver for its base directory and bindings. It
    // is deleted in the destructor, so the driver takes ownership of it.
    if (ShaderManager) ShaderManager->init(this, true);
    addFeature(EVDF_TEXTURE_2D);

    MaterialRendererManager = materialRendererManager;
    // A manager passed in belongs to the caller, one created here to the driver. The flag records
    // this, and the destructor deletes only the flagged ones.
    if (!MaterialRendererManager) {
        MaterialRendererManager = new CMaterialRendererManager(this);
        DriverFlags |= EDF_OWNS_RENDERER_MANAGER;
    }
    TextureManager = textureManager;
    if (!TextureManager) {
        TextureManager = new CTextureManager(this, device ? device->getFileSystem() : nullptr);
        DriverFlags |= EDF_OWNS_TEXTURE_MANAGER;
    }
    LookUpTableManager = lutManager;
    if (!LookUpTableManager) {
        LookUpTableManager = new CLookUpTableManager(this);
        DriverFlags |= EDF_OWNS_LUT_MANAGER;
    }

    GlobalParameters = globalParameters;
    if (GlobalParameters) {
        char name[64];
        std::snprintf(name, sizeof name, "%s0", kDynamicLight);
        FirstDynamicLightId = GlobalParameters->getParameterID(name);
        // Shared parameters were registered by another driver. 0xFFFF means the first light is not
        // there, and then the other ids are not looked up either.
        if (FirstDynamicLightId != 0xFFFF) {
            std::snprintf(name, sizeof name, "%s0", kFogColor);
            FirstFogColorId = GlobalParameters->getParameterID(name);
            std::snprintf(name, sizeof name, "%s0", kFramebufferColor);
            FirstFramebufferColorId = GlobalParameters->getParameterID(name);
            SceneAmbientLightId = GlobalParameters->getParameterID(kSceneAmbientLight);
        }
    } else {
        GlobalParameters = new CGlobalMaterialParameterManager(this);
        DriverFlags |= EDF_OWNS_GLOBAL_PARAMETERS;
    }

    // Created last, because its constructor reads the driver's options.
    TweakPage = std::make_unique<CTweakPage>(this);
}

IVideoDriver::~IVideoDriver() {
    // Clearing the offsets also takes this driver out of the global count of drivers that have
    // such a table.
    setTechniqueMapOffsets(nullptr, 0);
    // Baker, batch material and source copy go before the ring, and before the managers and
    // bindings they came from.
    releaseBatchState();
    BatchRing.clear();
    CurrentBatch = nullptr;
    // The last material drawn with holds its textures: they leave their manager's memory
    // budget as they go, so they go before the managers. So do the batch materials the
    // shaders' bindings keep from the last batching with each shader.
    CurrentMaterial = nullptr;
    if (ShaderManager) ShaderManager->releaseUnreferencedBindings();
    if (DriverFlags & EDF_OWNS_RENDERER_MANAGER) delete MaterialRendererManager;
    MaterialRendererManager = nullptr;
    if (DriverFlags & EDF_OWNS_TEXTURE_MANAGER) delete TextureManager;
    TextureManager = nullptr;
    if (DriverFlags & EDF_OWNS_LUT_MANAGER) delete LookUpTableManager;
    LookUpTableManager = nullptr;
    if (DriverFlags & EDF_OWNS_GLOBAL_PARAMETERS) delete GlobalParameters;
    GlobalParameters = nullptr;
    TweakPage.reset();
    RenderTargets.clear();
    DefaultLight = nullptr;
    // Goes last of the managers, after the bindings, the material renderers and the textures have
    // been released above.
    delete ShaderManager;
    ShaderManager = nullptr;
}

// --- frame -------------------------------------------------------------------------------------

bool IVideoDriver::beginScene() {
    // Starts a frame by zeroing the counters that endScene hands to the frame rate statistics. The
    // frame number is also what a newly initialised texture records as its last bound frame.
    InScene = true;
    ++FrameNumber;
    PrimitivesDrawn = 0;
    DrawCalls3D = 0;
    DrawCalls2D = 0;
    TextureBindings = 0;
    return true;
}

bool IVideoDriver::endScene() {
    FrameRate.registerFrame(Timer::getTime(), PrimitivesDrawn, DrawCalls3D, DrawCalls2D, TextureBindings);
    InScene = false;
    return true;
}

uint32_t IVideoDriver::getPrimitiveCountDrawn(uint32_t mode) const {
    switch (mode) {
    case 0: return FrameRate.PrimitivesLastFrame;
    case 1: return FrameRate.PrimitivesPerSecond;
    default: return FrameRate.TotalPrimitives;
    }
}

// --- drawing -----------------------------------------------------------------------------------

void IVideoDriver::drawPrimitives(CVertexStreams* streams, const SPrimitiveDescription& primitives, void* reserved,
                                  RefPtr<IRefCounted>*) {
    DebugEventScope event(CDebugger::EEK_DRAW_PRIMITIVES, streams, &primitives);
    if (primitives.IndexCount == 0) return;
    if (batching()) {
        batchDraw(streams, primitives, reserved);
        return;
    }
    DriverFlags &= ~uint32_t(EDF_MATERIAL_COMMITTED);
    drawImpl(streams, primitives, reserved);
}

bool IVideoDriver::batching() const {
    // The ring exists only between createDrawResources and releaseDrawResources, so outside that
    // span draws go directly to the backend even with the option on.
    return (Options & EVDO_DYNAMIC_BATCHING) && CurrentBatch;
}

// Bakes one draw into the current record so that many small draws become one. Draws that cannot be
// baked are issued directly, after the batch unless EVDO_KEEP_BATCH is set. A record that is too
// full is flushed first.
void IVideoDriver::batchDraw(CVertexStreams* streams, const SPrimitiveDescription& primitives, void* reserved) {
    CAppendMeshBuffer* b = CurrentBatch;
    // A record that changed hands at a flush outside setMaterial (a render-state change) has
    // not been given the baker's layout yet; it must have it before anything is measured.
    if ((DriverFlags & EDF_BATCH_LAYOUT_CHANGED) && Baker) {
        DriverFlags &= ~uint32_t(EDF_BATCH_LAYOUT_CHANGED);
        Baker->setTargetBatch(b);
    }
    // The vertex range is half open, so 10 to 14 means 4 vertices, and an inverted range counts as
    // none.
    const uint32_t n = primitives.EndVertex > primitives.FirstVertex ? primitives.EndVertex - primitives.FirstVertex : 0;
    const uint64_t k = primitives.getPrimitiveCount();
    // Quads take two triangles each in the batch's triangle list.
    const uint64_t triangles = getTriangleListTriangleCount(primitives.PrimitiveType, uint32_t(k));
    // A record without a layout has stride 0, so 1 and 2 stand in to keep the divisions below
    // valid.
    const uint32_t stride = b->VertexStride ? b->VertexStride : 1;
    const uint32_t indexSize = b->IndexSize ? b->IndexSize : 2;
    // Tests the record's whole capacity, not what is free: a draw that would not fit even an empty
    // record can never be batched. Points and lines are excluded as the batch is a triangle list,
    // and so are index buffers that are not 16-bit.
    const bool batchable = Baker && BatchMaterial && SourceMaterialCopy && b->VertexStreams && b->VertexBuffer &&
                           b->IndexBuffer && b->VertexCapacity / stride >= n &&
                           b->IndexCapacity / indexSize >= 3 * triangles && n <= BatchVertexLimit &&
                           primitives.PrimitiveType > EPT_LINES &&
                           (!primitives.IndexBuffer || primitives.IndexType == EIT_16BIT);
    if (!batchable) {
        // Pending geometry was submitted earlier and has to appear first, so it is drawn before
        // this one unless the caller asked to keep the batch.
        if (!(Options & EVDO_KEEP_BATCH)) flushAndRetarget();
        commitMaterial(SourceMaterialCopy, SourceTechnique, CurrentAttributeMap);
        drawImpl(streams, primitives, reserved);
        // The kept batch still expects its own material, so that is committed again after the
        // direct draw.
        if (Options & EVDO_KEEP_BATCH) commitMaterial(BatchMaterial.get(), 0, CurrentAttributeMap);
        return;
    }

    auto freeVertices = [&] { return (b->VertexCapacity - std::min(b->VertexBytesUsed, b->VertexCapacity)) / stride; };
    auto freeIndices = [&] { return (b->IndexCapacity - std::min(b->IndexBytesUsed, b->IndexCapacity)) / indexSize; };
    // Flushes when vertices or indices run out, or when 16-bit indices could not reach the new
    // vertices. With 65000 vertices stored, 600 more make 65600, which is over 65535.
    if (freeVertices() < n || freeIndices() < 3 * triangles ||
        (indexSize == 2 && uint64_t(b->VertexBytesUsed / stride) + n > 65535)) {
        flushAndRetarget();
        // The flush moved on to another record of the ring, so the pointer and the two sizes must
        // be read again; its layout may differ.
        b = CurrentBatch;
    }
    const uint32_t bStride = b->VertexStride ? b->VertexStride : 1;
    const uint32_t bIndexSize = b->IndexSize ? b->IndexSize : 2;
    // Buffers are mapped at the first draw into a record and stay mapped across later ones.
    // flushBatch unmaps them before drawing.
    if (!b->MappedVertices)
        b->MappedVertices = static_cast<uint8_t*>(b->VertexBuffer->mapRange(EBA_CLIENT_WRITE, 0, b->VertexBuffer->Size));
    if (!b->MappedIndices)
        b->MappedIndices = static_cast<uint8_t*>(b->IndexBuffer->mapRange(EBA_CLIENT_WRITE, 0, b->IndexBuffer->Size));

    SVertexAttributeStreamMap ownTable(*streams);
    // The attribute map's table for the source technique is preferred. Without one, a table
    // derived from the incoming streams themselves is used, and it has to live until bake returns.
    const int8_t* table = CurrentAttributeMap ? CurrentAttributeMap->getPassTable(SourceTechnique, 0) : nullptr;
    if (!table) table = ownTable.StreamIndex;
    // These are the positions where the new data starts. With 2-byte indices a triangle takes 6
    // bytes, so 60 used bytes mean 10 triangles are already there.
    const uint32_t verticesBefore = b->VertexBytesUsed / bStride;
    const uint32_t trianglesBefore = b->IndexBytesUsed / (bIndexSize * 3);
    Baker->bake(streams, primitives, SourceMaterialCopy, SourceTechnique, table, b->VertexStreams.get(), b->PrimitiveStream,
                BatchMaterial.get(), Baker->getBatchAttributeMap(), this, primitives.FirstVertex, primitives.EndVertex, 0,
                uint32_t(k), verticesBefore, trianglesBefore, -1);
    // Taking the maximum keeps a higher count if the baker has already advanced it. With stride
    // 24, 10 vertices before and 4 new ones, the record ends at 336 bytes and holds 14 vertices.
    b->VertexBytesUsed = std::max(b->VertexBytesUsed, bStride * (verticesBefore + n));
    b->VertexStreams->VertexCount = b->VertexBytesUsed / bStride;
    b->IndexBytesUsed = std::max<uint32_t>(b->IndexBytesUsed, uint32_t(bIndexSize * 3 * (triangles + trianglesBefore)));
    b->PrimitiveStream.IndexCount = b->IndexBytesUsed / bIndexSize;
    b->PrimitiveStream.FirstVertex = 0;
    b->PrimitiveStream.EndVertex = b->VertexStreams->VertexCount;
}

// For use inside a draw: flushes, and if the next record has another layout key, lets the baker
// set up its layout before anything is written to it.
void IVideoDriver::flushAndRetarget() {
    flushBatch();
    if (DriverFlags & EDF_BATCH_LAYOUT_CHANGED) {
        DriverFlags &= ~uint32_t(EDF_BATCH_LAYOUT_CHANGED);
        if (Baker) Baker->setTargetBatch(CurrentBatch);
    }
}

// Draws what the current record holds and moves to the next record. Does nothing without a record,
// and an empty one is only unmapped and stays current.
void IVideoDriver::flushBatch() {
    CAppendMeshBuffer* b = CurrentBatch;
    if (!b) return;
    // The backend has to see finished buffers, so both are unmapped before the draw. The null
    // pointers make the next batched draw map them again.
    if (b->MappedVertices || b->MappedIndices) {
        if (b->MappedVertices && b->VertexBuffer) b->VertexBuffer->unmap();
        if (b->MappedIndices && b->IndexBuffer) b->IndexBuffer->unmap();
        b->MappedVertices = nullptr;
        b->MappedIndices = nullptr;
    }
    const uint32_t stride = b->VertexStride ? b->VertexStride : 1;
    const uint32_t indexSize = b->IndexSize ? b->IndexSize : 2;
    const uint32_t v = b->VertexBytesUsed / stride;
    const uint32_t i = b->IndexBytesUsed / indexSize;
    if (v == 0 || i == 0 || !b->VertexStreams) return;
    b->PrimitiveStream.IndexCount = i;
    b->PrimitiveStream.FirstVertex = 0;
    b->PrimitiveStream.EndVertex = v;
    b->VertexStreams->VertexCount = v;
    // The baker moved the vertices into world space.
    const matrix4 world = getTransform(ETS_WORLD);
    const bool moved = !isIdentity(world);
    if (moved) setTransform(ETS_WORLD, IdentityMatrix);
    const CMaterialVertexAttributeMap* map = CurrentAttributeMap;
    // The batch has the baker's vertex layout, not the caller's, so its attribute map replaces the
    // current one for this draw only.
    if (Baker) CurrentAttributeMap = Baker->getBatchAttributeMap();
    drawImpl(b->VertexStreams.get(), b->PrimitiveStream, nullptr);
    CurrentAttributeMap = map;
    if (moved) setTransform(ETS_WORLD, world);

    b->clear();
    BatchIndex = (BatchIndex + 1) % uint32_t(BatchRing.size());
    CurrentBatch = BatchRing[BatchIndex].get();
    // Comparing keys avoids a needless layout setup. When they differ the flag is left for
    // setMaterial, batchDraw or flushAndRetarget to act on.
    if (CurrentBatch->LayoutKey != b->LayoutKey) DriverFlags |= EDF_BATCH_LAYOUT_CHANGED;
}

// Common end of the scratch draws: builds the primitive description for stream record 0 or 1,
// draws, and then detaches the callers' memory from the buffers. The caller has filled the buffers
// and set VertexCount beforehand.
void IVideoDriver::drawScratch(uint32_t record, uint32_t indexCount, uint32_t endVertex, uint16_t indexType,
                               uint16_t primitiveType) {
    SPrimitiveDescription p;
    if (indexType != EIT_NONE) p.IndexBuffer = DrawIndexBuffer;
    p.IndexCount = indexCount;
    p.FirstVertex = 0;
    p.EndVertex = endVertex;
    p.IndexType = indexType;
    p.PrimitiveType = primitiveType;
    drawPrimitives(DrawStreams[record].get(), p);
    // The scratch buffers lent the caller's memory only for the draw.
    DrawVertexBuffers[0]->setData(0, nullptr, false);
    DrawVertexBuffers[1]->setData(0, nullptr, false);
    DrawIndexBuffer->setData(0, nullptr, false);
}

void IVideoDriver::draw3DLine(const vector3d& start, const vector3d& end, color c) {
    if (!hasDrawResources()) return;
    // The array is on the stack and is lent to the buffer without a copy, which works because
    // drawScratch detaches it before this method returns.
    SColorPositionVertex v[2] = {{c, start.X, start.Y, start.Z}, {c, end.X, end.Y, end.Z}};
    DrawVertexBuffers[0]->setData(sizeof v, v, false);
    DrawVertexBuffers[0]->markDirty();
    DrawStreams[0]->VertexCount = 2;
    drawScratch(0, 2, 2, EIT_NONE, EPT_LINES);
}

// Draws lines from separate position and colour arrays, with two 16-bit indices per line. Nothing
// is drawn if an array is missing or a count is zero.
void IVideoDriver::draw3DLineList(const float* positions, const uint16_t* indices, const color* colors,
                                  uint32_t vertexCount, uint32_t lineCount) {
    if (!hasDrawResources() || !positions || !indices || !colors || vertexCount == 0 || lineCount == 0) return;
    // Sizes in bytes: 12 for three floats of position and 4 for a colour per vertex, and 4 for the
    // two indices of a line. The buffers only read the arrays, so const is cast away for setData.
    DrawVertexBuffers[0]->setData(vertexCount * 12, const_cast<float*>(positions), false);
    DrawVertexBuffers[1]->setData(vertexCount * 4, const_cast<color*>(colors), false);
    DrawIndexBuffer->setData(lineCount * 4, const_cast<uint16_t*>(indices), false);
    DrawVertexBuffers[0]->markDirty();
    DrawVertexBuffers[1]->markDirty();
    DrawIndexBuffer->markDirty();
    DrawStreams[1]->VertexCount = vertexCount;
    drawScratch(1, 2 * lineCount, vertexCount, EIT_16BIT, EPT_LINES);
}

void IVideoDriver::draw3DTriangleOutline(const triangle3d& triangle, color c) {
    const float positions[9] = {triangle.pointA.X, triangle.pointA.Y, triangle.pointA.Z,
                                triangle.pointB.X, triangle.pointB.Y, triangle.pointB.Z,
                                triangle.pointC.X, triangle.pointC.Y, triangle.pointC.Z};
    // Each pair is one side, and the last returns from corner 2 to corner 0 to close the outline.
    static const uint16_t indices[6] = {0, 1, 1, 2, 2, 0};
    const color colors[3] = {c, c, c};
    draw3DLineList(positions, indices, colors, 3, 3);
}

void IVideoDriver::draw3DBox(const box3d& box, color c) {
    // Corner i takes the maximum on X for bit 0, on Y for bit 1 and on Z for bit 2.
    float positions[24];
    // Corner 5 is binary 101, so it takes the maximum X, the minimum Y and the maximum Z.
    for (int i = 0; i < 8; ++i) {
        positions[3 * i + 0] = (i & 1) ? box.MaxEdge.X : box.MinEdge.X;
        positions[3 * i + 1] = (i & 2) ? box.MaxEdge.Y : box.MinEdge.Y;
        positions[3 * i + 2] = (i & 4) ? box.MaxEdge.Z : box.MinEdge.Z;
    }
    // The first four pairs differ in bit 0 and run along X, the next four in bit 1 along Y, and
    // the last four in bit 2 along Z. That makes the 12 edges.
    static const uint16_t indices[24] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3, 4, 6, 5, 7, 0, 4, 1, 5, 2, 6, 3, 7};
    color colors[8];
    std::fill(std::begin(colors), std::end(colors), c);
    draw3DLineList(positions, indices, colors, 8, 12);
}

// Uses the integer coordinates as they are with Z 0, so the current transforms decide where the
// line appears.
void IVideoDriver::draw2DLine(const vector2di& start, const vector2di& end, color c) {
    draw3DLine(vector3d(float(start.X), float(start.Y), 0), vector3d(float(end.X), float(end.Y), 0), c);
}

void IVideoDriver::draw2DLineList(const vector2di* points, const uint16_t* indices, const color* colors,
                                  uint32_t pointCount, uint32_t lineCount) {
    if (!hasDrawResources() || !points || pointCount == 0) return;
    // Line drawing takes three floats per point, so the points are widened into a temporary block.
    // It can be freed right after the call, as lines are never batched and the draw has been
    // issued by then.
    auto* positions = static_cast<float*>(allocProcessBuffer(size_t(pointCount) * 3 * sizeof(float)));
    if (!positions) return;
    for (uint32_t i = 0; i < pointCount; ++i) {
        positions[3 * i + 0] = float(points[i].X);
        positions[3 * i + 1] = float(points[i].Y);
        positions[3 * i + 2] = 0;
    }
    draw3DLineList(positions, indices, colors, pointCount, lineCount);
    freeProcessBuffer(positions);
}

void IVideoDriver::drawFullScreenQuad(color c0, color c1, color c2, color c3) {
    if (!hasDrawResources()) return;
    // The corners below are given directly in clip space, so all three transforms become identity
    // for the draw and are put back afterwards.
    const matrix4 saved[ETS_COUNT] = {getTransform(ETS_WORLD), getTransform(ETS_VIEW), getTransform(ETS_PROJECTION)};
    for (uint32_t s = 0; s < ETS_COUNT; ++s) setTransform(s, IdentityMatrix);
    // Strip order: lower left, upper left, lower right, upper right, so c0 to c3 are the colours
    // of these corners.
    SColorPositionVertex v[4] = {{c0, -1, -1, 0}, {c1, -1, 1, 0}, {c2, 1, -1, 0}, {c3, 1, 1, 0}};
    DrawVertexBuffers[0]->setData(sizeof v, v, false);
    DrawVertexBuffers[0]->markDirty();
    DrawStreams[0]->VertexCount = 4;
    drawScratch(0, 4, 4, EIT_NONE, EPT_TRIANGLE_STRIP);
    for (uint32_t s = 0; s < ETS_COUNT; ++s) setTransform(s, saved[s]);
}

// Creates the buffers and stream layouts for scratch drawing, the point used to force texture
// uploads, and the batch ring. A second call does nothing while the resources exist. A failure
// with the buffers or streams releases everything and leaves the driver without them.
void IVideoDriver::createDrawResources() {
    if (hasDrawResources()) return;
    // The first entry of the pool that bindProcessedVertices takes buffers from; more are made
    // there when it is empty.
    SpareVertexBuffers.push_back(createBuffer(EBT_VERTEX, EBU_CLIENT, 0, nullptr, false));
    DrawVertexBuffers[0] = createBuffer(EBT_VERTEX, EBU_CLIENT, 0, nullptr, false);
    DrawVertexBuffers[1] = createBuffer(EBT_VERTEX, EBU_CLIENT, 0, nullptr, false);
    DrawIndexBuffer = createBuffer(EBT_INDEX, EBU_CLIENT, 0, nullptr, false);
    if (!DrawVertexBuffers[0] || !DrawVertexBuffers[1] || !DrawIndexBuffer) {
        printLog("creating draw resources: no buffers", ELL_ERROR);
        releaseDrawResources();
        return;
    }
    IBuffer* first = DrawVertexBuffers[0].get();
    const uint32_t colorAndPosition = (1u << EVA_POSITION) | (1u << EVA_COLOR0);
    RefPtr<CVertexStreams> a = CVertexStreams::allocate(colorAndPosition);
    RefPtr<CVertexStreams> b = CVertexStreams::allocate(colorAndPosition);
    RefPtr<CVertexStreams> c = CVertexStreams::allocate(colorAndPosition | (1u << EVA_TEXCOORD0));
    if (!a || !b || !c) {
        printLog("creating draw resources: out of memory", ELL_ERROR);
        releaseDrawResources();
        return;
    }
    // Record 0 interleaves colour at 0 and position at 4 in 16 bytes, as in SColorPositionVertex.
    // Record 1 reads positions and colours from two buffers. Record 2 packs texture coordinates,
    // colour and position into 8 + 4 + 12 = 24 bytes.
    setStream(*a, EVA_COLOR0, first, 0, EVVT_UNSIGNED_BYTE, 4, 16);
    setStream(*a, EVA_POSITION, first, 4, EVVT_FLOAT, 3, 16);
    setStream(*b, EVA_POSITION, first, 0, EVVT_FLOAT, 3, 12);
    setStream(*b, EVA_COLOR0, DrawVertexBuffers[1].get(), 0, EVVT_UNSIGNED_BYTE, 4, 4);
    setStream(*c, EVA_TEXCOORD0, first, 0, EVVT_FLOAT, 2, 24);
    setStream(*c, EVA_COLOR0, first, 8, EVVT_UNSIGNED_BYTE, 4, 24);
    setStream(*c, EVA_POSITION, first, 12, EVVT_FLOAT, 3, 24);
    for (CVertexStreams* s : {a.get(), b.get(), c.get()}) s->updateFlags(false);
    DrawStreams[0] = std::move(a);
    DrawStreams[1] = std::move(b);
    DrawStreams[2] = std::move(c);

    if (queryFeature(EVDF_FORCE_TEXTURE_COMMIT)) {
        // Twelve zero bytes are one position at the origin. The buffer is created with the
        // ownership argument set, so the block is deleted by hand below only if there is no
        // buffer.
        auto* point = new uint8_t[12]();
        PointBuffer = createBuffer(EBT_VERTEX, EBU_STATIC, 12, point, true);
        PointStreams = CVertexStreams::allocate(1u << EVA_POSITION);
        if (PointBuffer && PointStreams) {
            PointBuffer->bind(0, 0);
            setStream(*PointStreams, EVA_POSITION, PointBuffer.get(), 0, EVVT_FLOAT, 3, 12);
            PointStreams->VertexCount = 1;
            PointStreams->updateFlags(false);
            // Position and texture coordinate 0 both read the one position stream.
            const uint8_t pairs[4] = {EVA_POSITION, EVA_POSITION, EVA_TEXCOORD0, EVA_POSITION};
            PointAttributeTable = new SVertexAttributeStreamMap(*PointStreams, 2, pairs, false);
            // Still subject to AllowedOptions, so the option stays off if it has been disallowed
            // before.
            setOption(EVDO_FORCE_TEXTURE_COMMIT, true);
        } else {
            if (!PointBuffer) delete[] point;
            PointBuffer = nullptr;
            PointStreams = nullptr;
        }
    }

    // Defaults for a driver without a device. 16384 bytes of 16-bit indices are 8192 indices, room
    // for 2730 triangles per record.
    uint32_t vertexBytes = 131072, indexBytes = 16384;
    if (Device) {
        vertexBytes = Device->getCreationParameters().budgets[2];
        indexBytes = Device->getCreationParameters().budgets[3];
    }
    // Two records take turns, so after a flush new geometry goes to the other record and not to
    // the one just drawn.
    for (int r = 0; r < 2; ++r)
        BatchRing.emplace_back(new CAppendMeshBuffer(vertexBytes, indexBytes, this, EBU_CLIENT, 0xFFFFFFFFu, EIT_16BIT));
    BatchIndex = 0;
    CurrentBatch = BatchRing[0].get();
}

// Undoes createDrawResources and initGlobalParameters and empties the owned texture manager, while
// the driver itself stays alive. The batch state goes first because it refers to the ring's
// records and to bindings.
void IVideoDriver::releaseDrawResources() {
    releaseBatchState();
    BatchRing.clear();
    CurrentBatch = nullptr;
    BatchIndex = 0;
    for (auto& s : DrawStreams) s = nullptr;
    for (auto& b : DrawVertexBuffers) b = nullptr;
    DrawIndexBuffer = nullptr;
    SpareVertexBuffers.clear();
    PointStreams = nullptr;
    PointBuffer = nullptr;
    // The map is about to be destroyed, and CurrentAttributeMap is a plain pointer that would be
    // left dangling.
    if (ForceCommitAttributeMap && CurrentAttributeMap == ForceCommitAttributeMap.get()) CurrentAttributeMap = nullptr;
    ForceCommitAttributeMap = nullptr;
    PointAttributeTable = nullptr;

    if ((DriverFlags & EDF_OWNS_GLOBAL_PARAMETERS) && GlobalParameters) {
        // Global parameters are never removed: the driver gives back its uses and lets go of
        // every value, while the managers those values report to still exist.
        for (uint16_t id : RegisteredParameters) GlobalParameters->dropParameter(id);
        GlobalParameters->clearAllValues();
        RegisteredParameters.clear();
        // The ids go back to 0xFFFF and the light counts to 0, so addDynamicLight and
        // getDynamicLight use no slots until initGlobalParameters runs again.
        FirstDynamicLightId = FirstFogColorId = FirstFramebufferColorId = SceneAmbientLightId = 0xFFFF;
        DynamicLightCount = 0;
        DynamicLightsInUse = 0;
    }
    if ((DriverFlags & EDF_OWNS_TEXTURE_MANAGER) && TextureManager) TextureManager->removeAllTextures();
    if (ShaderManager) ShaderManager->releaseAllDeviceObjects();
}

// --- resources and render targets --------------------------------------------------------------

void IVideoDriver::setMaxTextureSize(uint32_t width, uint32_t height) {
    MaxTextureSize[0] = width;
    MaxTextureSize[1] = height;
}

RefPtr<IRenderTarget> IVideoDriver::createScreenRenderTarget(uint32_t, uint32_t, uint32_t) {
    return nullptr;
}

// Makes the target current and keeps a reference on the stack. The flag is set just around bind,
// so code called from there can tell a push from a later rebind.
void IVideoDriver::pushRenderTarget(const RefPtr<IRenderTarget>& target) {
    if (!target) return;
    DebugEventScope event(CDebugger::EEK_PUSH_RENDER_TARGET);
    // What was batched belongs to the target it was drawn for.
    flushBatch();
    DriverFlags |= EDF_PUSHING_TARGET;
    RenderTargets.push_back(target);
    target->bind();
    DriverFlags &= ~uint32_t(EDF_PUSHING_TARGET);
}

RefPtr<IRenderTarget> IVideoDriver::popRenderTarget() {
    DebugEventScope event(CDebugger::EEK_POP_RENDER_TARGET);
    if (RenderTargets.empty()) return nullptr;
    // The bottom entry is the main target and is never removed. It is returned but stays bound, so
    // callers cannot tell from the result alone that nothing was popped.
    if (RenderTargets.size() == 1) return RenderTargets.front();
    flushBatch();
    RefPtr<IRenderTarget> top = std::move(RenderTargets.back());
    // The old target is unbound before the one below it is bound again, and it leaves the stack in
    // between, so that bind already sees the final stack.
    top->unbind();
    RenderTargets.pop_back();
    RenderTargets.back()->bind();
    return top;
}

// Fits the main target to a new screen size, keeping its margins and its viewport where possible.
// Without a main target the call has no effect.
void IVideoDriver::onResize(uint32_t width, uint32_t height) {
    IRenderTarget* main = getMainRenderTarget();
    if (!main) return;
    int32_t extentX = int32_t(std::min<uint32_t>(width, INT32_MAX));
    int32_t extentY = int32_t(std::min<uint32_t>(height, INT32_MAX));
    // Odd orientations are quarter turns, for which the target's width runs along the screen's
    // height.
    if (ScreenOrientation & 1) std::swap(extentX, extentY);

    const int32_t oldWidth = main->getWidth();
    const int32_t oldHeight = main->getHeight();
    const rect oldViewport = main->getViewport();
    int32_t marginX = 0;
    int32_t marginY = 0;
    if (SScreenPlacement* placement = main->getScreenPlacement()) {
        if (placement->MarginX != 0 || placement->MarginY != 0) {
            // The target keeps its origin as far as the new screen allows; the margins take
            // whatever lies beyond it.
            const int32_t endX = std::min(extentX, oldWidth + placement->OriginX);
            const int32_t endY = std::min(extentY, oldHeight + placement->OriginY);
            placement->OriginX = std::clamp(placement->OriginX, 0, std::max(endX, 0));
            placement->OriginY = std::clamp(placement->OriginY, 0, std::max(endY, 0));
            placement->MarginX = placement->OriginX + (extentX - endX);
            placement->MarginY = placement->OriginY + (extentY - endY);
        } else {
            placement->OriginX = placement->OriginY = 0;
        }
        marginX = placement->MarginX;
        marginY = placement->MarginY;
    }
    main->setSize(extentX - marginX, extentY - marginY);
    // A viewport that covered the whole old target grows or shrinks with it. One of another size
    // was set on purpose and is put back as it was, which is why both were read before setSize.
    if (oldViewport.getWidth() == oldWidth && oldViewport.getHeight() == oldHeight)
        main->setViewport(rect(0, 0, main->getWidth(), main->getHeight()));
    else
        main->setViewport(oldViewport);
}

// --- options and caches ------------------------------------------------------------------------

void IVideoDriver::setOption(uint32_t bits, bool enable) {
    if (enable) {
        Options |= bits & AllowedOptions;
        return;
    }
    Options &= ~bits;
    // Geometry still waiting would otherwise stay in the record, since later draws no longer go
    // through the batch. The flush draws directly and does not depend on the option bit.
    if (bits & EVDO_DYNAMIC_BATCHING) flushBatch();
}

void IVideoDriver::disallowOption(uint32_t bits) {
    // Switched off first, so that the side effects of setOption, such as the batch flush, still
    // happen.
    setOption(bits, false);
    AllowedOptions &= ~bits;
}

void IVideoDriver::releaseCachedResources() {
    if (Device && Device->get2DHelper()) Device->get2DHelper()->releaseTextures();
    // Idle bindings go first, so that the shaders only they and the table hold go too.
    if (ShaderManager) ShaderManager->releaseUnreferencedBindings();
    if (MaterialRendererManager) {
        // Renderers and their instance caches are emptied before the shader and texture sweeps,
        // which remove only what nobody else holds by then.
        MaterialRendererManager->purge(0);
        MaterialRendererManager->releaseInstanceCaches();
    }
    if (ShaderManager) ShaderManager->getShaderTable().removeUnreferenced(false);
    if (TextureManager) TextureManager->purgeUnreferencedTextures(false);
    if (LookUpTableManager) LookUpTableManager->removeTables(false);
}

bool IVideoDriver::queryFeature(uint32_t feature) const {
    // One bit per feature in 32-bit words: feature 37 is bit 5 of word 1. Numbers from EVDF_COUNT
    // on are reported as unsupported, so callers may pass computed ones.
    return feature < EVDF_COUNT && (Features[feature / 32] >> (feature % 32) & 1u) != 0;
}

void IVideoDriver::addFeature(uint32_t feature) {
    if (feature < EVDF_COUNT) Features[feature / 32] |= 1u << (feature % 32);
}

void IVideoDriver::removeFeature(uint32_t feature) {
    if (feature < EVDF_COUNT) Features[feature / 32] &= ~(1u << (feature % 32));
    // Without this feature the driver cannot create mipmaps, so the option is switched off and
    // barred from being set again.
    if (feature == EVDF_MIPMAP_GENERATION) {
        setOption(EVDO_CREATE_MIPMAPS, false);
        AllowedOptions &= ~uint32_t(EVDO_CREATE_MIPMAPS);
    }
}

// --- material state ----------------------------------------------------------------------------

void IVideoDriver::setTechniqueMapOffsets(const uint32_t* offsets, uint32_t count) {
    const bool had = !TechniqueMapOffsets.empty();
    if (offsets && count)
        TechniqueMapOffsets.assign(offsets, offsets + count);
    else
        TechniqueMapOffsets.clear();
    const bool has = !TechniqueMapOffsets.empty();
    if (has == had) return;
    // Drivers of other threads may install their tables at the same time.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (has)
        ++detail::g_techniqueMapDriverCount;
    else
        --detail::g_techniqueMapDriverCount;
}

// Selects the material for the following draws. Without batching it is committed directly. With
// batching, the baker of its shader is found or kept, a copy of the material is stored for baking,
// and the baker's batch material is what gets committed. A null material clears the current one.
void IVideoDriver::setMaterial(CMaterial* material, uint8_t technique, const CMaterialVertexAttributeMap* attributeMap) {
    // Shadow state left over from an earlier pass is put back before any material is applied, and
    // the flag makes sure this happens once.
    if (DriverFlags & EDF_RESTORE_SHADOW_STATE) {
        restoreShadowState();
        DriverFlags &= ~uint32_t(EDF_RESTORE_SHADOW_STATE);
    }
    if (!batching()) {
        Baker = nullptr;
        if (material) {
            commitMaterial(material, technique, attributeMap);
        } else {
            CurrentMaterial = nullptr;
            CurrentTechnique = 255;
            CurrentAttributeMap = attributeMap;
        }
        return;
    }

    // The copy keeps the technique it was made for; the same material asked for with another
    // one is a change even when that one happens to be the technique just committed.
    const bool unchanged = material && material == SourceMaterial &&
                           !material->isCommitPending(material->getTechnique()) &&
                           technique == CurrentTechnique && technique == SourceTechnique;
    bool retargeted = false;
    if (Baker) {
        // A baker that accepts the new material lets its draws join the pending batch. If it does
        // not, the batch has to be drawn with the old baker and batch material, so the flush comes
        // before the switch.
        if (!unchanged && !Baker->accepts(material, technique)) {
            flushBatch();
            switchBaker(material, technique);
            retargeted = true;
        }
    } else {
        switchBaker(material, technique);
        retargeted = true;
    }
    // switchBaker has already set the layout on the current record, so this is needed only if the
    // baker was kept and the record changed.
    if (!retargeted && (DriverFlags & EDF_BATCH_LAYOUT_CHANGED) && Baker) Baker->setTargetBatch(CurrentBatch);

    if (!unchanged) {
        dropSourceCopy();
        if (material) {
            // Draws bake from this clone and not from the caller's object. SourceMaterial keeps
            // the original's address merely to recognise it next time.
            SourceMaterialCopy = material->cloneToHeap();
            SourceMaterial = material;
            SourceTechnique = technique;
            if (material->isCommitPending(technique)) refreshBinding(material, technique);
        }
    }

    // The record has its layout at this point, or there is no baker to give it one, so batchDraw
    // need not set it again.
    DriverFlags &= ~uint32_t(EDF_BATCH_LAYOUT_CHANGED);
    if (BatchMaterial) {
        commitMaterial(BatchMaterial.get(), 0, attributeMap);
    } else {
        CurrentMaterial = nullptr;
        CurrentTechnique = 255;
        CurrentAttributeMap = attributeMap;
    }
}

// Brings the material's value key up to date and then marks the technique as committed. The key
// leaves out parameter types the shader's binding names, or a default set if there is no binding.
void IVideoDriver::refreshBinding(CMaterial* material, uint8_t technique) {
    // The key is refreshed while the commit bit still says the values changed.
    if (material->isValueKeyStale(technique)) {
        uint64_t excluded = kDefaultExcludedParameterTypes;
        const uint8_t effective = material->getTechnique();
        CMaterialRenderer* renderer = material->getRenderer();
        // The binding is consulted only for a technique with a single pass; with several passes
        // there would be no single shader to ask.
        if (renderer->getPassCount(effective) == 1 && ShaderManager) {
            RefPtr<CGenericBaker> baker = ShaderManager->getShaderBinding(renderer->getPass(effective, 0)->Shader);
            if (baker) excluded = baker->getBindingValue();
        }
        material->updateValueKey(technique, excluded);
    }
    material->clearCommitPending(technique);
}

// Makes a material current and applies its first pass, skipping the work if the same material and
// technique are already in place. The three Current fields are set first, because applyFirstPass
// takes no arguments and works from the driver's state.
void IVideoDriver::commitMaterial(CMaterial* material, uint8_t technique,
                                  const CMaterialVertexAttributeMap* attributeMap) {
    if (!material) {
        // Nothing to apply: the driver draws without a material.
        CurrentMaterial = nullptr;
        CurrentTechnique = 255;
        CurrentAttributeMap = attributeMap;
        return;
    }
    CurrentMaterial = material;
    CurrentTechnique = technique;
    CurrentAttributeMap = attributeMap;
    DriverFlags |= EDF_MATERIAL_COMMITTED;
    // Just reports the problem; the commit goes on with the technique as given.
    if (technique >= kMaxTechniqueCount)
        printLogf(ELL_ERROR, "material %s of renderer %s: technique %u is beyond the %u techniques that can be marked",
                  material->getName(), material->getRenderer()->getName(), unsigned(technique), kMaxTechniqueCount);

    CMaterialRenderer* renderer = material->getRenderer();
    // Skipping is allowed only with no value changes pending and fewer than two passes, since
    // later passes leave other state behind than the first. If just the pass's render states
    // changed, those alone are applied.
    if (material == CommittedMaterial && !material->isCommitPending(material->getTechnique()) &&
        technique == CommittedTechnique && (!renderer || renderer->getPassCount(technique) < 2)) {
        const SRenderPass* pass = renderer ? renderer->getPass(technique, 0) : nullptr;
        if (pass && pass->StateChanged) applyFirstPassRenderStates(renderer);
        return;
    }
    applyFirstPass();
    // A plain pointer for comparison, without a reference. onMaterialDestroyed clears it, so a new
    // material at the same address is not taken as already committed.
    CommittedMaterial = material;
    CommittedTechnique = technique;
    if (material->isCommitPending(technique)) refreshBinding(material, technique);
}

// Looks up the baker through the shader of the technique's first pass and has it create the batch
// material. If there is no material, pass or binding, both end up null, and draws are then not
// batched.
void IVideoDriver::switchBaker(CMaterial* material, uint8_t technique) {
    if (!material) {
        Baker = nullptr;
        BatchMaterial = nullptr;
        return;
    }
    CMaterialRenderer* renderer = material->getRenderer();
    const SRenderPass* pass = renderer ? renderer->getPass(technique, 0) : nullptr;
    Baker = pass && ShaderManager ? ShaderManager->getShaderBinding(pass->Shader) : nullptr;
    if (!Baker) {
        BatchMaterial = nullptr;
        return;
    }
    BatchMaterial = Baker->createBatchMaterial(material, technique);
    // The baker sets its vertex layout on the current record. Earlier contents were flushed by
    // setMaterial, as they would not fit the new layout.
    Baker->setTargetBatch(CurrentBatch);
}

void IVideoDriver::dropSourceCopy() {
    if (SourceMaterialCopy) {
        // The member is cleared before the copy is destroyed, so nothing reached from here can
        // still find it there.
        CMaterial* copy = std::exchange(SourceMaterialCopy, nullptr);
        // The copy may be the current or committed material; it goes without a counted drop.
        onMaterialDestroyed(copy);
        CMaterial::destroyScratchCopy(copy);
    }
    SourceMaterial = nullptr;
    SourceTechnique = 255;
}

// Lets go of the baker, the batch material and the source copy. If the batch material is the
// current or committed one, those fields are reset first so that they do not keep it alive or
// point to freed memory.
void IVideoDriver::releaseBatchState() {
    if (CurrentMaterial && CurrentMaterial.get() == BatchMaterial.get()) {
        CurrentMaterial = nullptr;
        // 255 marks that no technique is set, here and wherever the technique fields are reset.
        CurrentTechnique = 255;
    }
    if (CommittedMaterial && CommittedMaterial == BatchMaterial.get()) {
        CommittedMaterial = nullptr;
        CommittedTechnique = 255;
    }
    Baker = nullptr;
    BatchMaterial = nullptr;
    dropSourceCopy();
}

CGenericBaker* IVideoDriver::getBaker() const {
    return Baker.get();
}

CMaterial* IVideoDriver::getBatchMaterial() const {
    return BatchMaterial.get();
}

CAppendMeshBuffer* IVideoDriver::getBatchRecord(uint32_t i) const {
    return i < BatchRing.size() ? BatchRing[i].get() : nullptr;
}

CMaterial* IVideoDriver::getCurrentMaterial() const {
    return CurrentMaterial.get();
}

// Removes each trace of a material that is being destroyed. The driver keeps plain pointers to the
// committed and source materials, and they must not outlive the object.
void IVideoDriver::onMaterialDestroyed(CMaterial* material) {
    if (material && material == CurrentMaterial.get()) {
        // Called from the material's destructor: the reference must not be dropped again.
        CurrentMaterial.release();
        CurrentTechnique = 255;
        CurrentAttributeMap = nullptr;
    }
    if (material && material == CommittedMaterial) {
        CommittedMaterial = nullptr;
        CommittedTechnique = 255;
    }
    // Compared by identity only: a later material at the same address is another one.
    if (material && material == SourceMaterial) SourceMaterial = nullptr;
}

void IVideoDriver::onShaderDestroyed(IShader* shader) {
    if (shader && shader == CurrentShader) CurrentShader = nullptr;
}

// --- processed vertex data ---------------------------------------------------------------------

uint32_t IVideoDriver::bindProcessedVertices(uint32_t mode, uint32_t first, uint32_t end, uint32_t mask,
                                             CVertexStreams* streams, RefPtr<CDriverBinding>* binding,
                                             bool allowRebuild) {
    const uint32_t n = end > first ? end - first : 0;
    if (mode == 1) {
        if (!binding) return EBPV_UNUSABLE;
        if (!*binding) *binding = createVertexBinding();
        CDriverBinding* b = binding->get();
        if (!b) return EBPV_NO_BUFFER;
        if (!b->Provider) return b->update(this, n, mask, streams, allowRebuild);

        // With a provider the binding holds no data itself, so whatever it had from an earlier
        // update is dropped.
        b->Buffer = nullptr;
        b->BoundVertexCount = 0;
        b->BoundMask = 0;
        CVertexStreams* provided = b->Provider->getProcessedVertices(b->ProviderKey);
        if (!provided || !streams || provided->getStreams() == provided->getStreamsEnd()) return EBPV_NO_BUFFER;
        const uint32_t f = b->Provider->getProcessedFirstVertex(b->ProviderKey);
        // Shifts the offsets so that the requested first vertex reads the provider's first one.
        // With f = 100, first = 40 and stride 32 the shift is 1920 bytes: vertex 40 then reads at
        // 1920 + 1280 = 3200, which is 100 * 32. It can be negative.
        const int32_t delta = int32_t((int64_t(f) - int64_t(first)) * provided->getStreams()->Stride);
        auto pointAt = [&](uint32_t attribute) {
            SVertexStream* d = streams->findStream(attribute);
            const SVertexStream* s = provided->findStream(attribute);
            if (d == streams->getStreamsEnd() || s == provided->getStreamsEnd()) return;
            d->Buffer = s->Buffer;
            d->Offset = uint32_t(int64_t(s->Offset) + delta);
            d->ValueType = s->ValueType;
            d->ComponentCount = s->ComponentCount;
            d->Stride = s->Stride;
        };
        const uint32_t position = 1u << EVA_POSITION, normal = 1u << EVA_NORMAL;
        // Position alone and position with normal are handled directly; other masks go through the
        // general copy.
        if (mask == position) {
            pointAt(EVA_POSITION);
        } else if (mask == (position | normal)) {
            pointAt(EVA_POSITION);
            pointAt(EVA_NORMAL);
        } else {
            streams->copyStreams(*provided, mask, delta, true);
        }
        return EBPV_PROVIDED;
    }
    if (mode != 0) return EBPV_BOUND;

    // Temporary memory is refused for a binding that already has data or a provider, so that the
    // two do not compete for the same streams.
    if (binding && *binding && ((*binding)->holdsData() || (*binding)->Provider)) return EBPV_UNUSABLE;
    if (SpareVertexBuffers.empty()) {
        RefPtr<IBuffer> spare = createBuffer(EBT_VERTEX, EBU_CLIENT, 0, nullptr, false);
        if (!spare) return EBPV_NO_BUFFER;
        SpareVertexBuffers.push_back(std::move(spare));
    }
    if (!mask || n == 0 || !streams) return EBPV_NO_BUFFER;
    const uint16_t vertexSize = computeInterleavedOffsets(mask, streams);
    // Computed in 64 bits, because the buffer size is 32 bits wide and a product beyond that would
    // be cut off.
    const uint64_t bytes = uint64_t(n) * vertexSize;
    if (bytes == 0 || bytes > UINT32_MAX) return EBPV_NO_BUFFER;
    // Allocated before a spare buffer leaves the pool, so a failure here leaves the pool as it
    // was.
    void* block = allocProcessBuffer(size_t(bytes));
    if (!block) return EBPV_NO_BUFFER;
    RefPtr<IBuffer> buffer = std::move(SpareVertexBuffers.back());
    SpareVertexBuffers.pop_back();
    // The buffer does not own the block, so the block must be freed separately, which
    // releaseVertexBinding does.
    buffer->setData(uint32_t(bytes), block, false);
    setStreamsBuffer(buffer.get(), vertexSize, 0, mask, streams);
    return EBPV_BOUND;
}

// Counterpart of bindProcessedVertices, to be called with the same mode and mask. Mode 1 detaches
// the buffer's array. Mode 0 also frees the temporary block and returns the buffer to the spare
// pool.
void IVideoDriver::releaseVertexBinding(uint32_t mode, CVertexStreams* streams, uint32_t mask,
                                        CDriverBinding* binding) {
    if (mode == 1) {
        if (!streams) {
            if (binding && binding->Buffer) binding->Buffer->setData(0, nullptr, false);
        } else if (mask) {
            // The streams let go of the buffer and its array goes with them; a binding whose
            // array went builds a new one at its next update.
            if (RefPtr<IBuffer> buffer = takeStreamsBuffer(mask, streams)) buffer->setData(0, nullptr, false);
        }
        return;
    }
    if (mode != 0 || !mask || !streams) return;
    RefPtr<IBuffer> buffer = takeStreamsBuffer(mask, streams);
    if (!buffer) return;
    // Mapping is the way to get back the address of the block lent earlier. The buffer is emptied
    // afterwards, so that it goes into the pool without a pointer to freed memory.
    if (void* block = buffer->map(EBA_CLIENT_WRITE)) {
        buffer->unmap();
        freeProcessBuffer(block);
    }
    buffer->setData(0, nullptr, false);
    SpareVertexBuffers.push_back(std::move(buffer));
}

RefPtr<CDriverBinding> IVideoDriver::createVertexBinding() {
    return RefPtr<CDriverBinding>(new CDriverBinding(this));
}

// --- global parameters and lights --------------------------------------------------------------

void IVideoDriver::initGlobalParameters(uint16_t maxLights, uint16_t dynamicLightCount, uint8_t stencilBits,
                                        uint16_t framebufferTextureCount) {
    if (!(DriverFlags & EDF_OWNS_GLOBAL_PARAMETERS) || !GlobalParameters) return;
    MaxLights = maxLights;
    DynamicLightCount = dynamicLightCount;
    DynamicLightsInUse = 0;
    StencilBits = stencilBits;
    // At most 8 framebuffer textures get parameters, whatever the backend asks for.
    FramebufferTextureCount = std::min<uint16_t>(framebufferTextureCount, 8);

    char name[64];
    // Every registration is one use of the driver's, given back by releaseDrawResources.
    auto grab = [&](uint16_t id) {
        if (id == 0xFFFF) return;
        GlobalParameters->grabParameter(id);
        RegisteredParameters.push_back(id);
    };
    auto add = [&](const char* base, int32_t index, uint16_t type, uint8_t valueType, uint8_t subId) {
        // An index is appended to the name, so fog colour 2 becomes "FogColor2". A negative index
        // leaves the bare name, as for the ambient light.
        if (index >= 0) std::snprintf(name, sizeof name, "%s%u", base, unsigned(index));
        else std::snprintf(name, sizeof name, "%s", base);
        return GlobalParameters->addParameter(name, type, valueType, 1, subId);
    };

    // The lights are registered one after another with nothing in between, because the light
    // methods find slot i as FirstDynamicLightId + i. Keep other registrations out of this loop.
    for (uint16_t i = 0; i < dynamicLightCount; ++i) {
        const uint16_t id = add(kDynamicLight, i, ESPT_LIGHT, ESPVT_LIGHT, uint8_t(i));
        if (i == 0) FirstDynamicLightId = id;
        grab(id);
        // Every slot starts with the default light, so a material that reads an unused slot still
        // finds one.
        GlobalParameters->setParameterLight(id, 0, DefaultLight.get());
    }
    SceneAmbientLightId = add(kSceneAmbientLight, -1, ESPT_SCENE_AMBIENT_LIGHT, ESPVT_COLORF, 255);
    grab(SceneAmbientLightId);
    // Fog parameters are grabbed around setting their defaults.
    auto addFog = [&](const char* base, uint32_t i, uint16_t type, uint8_t valueType, const void* value) {
        const uint16_t id = add(base, int32_t(i), type, valueType, 255);
        grab(id);
        GlobalParameters->setParameter(id, 0, valueType, value);
        grab(id);
        return id;
    };
    const uint32_t fogColor = 0xFF8000FF;
    const float density = 1.0f;
    const float startEnd[2] = {0.0f, 1.0f};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint16_t id = addFog(kFogColor, i, ESPT_FOG_COLOR, ESPVT_COLOR, &fogColor);
        if (i == 0) FirstFogColorId = id;
        addFog(kFogDensity, i, ESPT_FOG_DENSITY, ESPVT_FLOAT, &density);
        addFog(kFogStartEnd, i, ESPT_FOG_START_END, ESPVT_FLOAT2, startEnd);
    }
    for (uint16_t i = 0; i < FramebufferTextureCount; ++i) {
        const uint16_t id = add(kFramebufferColor, i, ESPT_FRAMEBUFFER_COLOR, ESPVT_SAMPLER2D, 255);
        if (i == 0) FirstFramebufferColorId = id;
        grab(id);
        grab(add(kFramebufferDepth, i, ESPT_FRAMEBUFFER_DEPTH, ESPVT_SAMPLER2D, 255));
    }
}

// Puts the light into the next free slot and returns how many are then in use. With no free slot
// or no parameter manager nothing is stored and the slot count is returned.
uint32_t IVideoDriver::addDynamicLight(CLight* light) {
    if (DynamicLightsInUse >= DynamicLightCount || !GlobalParameters) return DynamicLightCount;
    GlobalParameters->setParameterLight(uint16_t(FirstDynamicLightId + DynamicLightsInUse), 0, light);
    return ++DynamicLightsInUse;
}

// Used slots get the default light back, which also releases the parameters' hold on the removed
// lights. The slots themselves remain for the next frame's lights.
void IVideoDriver::deleteAllDynamicLights() {
    if (GlobalParameters)
        for (uint16_t i = 0; i < DynamicLightsInUse; ++i)
            GlobalParameters->setParameterLight(uint16_t(FirstDynamicLightId + i), 0, DefaultLight.get());
    DynamicLightsInUse = 0;
}

CLight* IVideoDriver::getDynamicLight(uint32_t index) const {
    // Slots beyond those in use hold the default light, which is not reported as a dynamic one.
    if (index >= DynamicLightsInUse || !GlobalParameters) return nullptr;
    return GlobalParameters->getParameterLight(uint16_t(FirstDynamicLightId + index), 0);
}

CLight* IVideoDriver::getDefaultLight() const {
    return DefaultLight.get();
}

// --- textures ----------------------------------------------------------------------------------

bool IVideoDriver::checkTextureDesc(const char* name, const STextureDesc& desc) const {
    if (!name) name = "";
    const uint32_t type = desc.Type;
    const uint32_t w = desc.Width, h = desc.Height, d = desc.Depth;
    if (type > EVDF_COUNT || !queryFeature(EVDF_TEXTURE_TYPE + type)) {
        printLogf(ELL_ERROR, "adding texture %s: %s type not supported", name, getTextureTypeDisplayName(type));
        return false;
    }
    if (w == 0 || h == 0 || d == 0) {
        printLogf(ELL_ERROR, "adding texture %s: null dimension not supported (provided: %dx%dx%u)", name, int(w),
                  int(h), d);
        return false;
    }
    // Cube maps need square faces on any driver. Other types need equal sides only if the feature
    // is absent, and 3D textures then need the same depth too.
    if (!queryFeature(EVDF_NON_SQUARE_TEXTURES) || type == ETT_CUBE_MAP) {
        if (w != h || (type == ETT_3D && d != w)) {
            printLogf(ELL_ERROR,
                      "adding texture %s: non square dimension for %s type not supported (provided: %dx%dx%u)", name,
                      getTextureTypeDisplayName(type), int(w), int(h), d);
            return false;
        }
    }
    // Rectangle textures are exempt, as arbitrary sizes are what the type exists for.
    if (!queryFeature(EVDF_NPOT_TEXTURES) && type != ETT_RECTANGLE) {
        if (!isPowerOfTwo(w) || !isPowerOfTwo(h) || (type == ETT_3D && !isPowerOfTwo(d))) {
            printLogf(ELL_ERROR, "adding texture %s: non power-of-two dimension not supported (provided: %dx%dx%u)",
                      name, int(w), int(h), d);
            return false;
        }
    }
    const video::SPixelFormatDesc& format = video::getPixelFormatDesc(desc.PixelFormat);
    const uint32_t bw = format.blockWidth, bh = format.blockHeight, bd = format.blockDepth;
    // A format without blocks (the unknown format) fits no size.
    if (bw == 0 || bh == 0 || bd == 0 || w % bw || h % bh || d % bd) {
        printLogf(ELL_ERROR,
                  "adding texture %s: texture size is not a multiple of its pixel format's (%s) block size (%ux%ux%u)",
                  name, video::getPixelFormatDisplayName(desc.PixelFormat), bw, bh, bd);
        return false;
    }
    return true;
}

RefPtr<ITexture> IVideoDriver::createTexture(const char* name, const STextureDesc& desc) {
    if (!checkTextureDesc(name, desc)) return nullptr;
    return createTextureImpl(name, desc);
}

bool IVideoDriver::initTexture(ITexture* texture, const STextureDesc& desc) {
    if (!texture || !checkTextureDesc(texture->getName().c_str(), desc)) return false;
    return reinitTexture(texture, desc);
}

// Makes the graphics library really take the texture by drawing a point with it. On the context
// thread this happens at once, on others through a task. Shadow types and a disabled option make
// it a no-op.
void IVideoDriver::forceTextureUpload(ITexture* texture, uint32_t flags) {
    if (!texture || !(Options & EVDO_FORCE_TEXTURE_COMMIT) || texture->getType() >= ETT_SHADOW_2D) return;
    if (kzf::App::IsContextThread()) {
        forceTextureUploadNow(texture);
        return;
    }
    // The draw needs the graphics context: the frame thread does it.
    RefPtr<ITexture> held(texture);
    RefPtr<IVideoDriver> self(this);
    auto work = [self, held] { self->forceTextureUploadNow(held.get()); };
    // The caller asked to wait, so the task can live on the stack: it is done before the function
    // returns. If it cannot be queued there is nothing to wait for.
    if (flags & 0x2) {
        CCpuFunctorTask task(getFrameConsumerMask(), work);
        if (CCpuFunctorTask::enqueue(&task)) task.wait(0);
        return;
    }
    auto* task = new CCpuFunctorTask(getFrameConsumerMask(), work, true);
    // A queued task is no longer this function's concern; only one that was refused has to be
    // deleted here.
    if (!CCpuFunctorTask::enqueue(task)) delete task;
}

void IVideoDriver::forceTextureUploadNow(ITexture* texture) {
    const uint32_t type = texture->getType();
    if (type >= ETT_SHADOW_2D || !PointStreams || !MaterialRendererManager) return;
    const bool batching = (Options & EVDO_DYNAMIC_BATCHING) != 0;
    // The point must be drawn immediately and with its own material. Switching batching off also
    // flushes pending geometry before the current material is replaced.
    if (batching) setOption(EVDO_DYNAMIC_BATCHING, false);

    RefPtr<CMaterial> material = MaterialRendererManager->createBuiltInMaterial(17, 0);
    if (material && material->getRenderer()) {
        // Looked up once and then reused. The names are in the order of the texture types, because
        // the type is the index below and also serves as the technique.
        if (ForceUploadParameterIds[0] == 0xFFFF) {
            static const char* const names[5] = {"texture1d", "texture2d", "texture3d", "textureCube", "textureRect"};
            for (uint32_t i = 0; i < 5; ++i)
                ForceUploadParameterIds[i] = material->getRenderer()->getParameterID(names[i], 0);
        }
        const uint16_t parameter = ForceUploadParameterIds[type];
        material->setParameterTexture(parameter, 0, texture);

        // Every pass of the force-commit renderer reads the point.
        CMaterialRenderer* renderer = material->getRenderer();
        // The map is kept between calls and rebuilt only if the material comes with another
        // renderer.
        if (!ForceCommitAttributeMap || ForceCommitAttributeMap->getRenderer() != renderer) {
            ForceCommitAttributeMap = CMaterialVertexAttributeMap::allocate(renderer);
            for (uint8_t t = 0; ForceCommitAttributeMap && t < renderer->getTechniqueCount(); ++t)
                for (uint8_t p = 0; p < renderer->getPassCount(t); ++p)
                    ForceCommitAttributeMap->setPassMap(t, p, PointAttributeTable.get());
        }

        // A counted reference, so the previous material survives until it is committed again after
        // the draw.
        RefPtr<CMaterial> previous = CurrentMaterial;
        const uint8_t previousTechnique = CurrentTechnique;
        const CMaterialVertexAttributeMap* previousMap = CurrentAttributeMap;
        commitMaterial(material.get(), uint8_t(type), ForceCommitAttributeMap.get());

        SPrimitiveDescription point;
        point.IndexCount = 1;
        point.FirstVertex = 0;
        point.EndVertex = 1;
        point.IndexType = EIT_NONE;
        point.PrimitiveType = EPT_POINTS;
        drawPrimitives(PointStreams.get(), point);

        // Without this the built-in material would keep the texture alive after the upload.
        material->setParameterTexture(parameter, 0, nullptr);
        commitMaterial(previous.get(), previousTechnique, previousMap);
    }
    if (batching) setOption(EVDO_DYNAMIC_BATCHING, true);
}

// --- screen orientation ------------------------------------------------------------------------

void IVideoDriver::setScreenOrientation(uint32_t orientation) {
    if (orientation > 3 || orientation == ScreenOrientation) return;
    ScreenOrientation = orientation;
    if (IRenderTarget* main = getMainRenderTarget()) main->setOrientation(orientation);
}

// Turns a projection to match the rotated screen. It is limited to the main target, as other
// targets are not shown directly.
void IVideoDriver::applyScreenOrientation(matrix4& projection) const {
    if (RenderTargets.size() > 1 || ScreenOrientation == 0) return;
    float* m = projection.pointer();
    // Row r (the r-th output) is m[r], m[r + 4], m[r + 8], m[r + 12].
    if (ScreenOrientation & 1)
        for (int c = 0; c < 4; ++c) std::swap(m[4 * c], m[4 * c + 1]);
    if (ScreenOrientation >= 2)
        for (int c = 0; c < 4; ++c) m[4 * c + 1] = -m[4 * c + 1];
    if (ScreenOrientation == 1 || ScreenOrientation == 2)
        for (int c = 0; c < 4; ++c) m[4 * c] = -m[4 * c];
    // The elements were changed through the raw pointer, so the identity flag has to be cleared by
    // hand.
    projection.setDefinitelyIdentityMatrix(false);
}

// --- quads and 2D ------------------------------------------------------------------------------

bool IVideoDriver::clipQuad(rect& destination, STextureRect& texture, const rect& clip, color* colors) {
    rect& d = destination;
    const rect& c = clip;
    if (d.LowerRightCorner.X < c.UpperLeftCorner.X || d.UpperLeftCorner.X > c.LowerRightCorner.X ||
        d.LowerRightCorner.Y < c.UpperLeftCorner.Y || d.UpperLeftCorner.Y > c.LowerRightCorner.Y)
        return false;
    // Corners: 0 top-left, 1 bottom-left, 2 bottom-right, 3 top-right. Each side's corners move
    // toward the opposite side's.
    auto moveColors = [colors](int a, int aTarget, int b, int bTarget, float t) {
        if (!colors) return;
        const color ca = colors[a], cb = colors[b];
        colors[a] = lerpColor(ca, colors[aTarget], t);
        colors[b] = lerpColor(cb, colors[bTarget], t);
    };
    // With a destination from 0 to 100 and a clip ending at 75, t is 0.25: a right texture
    // coordinate of 1 becomes 0.75, and the right corners take a quarter of the left corners'
    // colours.
    if (d.LowerRightCorner.X > c.LowerRightCorner.X) {
        const int32_t width = d.getWidth();
        if (width > 0) {
            const float t = float(d.LowerRightCorner.X - c.LowerRightCorner.X) / float(width);
            texture.Right += t * (texture.Left - texture.Right);
            moveColors(3, 0, 2, 1, t);
        }
        d.LowerRightCorner.X = c.LowerRightCorner.X;
    }
    if (d.LowerRightCorner.Y > c.LowerRightCorner.Y) {
        const int32_t height = d.getHeight();
        if (height > 0) {
            const float t = float(d.LowerRightCorner.Y - c.LowerRightCorner.Y) / float(height);
            texture.Bottom += t * (texture.Top - texture.Bottom);
            moveColors(1, 0, 2, 3, t);
        }
        d.LowerRightCorner.Y = c.LowerRightCorner.Y;
    }
    // The width is measured again, since the right side may just have moved; t then refers to the
    // shortened rectangle and its adjusted coordinates.
    if (d.UpperLeftCorner.X < c.UpperLeftCorner.X) {
        const int32_t width = d.getWidth();
        if (width > 0) {
            const float t = float(c.UpperLeftCorner.X - d.UpperLeftCorner.X) / float(width);
            texture.Left += t * (texture.Right - texture.Left);
            moveColors(0, 3, 1, 2, t);
        }
        d.UpperLeftCorner.X = c.UpperLeftCorner.X;
    }
    if (d.UpperLeftCorner.Y < c.UpperLeftCorner.Y) {
        const int32_t height = d.getHeight();
        if (height > 0) {
            const float t = float(c.UpperLeftCorner.Y - d.UpperLeftCorner.Y) / float(height);
            texture.Top += t * (texture.Bottom - texture.Top);
            moveColors(0, 1, 3, 2, t);
        }
        d.UpperLeftCorner.Y = c.UpperLeftCorner.Y;
    }
    return true;
}

// Draws the whole texture at its own size in white and unclipped. The overloads and rectangle
// methods below pass on to the device's 2D helper and draw nothing if there is none.
void IVideoDriver::draw2DImage(ITexture* texture, const vector2di& position) {
    if (!texture) return;
    draw2DImage(texture, position, rect(0, 0, int32_t(texture->getWidth()), int32_t(texture->getHeight())), nullptr,
                color(255, 255, 255, 255), false);
}

void IVideoDriver::draw2DImage(ITexture* texture, const vector2di& position, const rect& source, const rect* clip,
                               color c, bool useAlpha) {
    if (C2DHelper* helper = Device ? Device->get2DHelper() : nullptr)
        helper->draw2DImage(texture, position, source, clip, c, useAlpha);
}

void IVideoDriver::draw2DImage(ITexture* texture, const rect& destination, const rect& source, const rect* clip,
                               const color* colors, bool useAlpha) {
    if (C2DHelper* helper = Device ? Device->get2DHelper() : nullptr)
        helper->draw2DImage(texture, destination, source, clip, colors, useAlpha);
}

void IVideoDriver::draw2DRectangle(color c, const rect& area, const rect* clip) {
    if (C2DHelper* helper = Device ? Device->get2DHelper() : nullptr) helper->draw2DRectangle(c, area, clip);
}

void IVideoDriver::draw2DRectangle(const rect& area, color topLeft, color bottomLeft, color topRight,
                                   color bottomRight, const rect* clip) {
    if (C2DHelper* helper = Device ? Device->get2DHelper() : nullptr)
        helper->draw2DRectangle(area, topLeft, bottomLeft, topRight, bottomRight, clip);
}

} // namespace quarra

namespace quarra {

// Collects the fixed-function state through the getters so that foreign drawing code can run and
// restoreRenderState can undo its changes. A state added here must be added there as well.
void IVideoDriver::saveRenderState(SDriverRenderState& out) const {
    SRenderState s;
    // Some getters return several values through reference parameters; these go into locals first
    // and are then stored in the record.
    EBlendFactor source, destination;
    getBlendFunc(source, destination);
    s.BlendFactorSrc = source;
    s.BlendFactorDest = destination;
    s.StencilFuncRef = getStencilFuncRef();
    s.StencilFuncMask = getStencilFuncMask();
    bool red, green, blue, alpha;
    getColorMask(red, green, blue, alpha);
    s.RedMask = red;
    s.GreenMask = green;
    s.BlueMask = blue;
    s.AlphaMask = alpha;
    s.BlendEquation = getBlendEquation();
    s.BlendEnable = getBlendEnable();
    s.DepthFunc = getDepthFunc();
    s.StencilFunc = getStencilFunc();
    s.StencilOpFail = getStencilOpFail();
    s.StencilOpZFail = getStencilOpZFail();
    s.StencilOpZPass = getStencilOpZPass();
    s.CullFace = getCullFace();
    s.PolygonModeFront = getPolygonModeFront();
    s.PolygonModeBack = getPolygonModeBack();
    s.CullFaceEnable = getCullFaceEnable();
    s.FrontFace = getFrontFace();
    s.DepthTestEnable = getDepthTestEnable();
    s.DepthMask = getDepthMask();
    s.PolygonOffsetFillEnable = getPolygonOffsetFillEnable();
    s.PolygonOffsetLineEnable = getPolygonOffsetLineEnable();
    s.PolygonOffsetPointEnable = getPolygonOffsetPointEnable();
    s.SampleAlphaToCoverageEnable = getSampleAlphaToCoverageEnable();
    s.SampleCoverageEnable = getSampleCoverageEnable();
    s.SampleCoverageInvert = getSampleCoverageInvert();
    s.StencilTestEnable = getStencilTestEnable();
    s.BlendColor = getBlendColor().toWord();
    s.LineWidth = getLineWidth();
    s.PointSize = getPointSize();
    float factor, units;
    getPolygonOffset(factor, units);
    s.PolygonOffsetFactor = factor;
    s.PolygonOffsetUnits = units;
    s.SampleCoverageValue = getSampleCoverageValue();
    out.State = s;
    out.ClearColor = getClearColor().toWord();
}

namespace {
// The lowest byte is red and the highest alpha: 0x80402010 gives red 0x10, green 0x20, blue 0x40
// and alpha 0x80.
color colorOfWord(uint32_t w) {
    return color(uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24));
}
} // namespace

// Writes a saved record back through the setters, casting the stored numbers to their enum types
// again. The next commitMaterial then applies its first pass in full, even for the material used
// before.
void IVideoDriver::restoreRenderState(const SDriverRenderState& state) {
    const SRenderState& s = state.State;
    setBlendFunc(EBlendFactor(s.BlendFactorSrc), EBlendFactor(s.BlendFactorDest));
    setStencilFuncRef(uint8_t(s.StencilFuncRef));
    setStencilFuncMask(uint8_t(s.StencilFuncMask));
    setColorMask(s.RedMask, s.GreenMask, s.BlueMask, s.AlphaMask);
    setBlendEquation(EBlendEquation(s.BlendEquation));
    setBlendEnable(s.BlendEnable);
    setDepthFunc(ECompareFunc(s.DepthFunc));
    setStencilFunc(ECompareFunc(s.StencilFunc));
    setStencilOpFail(EStencilOp(s.StencilOpFail));
    setStencilOpZFail(EStencilOp(s.StencilOpZFail));
    setStencilOpZPass(EStencilOp(s.StencilOpZPass));
    setCullFace(ECullFace(s.CullFace));
    setPolygonModeFront(EPolygonMode(s.PolygonModeFront));
    setPolygonModeBack(EPolygonMode(s.PolygonModeBack));
    setCullFaceEnable(s.CullFaceEnable);
    setFrontFace(EFrontFace(s.FrontFace));
    setDepthTestEnable(s.DepthTestEnable);
    setDepthMask(s.DepthMask);
    setPolygonOffsetFillEnable(s.PolygonOffsetFillEnable);
    setPolygonOffsetLineEnable(s.PolygonOffsetLineEnable);
    setPolygonOffsetPointEnable(s.PolygonOffsetPointEnable);
    setSampleAlphaToCoverageEnable(s.SampleAlphaToCoverageEnable);
    setSampleCoverageEnable(s.SampleCoverageEnable);
    setSampleCoverageInvert(s.SampleCoverageInvert);
    setStencilTestEnable(s.StencilTestEnable);
    setBlendColor(colorOfWord(s.BlendColor));
    setLineWidth(s.LineWidth);
    setPointSize(s.PointSize);
    setPolygonOffset(s.PolygonOffsetFactor, s.PolygonOffsetUnits);
    setSampleCoverageValue(s.SampleCoverageValue);
    setClearColor(colorOfWord(state.ClearColor));
    // The committed material's pass states are no longer what GL holds: committed again, the
    // same material would otherwise be taken as in place and draw with the restored states (a
    // movie's second display drew without blending).
    CommittedMaterial = nullptr;
    CommittedTechnique = 255;
}

} // namespace quarra
