/*
 * Draws the map turned so that the camera's view points up, then the GPS route, the frame, the
 * north sign, the markers and the player arrow over it. Update moves the zoom, the marker
 * animations and the GPS on; Draw works out the map window from the tracked object. Markers are
 * placed with the same view direction and zoom and with the window's source rectangle, so Draw
 * sets that window first. Markers and the tracked object are plain pointers, so an object that
 * goes away has to be forgotten through ForgetMiniMapObject.
 */
#include "Game/HUD/Minimap.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Data/Flipsheet/Flipsheet.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/GPS.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/MapView.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Scripts/StoryCheckpointCommands.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Item.h"
#include "Game/World/LevelObject.h"
#include "kzf/debugger/Profiler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

using quarra::vector3d;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int32_t kCheckpointWait = 207;
constexpr int32_t kScannedCommand = 261;
constexpr uint8_t kNoIcon = 255;

// STAND-IN: whether a level object asks to be on the map (the objects' own rule comes with the
// world's objects); every object answers yes.
bool IsMapVisible(const LevelObject*) {
    return true;
}

// The glyph of an icon-36 object: ')' or '$' by the name of the mission-offering script that
// waits at it; -1 when none does.
int32_t MissionOfferGlyph(const LevelObject* object) {
    ScriptManager* scripts = ScriptManager::GetInstance();
    std::vector<Script*> offering;
    scripts->CollectMissionScripts(offering, false);
    for (Script* script : offering) {
        for (int32_t i = 0; i < script->GetCount(); ++i) {
            ScriptCommand* command = script->GetCommandAt(i);
            const int32_t id = command ? command->GetId() : -1;
            // Only a script's opening run of these two commands is searched. The first other
            // command, or a null one, ends the scan, so a checkpoint wait further on does not
            // count as an offer.
            if (id != kCheckpointWait && id != kScannedCommand) break;
            if (id != kCheckpointWait) continue;
            // The command's parameters name the checkpoint (the command class may be another
            // of the same parameters).
            const auto* wait = dynamic_cast<const StoryWaitCheckpointParams*>(command);
            if (wait && scripts->FindObjectByName(wait->checkpoint.c_str()) == object)
                return scripts->GetScriptName(script).find('S') != std::string::npos ? ')' : '$';
        }
    }
    return -1;
}

// The rim point of an angle (0 straight up, positive to the right), in the map area.
void RimPlacement(float a, int32_t W, int32_t H, int32_t i, int32_t& x, int32_t& y) {
    // The rim has four sides, each covering a quarter turn, and q is half a side. Multiples of q,
    // the corners and side middles, have their own cases; angles between them are placed in
    // proportion along their side.
    const float q = kPi / 4.0f;
    if (a == 0.0f) {
        x = W / 2, y = i;
    } else if (a == q) {
        x = W - i, y = i;
    } else if (a == -q) {
        x = i, y = i;
    } else if (a == 2 * q) {
        x = W - i, y = H / 2;
    } else if (a == -2 * q) {
        x = i, y = H / 2;
    } else if (a == 3 * q) {
        x = W - i, y = H - i;
    } else if (a == -3 * q) {
        x = i, y = H - i;
    } else if (a == kPi || a == -kPi) {
        x = W / 2, y = H - i;
    } else if (a > -q && a < q) {
        // Top side, left to right: with W = 100, i = 10 and a = pi / 8 the share is 0.75, so x =
        // 10 + 0.75 * 80 = 70.
        x = int32_t(float(i) + (a + q) / (2 * q) * float(W - 2 * i)), y = i;
    } else if (a > q && a < 3 * q) {
        x = W - i, y = int32_t(float(i) + (a - q) / (2 * q) * float(H - 2 * i));
    } else if (a > 3 * q || a < -3 * q) {
        // The bottom side spans the jump from pi to -pi, so each sign has its own formula.
        // Positive angles run from 1 at 3q to 0.5 at 4q, negative ones from 0.5 at -4q to 0 at
        // -3q, and the halves meet in the middle.
        const float f = a > 0.0f ? (5 * q - a) / (2 * q) : (-3 * q - a) / (2 * q);
        x = int32_t(float(i) + f * float(W - 2 * i)), y = H - i;
    } else {
        x = i, y = int32_t(float(i) + (-q - a) / (2 * q) * float(H - 2 * i));
    }
}

