/*
 * Keeps one map texture per location, converts between world and map coordinates, and draws the
 * map window and the player arrow. LoadMapTexture fills a slot once, and SetCurrentMap lends the
 * slot's pointer to the map view, the HUD manager and the GPS, while the slot keeps ownership
 * until Clear. BuildMapRecord has to come before SetCurrentMap for a location, or the current map
 * becomes null. Reset has to come before CentreOn, which reads the current map and the target size
 * that Reset stores.
 */
#include "Game/HUD/MapView.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Data/Flipsheet/Flipsheet.h"
#include "Game/HUD/GPS.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/Minimap.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/World.h"
#include "kzf/console/Console.h"
#include "quarra/core/Geometry.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/EVideoTypes.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/ITexture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The built-in 2D material that takes a texture and a texture-coordinate matrix.
constexpr uint32_t kMapRenderer = 8;

// maps owns the textures by location index, with null in the gaps, and current borrows one of
// them. The main values belong to the map last loaded without the main-map flag. The target size
// is the one read at the last Reset, and an empty source means the application's loader.
struct MapState {
    std::vector<std::unique_ptr<MapTexture>> maps;
    int32_t mainWidth = 0, mainHeight = 0;
    float mainBounds[4] = {0, 0, 0, 0};
    MapTexture* current = nullptr;
    int32_t targetWidth = 0, targetHeight = 0;
    MapView::TextureSource source;
};

MapState& state() {
    static MapState s;
    return s;
}

quarra::RefPtr<quarra::ITexture> LoadFromApplication(const std::string& name, int32_t& width, int32_t& height) {
    width = height = 0;
    quarra::CTextureManager* textures = Application::GetTextureManager();
    // An empty name is neither looked up nor reported, so a location without a map texture quietly
    // gets size 0.
    quarra::RefPtr<quarra::ITexture> texture = textures && !name.empty() ? textures->getTexture(name.c_str()) : nullptr;
    if (!texture) {
        if (!name.empty()) kzf::Println("MapView: no map texture %s", name.c_str());
        return nullptr;
    }
    width = int32_t(texture->getWidth());
    height = int32_t(texture->getHeight());
    return texture;
}

// (w, h, minX, minY, maxX, maxY) of a map, or of the main map for one with the flag. False when
// they cannot convert (no texture size or an empty rectangle).
bool ConversionValues(const MapTexture* m, float& w, float& h, float& minX, float& minY, float& maxX, float& maxY) {
    if (!m) return false;
    const MapState& s = state();
    if (m->usesMainMap) {
        w = float(s.mainWidth);
        h = float(s.mainHeight);
        minX = s.mainBounds[0];
        minY = s.mainBounds[1];
        maxX = s.mainBounds[2];
        maxY = s.mainBounds[3];
    } else {
        w = float(m->width);
        h = float(m->height);
        minX = m->MinX();
        minY = m->MinY();
        maxX = m->MaxX();
        maxY = m->MaxY();
    }
    // These tests guard the divisions in both directions: WorldToMap divides by the bounds' spans,
    // MapToWorld by the size. A map with the flag fails here until a main map with a size is
    // loaded.
    return w > 0.0f && h > 0.0f && maxX != minX && maxY != minY;
}

// The player's position and heading, or his vehicle's while he drives.
LevelObject* DrivingObject() {
    Player* player = Player::GetCurrent();
    if (!player) return nullptr;
    // Someone who is not the driver is represented by the player himself, even inside a vehicle.
    if (Vehicle* vehicle = player->getCurrentVehicle(); vehicle && player->isDriverOfRoute()) return vehicle;
    return player;
}

} // namespace

// --- map texture ----------------------------------------------------------------------------------

quarra::matrix4 MapTexture::TextureMatrix() const {
    const float z = zoom, c = std::cos(rotation), s = std::sin(rotation);
    const float uc = centre[0], vc = centre[1];
    quarra::matrix4 m;
    // Elements 0 and 1 are the image of the u axis, 4 and 5 that of the v axis, so (u, v) becomes
    // z * (c * u - s * v, s * u + c * v) before the offset.
    m[0] = z * c;
    m[1] = z * s;
    m[4] = -z * s;
    m[5] = z * c;
    // The engine's shaders take texture coordinates as (u, v, 0, 1): the offset goes where the
    // fourth component picks it up.
    m[12] = uc - z * (uc * c - vc * s);
    // The offset is the centre minus its own turned and scaled image, which holds the centre
    // still. With centre (0.5, 0.5), zoom 2 and no rotation it is 0.5 - 2 * 0.5 = -0.5, so 0.5
    // maps to itself and 0.6 maps to 0.7.
    m[13] = vc - z * (uc * s + vc * c);
    m.setDefinitelyIdentityMatrix(false);
    return m;
}

