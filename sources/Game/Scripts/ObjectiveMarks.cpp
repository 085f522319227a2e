/*
 * Switches an object's three marks on or off through the HUD and menu singletons; the pause-map
 * list is checked before adding, so marking twice adds no second entry but does set the variant
 * again.
 */
#include "Game/Scripts/ObjectiveMarks.h"

#include "Game/HUD/HudManager.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/World/LevelObject.h"

void MarkObjectForPlayer(LevelObject* object, int32_t variant) {
    if (!object) return;
    object->SetMarker(variant);
    CHudManager::GetInstance()->SetObjectOnMiniMap(object, true, 1);
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    if (!menus->HasMapPoint(object)) menus->AddMapPoint(object, object->GetMapIcon());
}

void UnmarkObjectForPlayer(LevelObject* object) {
    if (!object) return;
    object->SetMarker(-1);
    CHudManager::GetInstance()->SetObjectOnMiniMap(object, false, 1);
    NativeMenuMgr::GetInstance()->RemoveMapPoints(object);
}