bool InGuidedVehicle() {
    Player* player = Player::GetCurrent();
    Vehicle* vehicle = player && player->isDriverOfRoute() ? player->getCurrentVehicle() : nullptr;
    if (!vehicle) return false;
    const int32_t kind = vehicle->GetKind();
    return kind == 4 || kind == 5 || vehicle->metaTypeIndex == 5;
}

} // namespace

namespace {
// The minimap alive, for the objects that go away (they may go while statics are torn down,
// when the HUD manager is no longer there to ask).
std::atomic<MiniMap*> g_liveMiniMap{nullptr};
} // namespace

MiniMap::~MiniMap() {
    MiniMap* self = this;
    // Clears the pointer only while it still names this minimap, so one constructed later stays
    // registered. The exchange needs a local variable because on failure it writes the value it
    // found there.
    g_liveMiniMap.compare_exchange_strong(self, nullptr);
}

MiniMap::MiniMap(Flipsheet* s, int32_t f, int32_t arrowAnimation, int32_t, int32_t north)
    : HudElement(s, f, false), northFrame(north) {
    g_liveMiniMap.store(this);
    // The arrow is shared with the map view, so this also sets the sprite drawn there.
    MapView::GetArrow().SetSprite(s, arrowAnimation);
    rect.left += float(kRimInset);
    rect.top += float(kRimInset);
    rect.right -= float(kRimInset);
    rect.bottom -= float(kRimInset);
}

float MiniMap::TargetZoom(float kmh) {
    if (kmh <= 20.0f) return 0.6f;
    if (kmh >= 100.0f) return 1.2f;
    // A straight line between the two speeds: 60 km/h gives 0.6 + 0.6 * 40 / 80 = 0.9. A larger
    // zoom shows more of the map.
    return 0.6f + (1.2f - 0.6f) * (kmh - 20.0f) / (100.0f - 20.0f);
}

LevelObject* MiniMap::GetTrackedObject() const {
    return tracked_ ? tracked_ : GetGpsDrivingObject();
}

void MiniMap::Forget(const LevelObject* object) {
    // From here on GetTrackedObject falls back on the GPS's driving object.
    if (tracked_ == object) tracked_ = nullptr;
    markers_.remove_if([object](const Marker& m) { return m.object == object; });
}

void ForgetMiniMapObject(const LevelObject* object) {
    if (MiniMap* minimap = g_liveMiniMap.load()) minimap->Forget(object);
}

void MiniMap::Update(double elapsedMs) {
    LevelObject* tracked = GetTrackedObject();
    // While the minimap is hidden or has nothing to track, the zoom, the animations and this GPS
    // update all stand still.
    if (!tracked || !(flags & kShown)) return;
    const float target = TargetZoom(tracked->GetSpeed());
    // The zoom moves 0.3 a second, so a frame of 20 ms moves it by 0.006.
    const float step = float(elapsedMs * 0.3 * 0.001);
    const float left = std::fabs(target - zoom);
    if (step < left / (zoomAtHighSpeed - zoomAtLowSpeed))
        zoom += target > zoom ? step : -step;
    else
        zoom = target;
    for (Marker& m : markers_)
        if (m.animate && m.animation) m.animation->update(float(elapsedMs));
    Player* player = Player::GetCurrent();
    GPS::GetInstance()->Update(player ? player->GetPosition() : vector3d(), false);
}