void MapTexture::Draw() {
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    if (!driver || !texture || !material || width <= 0 || height <= 0) return;
    // 0xFFFF is the fields' value for a parameter that is not there, and such a parameter is left
    // unset.
    if (matrixParameter != 0xFFFF) material->setParameterMatrix(matrixParameter, 0, TextureMatrix());
    if (textureParameter != 0xFFFF) material->setParameterTexture(textureParameter, 0, texture.get());
    driver->setMaterial(material.get(), material->getTechnique(), nullptr);
    float sx = 1.0f, sy = 1.0f;
    Application::GetScreenScale(sx, sy);
    const int32_t x = screenPosition[0], y = screenPosition[1];
    // The drawn size is the source's size, a texel to a pixel before the screen scale; zoom acts
    // only through the matrix. abs gives a positive size even when the corners come in reverse
    // order.
    const int32_t w = std::abs(source[2] - source[0]), h = std::abs(source[3] - source[1]);
    quarra::rect destination(int32_t(float(x) * sx), int32_t(float(y) * sy), int32_t(float(x + w) * sx),
                             int32_t(float(y + h) * sy));
    if (y == 0) destination.UpperLeftCorner.X = x + 6;
    const quarra::rect from(source[0], source[1], source[2], source[3]);
    const quarra::color white[4] = {quarra::color(255, 255, 255, 255), quarra::color(255, 255, 255, 255),
                                    quarra::color(255, 255, 255, 255), quarra::color(255, 255, 255, 255)};
    driver->draw2DTexturedQuad(destination, from, white, nullptr);
}

// --- arrow ----------------------------------------------------------------------------------------

void MapArrow::Draw() {
    if (!visible || !sheet_) return;
    const int32_t frame = sheet_->getAnimFrame(animation_, 0);
    const Flipsheet::Frame* record = frame >= 0 ? sheet_->getFrame(frame) : nullptr;
    const Flipsheet::FrameModule* entry = record && record->moduleCount > 0 ? sheet_->getFrameModule(record->firstModule) : nullptr;
    const Flipsheet::Module* module = entry ? sheet_->getModule(entry->index) : nullptr;
    // The size serves only to centre the sprite. Without a module it is 0 and the frame is drawn
    // from the centre point itself.
    const int32_t w = module ? module->width : 0, h = module ? module->height : 0;
    const float c = std::cos(rotation), s = std::sin(rotation);
    const float X = float(centre[0]), Y = float(centre[1]);
    quarra::matrix4 turn;
    turn[0] = c;
    turn[1] = s;
    turn[4] = -s;
    turn[5] = c;
    // The offset holds the centre in place. For centre (100, 50) and a quarter turn, c = 0 and s =
    // 1 give an offset of (150, -50); the turned centre (-50, 100) plus that is (100, 50) again.
    turn[12] = X - X * c + Y * s;
    turn[13] = Y - X * s - Y * c;
    Flipsheet::SetTransform2D(turn);
    sheet_->drawAnimFrame(animation_, 0, centre[0] - w / 2, centre[1] - h / 2, 0);
    // The transform belongs to the class, not to one sheet, so the identity goes back at once;
    // otherwise the sprites drawn next would be turned too.
    Flipsheet::SetTransform2D(quarra::matrix4());
}

// --- map view -------------------------------------------------------------------------------------

void MapView::SetTextureSource(TextureSource source) {
    // Applies to maps loaded from now on; filled slots keep the texture they have.
    state().source = std::move(source);
}

