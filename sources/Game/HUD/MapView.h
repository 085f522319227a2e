#pragma once
// The city maps: one map texture per world preset with the world rectangle it shows, the
// conversions between world coordinates and map pixels, the full-screen map view centred on the
// player (the in-game menu's map), the drawing of a turned and zoomed window of a map (the
// minimap), and the player arrow shared by the minimap and the map view. Game thread only.
//
// A map whose texture did not load has size 0: its conversions answer (0, 0) and it draws
// nothing, rather than dividing by its size.
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Matrix4.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quarra {
class CMaterial;
class ITexture;
}
class Flipsheet;

// What a world preset gives its map: the uses-main-map byte, the bounds (a, b, c, d) =
// (maxX, maxY, minX, minY) and the texture file.
struct WorldPreset {
    uint8_t usesMainMap = 0;
    int32_t bounds[4] = {0, 0, 0, 0};
    std::string mapTexture;
};

class MapTexture {
public:
    quarra::RefPtr<quarra::ITexture> texture;
    // Radians about the centre.
    float rotation = 0.0f;
    // Texture-space scale of the drawn window (1: a texel a pixel; smaller shows less, larger).
    float zoom = 1.0f;
    uint8_t usesMainMap = 0;
    // (u, v) in 0..1, the point the rotation and zoom turn about.
    float centre[2] = {0.0f, 0.0f};
    int32_t screenPosition[2] = {0, 0};
    // Texels (x0, y0, x1, y1).
    int32_t source[4] = {0, 0, 0, 0};
    // (c, d, a, b, c, d): minX, minY, maxX, maxY, minX, minY.
    float bounds[6] = {0, 0, 0, 0, 0, 0};
    float texelsPerUnit = 0.0f;
    float unitsPerTexel = 0.0f;
    quarra::RefPtr<quarra::CMaterial> material;
    uint16_t matrixParameter = 0xFFFF;
    uint16_t textureParameter = 0xFFFF;
    // The texture's size at load (0 without a texture).
    int32_t width = 0, height = 0;

    float MinX() const { return bounds[0]; }
    float MinY() const { return bounds[1]; }
    float MaxX() const { return bounds[2]; }
    float MaxY() const { return bounds[3]; }

    // The texture-coordinate matrix of the window: a turn by rotation and a scale by zoom about
    // the centre.
    quarra::matrix4 TextureMatrix() const;
    // Draws the source rectangle at the screen position with the map's material (nothing
    // without a texture or material, or with size 0).
    void Draw();
};

class MapArrow {
public:
    void SetSprite(Flipsheet* sheet, int32_t animation) {
        sheet_ = sheet;
        animation_ = animation;
    }
    // Draws the animation's first frame turned by the rotation about the centre.
    void Draw();
    Flipsheet* GetSheet() const { return sheet_; }
    int32_t GetAnimation() const { return animation_; }

    float rotation = 0.0f;
    uint8_t visible = 1;
    int32_t centre[2] = {0, 0};

private:
    Flipsheet* sheet_ = nullptr;
    int32_t animation_ = -1;
};

class MapView {
public:
    // How a map's texture is loaded: the texture (or null) and its size. The default loads it
    // through the application's texture manager.
    using TextureSource =
        std::function<quarra::RefPtr<quarra::ITexture>(const std::string& name, int32_t& width, int32_t& height)>;
    static void SetTextureSource(TextureSource source);

    // Makes the map of preset index unless it has one.
    static void LoadMapTexture(const WorldPreset& preset, int32_t index);
    // The preset's map, null when it has none.
    static MapTexture* GetMapTexture(int32_t index);
    // The map view on m, centred on the player (or his vehicle); the arrow turned to his heading.
    static MapArrow& Reset(MapTexture* m);
    static void CentreOn(float x, float y);
    static MapTexture* GetCurrentMap();
    // World point to map pixel and back, through the main map's values for a map with the flag.
    static void WorldToMap(const MapTexture* m, int32_t x, int32_t y, int32_t& outX, int32_t& outY);
    static void MapToWorld(const MapTexture* m, int32_t px, int32_t py, int32_t& outX, int32_t& outY);
    // The shared player arrow.
    static MapArrow& GetArrow();
    // The main map's values (width, height, minX, minY, maxX, maxY).
    static void GetMainMap(int32_t& width, int32_t& height, float bounds[4]);
    // Forgets every map and the main values (tests, a new world).
    static void Clear();
};

// The world presets' entry: the map record of a location (built when missing), and the
// location's map made current on the map view, the minimap and the GPS. Also recorded ("map
// record <location>", "map current <location>").
void BuildMapRecord(int32_t location);
void SetCurrentMap(int32_t location);