vector3d MiniMap::ViewDirection() {
    const CameraManager* camera = CameraManager::GetInstance();
    vector3d v = camera->GetTarget() - camera->GetPosition();
    // Dropping the height leaves the direction over the ground, whatever the camera's tilt. A
    // camera looking straight down has none, and north is used instead of dividing by 0.
    v.Z = 0.0f;
    const float length = std::sqrt(v.X * v.X + v.Y * v.Y);
    return length > 0.0f ? v * (1.0f / length) : vector3d(0.0f, 1.0f, 0.0f);
}

bool MiniMap::MapArea(int32_t& ax, int32_t& ay, int32_t& aw, int32_t& ah) const {
    // CalculateXYOffset and Draw use these values without looking at the result, so they are
    // zeroed before anything can fail.
    ax = ay = aw = ah = 0;
    const Flipsheet::Frame* record = sheet && frame >= 0 ? sheet->getFrame(frame) : nullptr;
    const Flipsheet::FrameModule* entry =
        record && record->moduleCount > 0 ? sheet->getFrameModule(record->firstModule) : nullptr;
    const Flipsheet::Module* module =
        entry && !(entry->flags & Flipsheet::kNestedFrame) ? sheet->getModule(entry->index) : nullptr;
    if (!module) return false;
    ax = entry->x;
    ay = entry->y;
    aw = module->width;
    ah = module->height;
    return true;
}

bool MiniMap::CalculateXYOffset(const vector3d& point, bool directionMode, bool hideOutside, int32_t& x,
                                int32_t& y) const {
    kzf::ProfileScope profile("Minimap_calculateXYOffset");
    int32_t ax, ay, W, H;
    MapArea(ax, ay, W, H);
    const int32_t i = rimInset;
    const vector3d v = ViewDirection();
    float a;
    if (directionMode) {
        const float dl = std::sqrt(point.X * point.X + point.Y * point.Y);
        const float cosine = dl > 0.0f ? (point.X * v.X + point.Y * v.Y) / dl : 1.0f;
        a = std::acos(std::clamp(cosine, -1.0f, 1.0f));
        // The sign of v.X is enough because Draw passes north, (0, 1), in this mode. With the view
        // to the east, north lies a quarter turn to the left, so the angle is negative.
        if (v.X > 0.0f) a = -a;
    } else {
        const LevelObject* tracked = GetTrackedObject();
        const vector3d at = tracked ? tracked->GetPosition() : vector3d();
        const float dx = point.X - at.X, dy = point.Y - at.Y;
        const float dl = std::sqrt(dx * dx + dy * dy);
        // A point on the tracked object has no direction, and dl would be a division by 0 below,
        // so it goes to the middle.
        if (dl == 0.0f) {
            x = ax + W / 2;
            y = ay + H / 2;
            return true;
        }
        a = std::acos(std::clamp((dx * v.X + dy * v.Y) / dl, -1.0f, 1.0f));
        // A positive cross product means the point lies left of the view, and left angles are
        // negative. With view (0, 1) and a point 5 units to the west it is 0 * 0 - 1 * -5 = 5, so
        // a is -pi / 2.
        if (v.X * dy - v.Y * dx > 0.0f) a = -a;
        const float perUnit = map_ ? map_->texelsPerUnit : 0.0f;
        // World distance in minimap pixels: 200 units at 0.25 texels a unit and zoom 0.6 are 50 /
        // 0.6, about 83. Without a map the distance is 0.
        const float r = dl * perUnit / (zoom != 0.0f ? zoom : 1.0f);
        int32_t halfDiagonal = 0;
        if (map_) {
            const float sw = float(map_->source[2] - map_->source[0]), sh = float(map_->source[3] - map_->source[1]);
            halfDiagonal = int32_t(std::sqrt(sw * sw + sh * sh) / 2.0f);
        }
        if (r - 10000.0f < float(halfDiagonal)) {
            // Angle 0 points up the screen, so the sine moves the point sideways and the cosine is
            // taken off the row.
            const int32_t px = int32_t(float(W / 2) + r * std::sin(a));
            const int32_t py = int32_t(float(H / 2) - r * std::cos(a));
            if (i < px && px < W - i && i < py && py < H - i) {
                x = px + ax;
                y = py + ay;
                return true;
            }
        }
        if (hideOutside) {
            // Draw skips positions below 1, so -1 keeps the marker off the screen.
            x = y = -1;
            return false;
        }
    }
    // Directions, and points that did not fit inside, go to the rim at the same angle, which shows
    // the way to them.
    RimPlacement(a, W, H, i, x, y);
    x += ax;
    y += ay;
    return true;
}