void MapView::LoadMapTexture(const WorldPreset& preset, int32_t index) {
    if (index < 0) return;
    MapState& s = state();
    // A filled slot stays as it is even when its texture failed to load, so a location is tried
    // again only after Clear.
    if (size_t(index) < s.maps.size() && s.maps[size_t(index)]) return;
    auto m = std::make_unique<MapTexture>();
    if (quarra::IVideoDriver* driver = Application::GetVideoDriver())
        if (quarra::CMaterialRendererManager* renderers = driver->getMaterialRendererManager())
            if ((m->material = renderers->createBuiltInMaterial(kMapRenderer))) {
                const quarra::CMaterialRenderer* renderer = m->material->getRenderer();
                m->matrixParameter = renderer->getParameterIDByType(quarra::ESPT_TEXTURE_MATRIX);
                m->textureParameter = renderer->getParameterIDByType(quarra::ESPT_TEXTURE);
            }
    m->texture = s.source ? s.source(preset.mapTexture, m->width, m->height)
                          : LoadFromApplication(preset.mapTexture, m->width, m->height);
    // A source that was set may answer a size without a texture, and that size is kept:
    // conversions then work although nothing can be drawn.
    if (!m->texture && !s.source) m->width = m->height = 0;
    // A turned or shifted window can reach outside 0..1. Clamping repeats the edge texels there,
    // where wrapping would show the map's opposite side.
    if (m->texture)
        for (uint32_t axis = 0; axis < 3; ++axis) m->texture->setWrap(axis, quarra::ETW_CLAMP_TO_EDGE);
    const float a = float(preset.bounds[0]), b = float(preset.bounds[1]), c = float(preset.bounds[2]),
                d = float(preset.bounds[3]);
    // The preset lists the maxima first and the map the minima first: (2000, 1500, -2000, -1500)
    // becomes (-2000, -1500, 2000, 1500, -2000, -1500).
    const float layout[6] = {c, d, a, b, c, d};
    std::copy(std::begin(layout), std::end(layout), m->bounds);
    // Both factors come from the X axis alone. 1024 texels across 4096 units give 0.25 texels a
    // unit and 4 units a texel; without a width or a span both stay 0.
    if (m->width > 0 && a != c) {
        m->texelsPerUnit = float(m->width) / (a - c);
        m->unitsPerTexel = (a - c) / float(m->width);
    }
    m->usesMainMap = preset.usesMainMap;
    // The main values are read at each conversion, so a map with the flag may be loaded before the
    // main map it converts through.
    if (!m->usesMainMap) {
        s.mainWidth = m->width;
        s.mainHeight = m->height;
        s.mainBounds[0] = c;
        s.mainBounds[1] = d;
        s.mainBounds[2] = a;
        s.mainBounds[3] = b;
    }
    // Growing the vector moves only the owning pointers, so MapTexture addresses already lent out
    // stay valid.
    if (s.maps.size() <= size_t(index)) s.maps.resize(size_t(index) + 1);
    s.maps[size_t(index)] = std::move(m);
}

MapTexture* MapView::GetMapTexture(int32_t index) {
    MapState& s = state();
    return index >= 0 && size_t(index) < s.maps.size() ? s.maps[size_t(index)].get() : nullptr;
}

MapTexture* MapView::GetCurrentMap() {
    return state().current;
}

MapArrow& MapView::GetArrow() {
    static MapArrow arrow;
    return arrow;
}

MapArrow& MapView::Reset(MapTexture* m) {
    MapState& s = state();
    s.current = m;
    Application::GetRenderTargetSize(s.targetWidth, s.targetHeight);
    MapArrow& arrow = GetArrow();
    if (!m) return arrow;
    m->rotation = 0.0f;
    m->screenPosition[0] = m->screenPosition[1] = 0;
    LevelObject* object = DrivingObject();
    // Without an object the view centres on the world's origin and the arrow points straight up.
    const quarra::vector3d p = object ? object->GetPosition() : quarra::vector3d();
    CentreOn(p.X, p.Y);
    const quarra::vector3d h = object ? object->GetNegYAxis() : quarra::vector3d(0, 1, 0);
    const float length = h.getLength();
    // A heading of length 0 leaves the arrow as it was. The clamp keeps a rounding error from
    // pushing the cosine past 1, where acos gives no number.
    if (length > 0.0f) {
        const float angle = std::acos(std::clamp(h.Y / length, -1.0f, 1.0f));
        // acos answers 0 to pi without a side, so X supplies it: heading (1, 0) gives a quarter
        // turn to the right, (-1, 0) one to the left.
        arrow.rotation = h.X > 0.0f ? angle : -angle;
    }
    return arrow;
}

void MapView::CentreOn(float x, float y) {
    MapState& s = state();
    MapTexture* m = s.current;
    if (!m) return;
    const int32_t W = s.targetWidth, H = s.targetHeight;
    const int32_t w = m->width, h = m->height;
    float sx = 1.0f, sy = 1.0f;
    Application::GetScreenScale(sx, sy);
    const float spanX = m->MaxX() - m->MinX(), spanY = m->MaxY() - m->MinY();
    const float u = spanX != 0.0f ? (x - m->MinX()) / spanX : 0.0f;
    const float v = spanY != 0.0f ? (y - m->MinY()) / spanY : 0.0f;
    int32_t x0 = int32_t(float(int32_t(u * float(w))) - float(W) / 2.0f);
    // World Y grows upwards and map rows grow downwards, hence 1 - v. With a map 1024 high, v =
    // 0.75 and a target 320 high, the row is 256 and y0 is 256 - 160 = 96.
    int32_t y0 = int32_t(float(int32_t((1.0f - v) * float(h))) - float(H) / 2.0f);
    // The window may pass the left edge by a third of its width and the right edge by a ninth.
    // With W = 480, w = 1024 and scale 1, x0 stays within -160 and 1024 + 53 - 480 = 597. The
    // right limit comes second, so it wins when the map is too narrow for both.
    x0 = std::max(x0, -(W / 3));
    if (float(x0 + W) > float(w + W / 9) + 480.0f * (sx - 1.0f))
        x0 = int32_t(float(W / 9 + w) + 480.0f * (sx - 1.0f) - float(W));
    // Above and below the allowance is an eighth of the height: with H = 320, h = 1024 and scale
    // 1, y0 stays within -40 and 744.
    y0 = std::max(y0, -(H / 8));
    if (float(y0 + H) > float(h + H / 8) + 320.0f * (sy - 1.0f))
        y0 = int32_t(float(H / 8 + h) + 320.0f * (sy - 1.0f) - float(H));
    // With the rotation cleared by Reset, zoom 1 makes the texture matrix the identity, so the
    // source rectangle alone picks the window. A minimap drawing the same map writes these fields
    // too, so they are set again here.
    m->zoom = 1.0f;
    m->centre[0] = m->centre[1] = 0.0f;
    m->source[0] = x0;
    m->source[1] = y0;
    m->source[2] = x0 + W;
    m->source[3] = y0 + H;
}

