#pragma once
// The running game's scene manager: the engine's manager with the grid culler and its own frame.
// The near part of the scene is drawn up to the render distance into the front slice of the
// depth range; the low-resolution far scene and the far sea pass behind it, up to a far
// distance that grows while the player flies high. The city's water surfaces are split off the
// transparent list and drawn before the other transparent geometry, the sea gets passes of its
// own, and consecutive draws that share a material are batched by the driver.
//
// Frame thread only.
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/SRenderEntries.h"

#include <cstdint>

namespace quarra {
class CMaterial;
class ICameraSceneNode;
}
class CCustomCuller;
class CLowResSceneManager;

// The render-list entries: cameras and shadows; solid entries; transparent and water entries.
using SNodeEntry = quarra::SRenderPair;
using SRenderEntry = quarra::SSolidEntry;
using SSortedRenderEntry = quarra::STransparentEntry;

// The two orders (true when a is drawn before b).
bool SolidOrder(const SRenderEntry& a, const SRenderEntry& b);
bool TransparentOrder(const SSortedRenderEntry& a, const SSortedRenderEntry& b);
// Sorts a solid list into SolidOrder, as the heap sort under SolidOrder does (the same order,
// ties included), each material's draw key read once.
void SortSolidList(quarra::TRenderList<SRenderEntry>& list);

// The far plane of the far part: farDistance itself from 60000 on; below it grows from
// farDistance at height 1000 to 60000 at height 5000 (height: the player's vehicle, else the
// player; without one the lowest).
float ComputeFarDistance(float farDistance, bool hasPlayer, float height);
// The far end of the near slice of the depth range.
float ComputeNearSlice(float renderDistance, float nearValue, float farDistance, bool cinematic);
// A fade parameter (clip depth of the fade's end, 1 / the clip depths' difference, or 100 when
// they are closer than 0.01) from the projection and the view distances where it starts and ends.
void ComputeFadeParameter(const quarra::matrix4& projection, float start, float end, float (&out)[2]);
// The player's height for the far distance; false without a player.
bool PlayerHeight(float& height);
// The far distance of the low-resolution scene this frame.
float computeLowResFarDistance();

// Switches read each frame (a tweak page may set them): the far sea pass, the far scene.
struct SceneRenderSwitches {
    bool drawWaterFar = true;
    bool drawWaterNear = true;
    bool displayLowRes = true;
    // Read when the sky box is made: its skyline and clouds, its sun, its moon.
    bool drawSkyboxTexture = true;
    bool drawSkyboxSun = true;
    bool drawSkyboxMoon = true;
};
SceneRenderSwitches& GetSceneRenderSwitches();

class CCustomSceneManager : public quarra::CSceneManager {
public:
    CCustomSceneManager(quarra::IVideoDriver* driver, quarra::IFileSystem* fileSystem, quarra::IPointerControl* pointerControl,
                        quarra::CMeshCache* meshCache, quarra::CGUIEnvironment* guiEnvironment);
    ~CCustomSceneManager() override;

    // The frame: `start` null draws the whole scene; the other two arguments are ignored.
    void drawAll(const quarra::RefPtr<quarra::ISceneNode>& start, bool skipRegistration, bool clearLists) override;
    void animate(float timeMs, int32_t mode) override;

    void createLowResSceneManager(quarra::ISceneNode* ground);
    CLowResSceneManager* getLowResSceneManager() const { return lowResSceneManager.get(); }

    // The walks of the solid and transparent lists with the driver's batching runs; clear
    // empties the list afterwards, else it keeps exactly its entries.
    void renderSolidList(uint32_t pass, quarra::TRenderList<SRenderEntry>& list, bool clear);
    void renderTransparentList(uint32_t pass, quarra::TRenderList<SSortedRenderEntry>& list, bool clear);
    // Moves the first transparent entry of layer -150 and everything after it to waterList.
    void SplitWaterList();

    CCustomCuller* GetCustomCuller() const;
    const quarra::TRenderList<SSortedRenderEntry>& GetWaterList() const { return waterList; }
    quarra::TRenderList<SSortedRenderEntry>& GetTransparentListForUpdate() { return TransparentList; }
    quarra::TRenderList<SRenderEntry>& GetSolidListForUpdate() { return SolidList; }
    // The depth range's split of the last frame: near slice end, far distance.
    float GetNearSlice() const { return nearSlice; }
    float GetEffectiveFarDistance() const { return effectiveFar; }
    // The sea's root node (hidden while the near scene registers) and the sky box; null: none.
    void SetSeaNode(quarra::ISceneNode* node) { seaNode = node; }
    void SetSkyBoxNode(quarra::ISceneNode* node) { skyBoxNode = node; }
    void SetBulletTraceNode(quarra::ISceneNode* node) { bulletTraceNode = node; }

    // While set, mesh nodes draw every buffer in whatever pass they are drawn.
    bool drawAllPasses() const { return getTransparentAsSolid(); }

protected:
    // The batching walk over any list of entries with node, data and material.
    template <class List>
    void renderBatchedList(uint32_t pass, List& list, bool clear);
    // The plain walk (cameras, shadows) and, secondary, the light walk; the lists keep their
    // entries.
    template <class List, class Layer>
    void renderPlainList(List& list, bool secondary, Layer layerOf);
    void WriteFadeParameters(quarra::ICameraSceneNode* camera);
    void DrawSea(quarra::ICameraSceneNode* camera, float nearValue, float renderDistance, float waterDepthBias);
    void SetSeaTechnique(uint8_t technique);
    void RenderCamera(quarra::ICameraSceneNode* camera);

    quarra::RefPtr<CLowResSceneManager> lowResSceneManager;
    quarra::TRenderList<SSortedRenderEntry> waterList;
    quarra::vector3d lastCameraPosition;
    uint16_t fadeDistanceParamId = 0xFFFF;
    uint16_t waveFadeDistanceParamId = 0xFFFF;
    uint16_t waterFadeParamId = 0xFFFF;

    quarra::RefPtr<quarra::ISceneNode> seaNode;
    quarra::RefPtr<quarra::ISceneNode> skyBoxNode;
    quarra::RefPtr<quarra::ISceneNode> bulletTraceNode;
    float nearSlice = 1.0f;
    float effectiveFar = 0.0f;
};

class CLowResSceneManager : public CCustomSceneManager {
public:
    using CCustomSceneManager::CCustomSceneManager;
    ~CLowResSceneManager() override;

    void setLowResFarDistance(float distance) { lowResFarDistance = distance; }
    float getLowResFarDistance() const { return lowResFarDistance; }
    // The far scene with the camera of `main`, moved to the far range for the pass.
    void drawAllLowRes(CCustomSceneManager* main);

private:
    float lowResFarDistance = 20000.0f;
};