bool MiniMap::MarkerVisible(const LevelObject* object, bool& hideOutside) {
    hideOutside = false;
    const MetaType* type = object->metaType;
    const uint8_t icon = object->GetMapIcon();
    bool drawn = true;
    if (icon == 38 || icon == 44 || icon == 34) {
        if (type && type->kind == 24 && object->metaTypeIndex == 367) {
            // Objects of this type show only with a wanted level of at least 1 and while the item
            // is available. Beyond the window they vanish instead of waiting at the rim.
            const Item* item = dynamic_cast<const Item*>(object);
            drawn = WantedLevelManager::GetInstance()->GetLevel() >= 1 && item && Item::IsAvailable(item);
            hideOutside = true;
        }
    } else {
        if (type && type->kind == 22) return false;
        if (type && !type->blips.empty() && type->blips[0] >= 0 && !type->isVehicle)
            drawn = WantedLevelManager::GetInstance()->GetLevel() > 0;
        else
            drawn = IsMapVisible(object);
    }
    // Overrides the choice above: a vehicle without a scene node is not drawn.
    if (!object->sceneNode && type && type->isVehicle) return false;
    if (icon == 43 || icon == 31 || icon == 37 || icon == 40 || icon == 44 || icon == 30) hideOutside = true;
    return drawn;
}