void MapView::WorldToMap(const MapTexture* m, int32_t x, int32_t y, int32_t& outX, int32_t& outY) {
    outX = outY = 0;
    float w, h, minX, minY, maxX, maxY;
    if (!ConversionValues(m, w, h, minX, minY, maxX, maxY)) return;
    outX = int32_t(w * (float(x) - minX) / (maxX - minX));
    // With bounds symmetric about 0, y + minY equals y - maxY, and the minus sign makes rows count
    // down from the top. On a 1024 map with bounds of -2048 and 2048, world (0, 0) gives pixel
    // (512, 512).
    outY = -int32_t(h * (float(y) + minY) / (maxY - minY));
}

void MapView::MapToWorld(const MapTexture* m, int32_t px, int32_t py, int32_t& outX, int32_t& outY) {
    outX = outY = 0;
    float w, h, minX, minY, maxX, maxY;
    if (!ConversionValues(m, w, h, minX, minY, maxX, maxY)) return;
    // The map's centre pixel 512 is the world's origin.
    outX = int32_t((maxX - minX) * float(px - 512) / w);
    // The minus sign turns rows back into upward Y: on a 1024 map spanning 4096 units, row 256
    // gives -(4096 * -256 / 1024) = 1024.
    outY = -int32_t((maxY - minY) * float(py - 512) / h);
}

void MapView::GetMainMap(int32_t& width, int32_t& height, float bounds[4]) {
    const MapState& s = state();
    width = s.mainWidth;
    height = s.mainHeight;
    std::copy(std::begin(s.mainBounds), std::end(s.mainBounds), bounds);
}

void MapView::Clear() {
    MapState& s = state();
    // The minimap and the GPS keep none of the maps that go.
    for (const std::unique_ptr<MapTexture>& m : s.maps) {
        if (!m) continue;
        // Done before maps.clear(), which frees the textures these pointers name.
        if (GPS::GetInstance()->GetMapTexture() == m.get()) GPS::GetInstance()->SetMapTexture(nullptr);
        if (MiniMap* minimap = GetHudMiniMap(); minimap && minimap->GetMapTexture() == m.get())
            minimap->SetMapTexture(nullptr);
    }
    s.maps.clear();
    s.mainWidth = s.mainHeight = 0;
    std::fill(std::begin(s.mainBounds), std::end(s.mainBounds), 0.0f);
    s.current = nullptr;
    // The texture source is not reset, so maps loaded after a Clear still come from it.
    s.targetWidth = s.targetHeight = 0;
}

// --- world presets --------------------------------------------------------------------------------

void BuildMapRecord(int32_t location) {
    RecordStandInCall("map record " + std::to_string(location));
    // The sign is tested before the cast, which would turn -1 into a huge index.
    const LocationRecord* record = location >= 0 ? World::GetInstance()->GetLocation(uint32_t(location)) : nullptr;
    if (!record) return;
    WorldPreset preset;
    // An enclosed area converts through the city's map, which it lies in.
    preset.usesMainMap = record->interior ? 1 : 0;
    std::copy(std::begin(record->mapRect), std::end(record->mapRect), preset.bounds);
    preset.mapTexture = record->mapTexture;
    MapView::LoadMapTexture(preset, location);
}

void SetCurrentMap(int32_t location) {
    RecordStandInCall("map current " + std::to_string(location));
    MapTexture* m = MapView::GetMapTexture(location);
    // m may be null, and null is passed on as well, so the view, the minimap and the GPS all let
    // go of the previous map.
    MapView::Reset(m);
    CHudManager::GetInstance()->SetMiniMapTexture(m);
    GPS::GetInstance()->SetMapTexture(m);
}
