#pragma once
// Everything beyond the city: a sky dome whose vertex colours follow the time of day, two rings
// of distant skyline whose texture switches to its night half, the cloud layers, and the sun
// and moon discs. The day cycle owns the node and feeds it the time, the night flag and the
// light zone's colours; the game scene manager renders it once a frame in the far slice of the
// depth range. Colours and the night switch are written straight into the meshes' vertex
// streams, only when they change (the night switch) or once per cycle update (the colours).
//
// Game thread only.
#include "Game/Lights/LightsManager.h"

#include "quarra/scene/CBillboardSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quarra {
class CMaterial;
class CMeshBuffer;
class IClipTimelineController;
} // namespace quarra

namespace skybox {

// The dome's vertices grouped by height: key = (unsigned)(z × 255), groups in ascending key
// order (at most eight; vertices of further keys join no group).
void HeightGroups(const quarra::CMeshBuffer& buffer, std::vector<uint32_t> (&groups)[8]);
// The (u, v) of every vertex (stream 1).
std::vector<std::pair<float, float>> TexCoords(const quarra::CMeshBuffer& buffer);
// v = saved v + 0.125 at night, the saved v by day.
void WriteNightTexCoords(quarra::CMeshBuffer& buffer, const std::vector<std::pair<float, float>>& saved, bool night);
// The eight group colours of a sky record: the upper half (groups 7 to 4) from colours 0-3
// blended towards the group above, the lower half (0 to 3) from colours 7-4.
void SkyGroupColors(const SkyColorRecord& record, float a, float mt, float mb, float b, quarra::color (&out)[8]);
// The colour stream (18) of each group's vertices.
void WriteGroupColors(quarra::CMeshBuffer& buffer, const std::vector<uint32_t> (&groups)[8], const quarra::color (&colors)[8]);
// Every vertex the colour.
void FillColor(quarra::CMeshBuffer& buffer, const quarra::color& c);
// Vertices at or above z 0 get the first colour, the others the second.
void WriteHeightColors(quarra::CMeshBuffer& buffer, const quarra::color& upper, const quarra::color& lower);

} // namespace skybox

// One colour into every vertex of every mesh under a node: mesh nodes (types "daeM", "daem",
// "daes") directly, scene and group nodes ("daen", "daer") through their "daem" nodes; other
// nodes are left alone.
void SetNodeVertexColor(quarra::ISceneNode* node, const quarra::color& c);

// Whether the sky is drawn at all (a tweak flag read at every render).
extern bool gDrawSkybox;

// The effect the sky's bodies and glows draw with.
inline constexpr const char* kSkyEffect = "Multilight-fx";

// A material of the sky's effect ("Multilight-fx" of "./CustomEffects.bdae") drawing with the
// technique of that name and the texture file in its "Diffuse"; null when the effect, the
// technique or the driver is missing (the texture may be: the material draws without it).
quarra::RefPtr<quarra::CMaterial> CreateSkyMaterial(quarra::IVideoDriver* driver, const char* technique,
                                                    const char* textureName);
// Writes the alpha into every material of the node that has an "Object_Alpha".
void SetObjectAlpha(quarra::ISceneNode* node, float alpha);

// The sun or moon disc: a billboard of 256 × 256 that the day cycle places along its direction
// (the body's offset from the camera); hidden, layer 100.
class SkyBodyNode : public quarra::CBillboardSceneNode {
public:
    SkyBodyNode(quarra::IVideoDriver* driver, bool moon);
    float bodyWidth = 256.0f;
    float bodyHeight = 256.0f;
    quarra::vector3d direction;
    bool isMoon;
};

// A sun or moon body with the sky's material: technique "L0_----_Ad_----_----_----_----" for
// the sun, "L0_----_Al_----_----_----_----" for the moon, the texture in "Diffuse" (no material
// without the effect: the body draws nothing).
quarra::RefPtr<SkyBodyNode> createSkyBody(quarra::IVideoDriver* driver, const char* textureName, bool isMoon);

class CustomSkyBoxSceneNode : public quarra::CEmptySceneNode {
public:
    // Over the sky scene's root (the nodes "sky-mesh", "farcity-mesh", "farcity2-mesh" and the
    // cloud layers found in it; null: an empty sky), the skyline drawn with the background
    // texture when one is named. The "Optims" page's "draw skybox texture" (read here) leaves
    // the skyline, the clouds and the animation out.
    CustomSkyBoxSceneNode(quarra::ISceneNode* skyScene, quarra::IClipTimelineController* timeline,
                          const char* backgroundTexture = nullptr);
    ~CustomSkyBoxSceneNode() override;

    uint32_t getType() const override;

    // The skyline's texture between its day and night halves.
    void setNight(bool night);
    // The sky scene's animation at the fraction of the day.
    void setTimeOfDay(int64_t ms);
    void setSkyColors(const SkyColorRecord& record, float a, float mt, float mb, float b);
    void setFarCityColors(const quarra::color* colors);
    // The skyline's texture (loaded; its material's alpha reference 0.5, wrapping on every
    // axis), when the name is another than the last and the skyline exists.
    void setBackgroundTexture(const char* name);
    const std::string& getBackgroundTextureName() const { return backgroundTextureName_; }

    const quarra::box3d& getBoundingBox() const override { return boundingBox_; }
    // The skyline's material (0) and a second that stays null.
    quarra::RefPtr<quarra::CMaterial> getMaterial(uint32_t index) const override;
    uint32_t getMaterialCount() const override { return 2; }

    // The sky in the far slice of the depth range with a far plane of 306000, following the
    // camera; the camera's far value and the depth range are restored afterwards.
    void render(uint32_t data) override;

    quarra::RefPtr<SkyBodyNode> sunBody, moonBody;
    // The bodies the last render drew (1 sun, 2 moon).
    uint32_t getBodiesDrawn() const { return bodiesDrawn_; }

    bool isNight() const { return night_ != 0; }
    const std::vector<uint32_t> (&getHeightGroups() const)[8] { return heightGroups_; }
    quarra::CMeshBuffer* getSkyBuffer() const { return skyBuffer_; }
    quarra::CMeshBuffer* getFarCityBuffer(int i) const { return farCityBuffers_[i]; }
    // How many times the dome's colours were written.
    int32_t getColorWrites() const { return colorWrites_; }

    static constexpr uint32_t kType = quarra::makeSceneNodeType('s', 'k', 'y', '_');

private:
    quarra::RefPtr<quarra::ISceneNode> skyScene_;
    quarra::RefPtr<quarra::CMaterial> farCityMaterial_;
    std::string backgroundTextureName_;
    quarra::box3d boundingBox_{quarra::vector3d(0, 0, 0), quarra::vector3d(0, 0, 0)};
    quarra::RefPtr<quarra::IClipTimelineController> timeline_;
    quarra::CMeshBuffer* skyBuffer_ = nullptr;
    quarra::CMeshBuffer* farCityBuffers_[2] = {};
    std::vector<uint32_t> heightGroups_[8];
    std::vector<std::pair<float, float>> farCityTexCoords_, farCity2TexCoords_;
    quarra::ISceneNode* skyMesh_ = nullptr;
    quarra::ISceneNode* farCity_ = nullptr;
    std::vector<quarra::ISceneNode*> farCityNodes_, clouds_;
    uint32_t bodiesDrawn_ = 0;
    float dayClipDuration_ = -1.0f;
    uint8_t night_ = 0;
    int32_t colorWrites_ = 0;
};