void MiniMap::Draw() {
    float sx = 1.0f, sy = 1.0f;
    int32_t ox = 0, oy = 0;
    if (Application::HasSecondScreen()) {
        const CHudManager* hud = CHudManager::GetInstance();
        sx = hud->drawScaleX;
        sy = hud->drawScaleY;
        if (Application::IsDrawingSecondScreen()) Application::GetSecondScreenMargins(ox, oy);
    }
    LevelObject* tracked = GetTrackedObject();
    if (!tracked || !(flags & kShown) || !map_ || !tracked->sceneNode) return;
    MapTexture& m = *map_;
    const vector3d p = tracked->GetPosition();
    const vector3d v = ViewDirection();
    const float spanX = m.MaxX() - m.MinX(), spanY = m.MaxY() - m.MinY();
    const float u = spanX != 0.0f ? (p.X - m.MinX()) / spanX : 0.0f;
    // Turned over because texture rows run down while world Y runs up.
    const float t = spanY != 0.0f ? 1.0f - (p.Y - m.MinY()) / spanY : 0.0f;
    const float W = float(m.width), H = float(m.height);
    // The position is brought to unscaled pixels so that the frame's unscaled area can be added to
    // it; the source corners are multiplied by the scale again. With sx = 2, W = 1024 and u = 0.5,
    // px is 256.
    const int32_t px = int32_t(u * W / sx), py = int32_t(t * H / sy);
    const float turn = std::acos(std::clamp(v.Y, -1.0f, 1.0f));
    m.rotation = v.X > 0.0f ? turn : -turn;
    m.centre[0] = u;
    m.centre[1] = t;
    m.zoom = zoom;
    int32_t ax, ay, aw, ah;
    MapArea(ax, ay, aw, ah);
    const int32_t n = int32_t(6.0f * (sheet ? sheet->getScale() : 1.0f));
    // The window is n pixels smaller than the area on each side, and the screen position moves in
    // by the same n. With aw = 100, n = 6, px = 500 and sx = 1 the source runs from 456 to 544.
    m.source[0] = int32_t(float(px - aw / 2 + n) * sx);
    m.source[1] = int32_t(float(py - ah / 2 + n) * sy);
    m.source[2] = int32_t(float(px - aw / 2 + aw - n) * sx);
    m.source[3] = int32_t(float(py - ah / 2 + ah - n) * sy);
    m.screenPosition[0] = int32_t(sx * float(ax + ox + n));
    m.screenPosition[1] = int32_t(sy * float(n + ay + oy));
    m.Draw();

    GPS* gps = GPS::GetInstance();
    if (gps->MissionRoute().active || gps->PlayerRoute().active) {
        kzf::ProfileScope profile("minimap_newGPS");
        // The map's zoom and rotation act on texture coordinates, the route's on what is drawn, so
        // the scale is the inverse and the rotation has the opposite sign.
        gps->scale[0] = gps->scale[1] = 1.0f / zoom;
        gps->rotation = v.X > 0.0f ? -turn : turn;
        gps->centre[0] = u * W;
        gps->centre[1] = t * H;
        // Puts the tracked object's map pixel at the middle of the area: the middle less that
        // pixel's scaled distance from the map's corner.
        gps->screenPosition[0] = sx * float(ax + aw / 2 + ox) - sx * float(px) / zoom;
        gps->screenPosition[1] = sy * float(ay + ah / 2 + oy) - sy * float(py) / zoom;
        gps->clipRect[0] = int32_t(sx * float(ax + 6 + ox));
        gps->clipRect[1] = int32_t(sy * float(ay + 6 + oy));
        gps->clipRect[2] = int32_t(sx * float(ax + aw + ox - 6));
        gps->clipRect[3] = int32_t(sy * float(ay + ah + oy - 6));
        if (Application::IsDrawingSecondScreen()) {
            int32_t rtw = 0, rth = 0;
            Application::GetRenderTargetSize(rtw, rth);
            // Here the rows are counted from the target's other edge, so the two edges also trade
            // places to stay in order. With a height of 480, edges at 20 and 120 become 360 and
            // 460.
            gps->clipRect[1] = rth - int32_t(sy * float(ay + ah + oy - 6));
            gps->clipRect[3] = rth - int32_t(sy * float(ay + 6 + oy));
        }
        gps->clip = 1;
        if (InGuidedVehicle()) gps->Draw();
    }

    // Drawn after the map and the route so that it covers their edges, and before the markers and
    // the arrow so that they stay on top.
    if (sheet) sheet->drawFrame(frame, ox, oy, 0);
    int32_t x, y;
    if (sheet && CalculateXYOffset(vector3d(0.0f, 1.0f, 0.0f), true, false, x, y))
        sheet->drawFrame(northFrame, x + ox, y + oy, 0);
    for (Marker& marker : markers_) {
        bool hide = false;
        vector3d at;
        if (marker.object) {
            if (!MarkerVisible(marker.object, hide)) continue;
            at = marker.object->GetPosition();
        } else {
            at = vector3d(float(marker.position[0]), float(marker.position[1]), float(marker.position[2]));
        }
        CalculateXYOffset(at, false, hide, x, y);
        // Catches the (-1, -1) of a hidden marker. The marker stays in the list and is tried again
        // at the next draw.
        if (x < 1 || y < 1 || !marker.animation) continue;
        marker.animation->setPosition(float(x + ox), float(y + oy), 0.0f);
        marker.animation->draw();
    }

    vector3d h;
    if (tracked->GetKind() == 7) {
        // For this kind the heading is the view itself, so the arrow points straight up.
        h = v;
    } else {
        h = tracked->GetNegYAxis();
    }
    h.Z = 0.0f;
    const float hl = std::sqrt(h.X * h.X + h.Y * h.Y);
    if (hl > 0.0f) h = h * (1.0f / hl);
    MapArrow& arrow = MapView::GetArrow();
    const float angle = std::acos(std::clamp(h.X * v.X + h.Y * v.Y, -1.0f, 1.0f));
    // The same cross product as for the markers: a heading to the left of the view turns the arrow
    // left.
    arrow.rotation = v.X * h.Y - v.Y * h.X > 0.0f ? -angle : angle;
    arrow.centre[0] = int32_t(sx * float(ax + aw / 2 + ox));
    arrow.centre[1] = int32_t(sy * float(ay + ah / 2 + oy));
    arrow.Draw();
}

MiniMap::Marker* MiniMap::AddMarker(LevelObject* object, int32_t animate) {
    if (!object || object->GetMapIcon() == kNoIcon) return nullptr;
    // An object has one marker at most. A second call returns the first one and leaves its animate
    // value alone.
    for (Marker& m : markers_)
        if (m.object == object) return &m;
    if (!(object->flags & LevelObject::kFlagMinimapMarker)) return nullptr;
    int32_t glyph = object->GetMapIcon();
    if (glyph == 36) {
        // Icon 36 is replaced by a glyph chosen now, from the scripts as they stand; without a
        // waiting script no marker is made.
        glyph = MissionOfferGlyph(object);
        if (glyph < 0) return nullptr;
    }
    Marker& m = markers_.emplace_back();
    m.object = object;
    m.animate = animate ? 1 : 0;
    m.animation = std::make_unique<SpriteAnimPlayer>();
    m.animation->setSheet(sheet);
    m.animation->setAnim(glyph);
    // The list does not move its elements, so the pointer holds until this marker is removed.
    return &m;
}

void MiniMap::AddMarkerAt(const int32_t position[3], int32_t glyph, int32_t animate) {
    if (glyph == -1) return;
    // There is no check for duplicates, so each call adds a marker. It has no object, so
    // RemoveMarkerById takes it off, not RemoveMarker.
    Marker& m = markers_.emplace_back();
    std::copy(position, position + 3, m.position);
    m.animate = animate ? 1 : 0;
    m.animation = std::make_unique<SpriteAnimPlayer>();
    m.animation->setSheet(sheet);
    m.animation->setAnim(glyph);
}

void MiniMap::RemoveMarker(LevelObject* object) {
    if (!object || object->GetMapIcon() == kNoIcon) return;
    for (auto it = markers_.begin(); it != markers_.end(); ++it)
        if (it->object == object) {
            markers_.erase(it);
            return;
        }
}

void MiniMap::RemoveMarkerById(int32_t glyph) {
    if (glyph == -1) return;
    for (auto it = markers_.begin(); it != markers_.end(); ++it)
        if (it->Glyph() == glyph) {
            // Only the first match goes; several markers with one glyph need a call each.
            markers_.erase(it);
            return;
        }
}

void MiniMap::PurgeStaleMarker() {
    for (auto it = markers_.begin(); it != markers_.end(); ++it)
        if (it->object && !it->object->sceneNode && it->object->metaType && it->object->metaType->isVehicle) {
            // At most one marker goes in a call. erase makes the iterator invalid, so the loop has
            // to end here.
            markers_.erase(it);
            return;
        }
}

MiniMap* GetHudMiniMap() {
    return static_cast<MiniMap*>(CHudManager::GetInstance()->miniMap);
}

// --- the level objects' entry ---------------------------------------------------------------------

Minimap* GetHudMinimap() {
    // Minimap, with the small m, is the level objects' way in; MiniMap is the HUD element that
    // holds the markers.
    static Minimap minimap;
    return &minimap;
}

void Minimap::AddObjectMarker(LevelObject* object, int32_t kind) {
    // The call is recorded even when there is no HUD minimap. The name is read at once, so object
    // must not be null, and kind arrives as the animate value, where anything but 0 animates.
    RecordStandInCall("Minimap::Add " + object->name + " " + std::to_string(kind));
    if (MiniMap* minimap = GetHudMiniMap()) minimap->AddMarker(object, kind);
}

void Minimap::RemoveObjectMarker(LevelObject* object) {
    RecordStandInCall("Minimap::Remove " + object->name);
    if (MiniMap* minimap = GetHudMiniMap()) minimap->RemoveMarker(object);
}
