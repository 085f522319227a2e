/*
 * Runs the random encounters from a table that ties a marker type to a spot type, a script and a
 * population, with one current encounter at a time. When a cycle is over, Update ends the old
 * encounter, picks a marker and its record, and reserves population; once SpawnMgr reports room,
 * the spot is put on the marker and the script starts. The record member points into the table, so
 * whatever changes the table must drop it. Load has to run first, because the searches look only
 * in object list 3, where it gathers markers and spots. A debug page runs records by hand.
 */
#include "Game/Scripts/RandomEncounterManager.h"

#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/ParentMarker.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/World/GameObjectManager.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "kzf/console/Console.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using quarra::vector3d;

// The debug page binds its switches to these by address; as globals they keep their values when
// Load replaces the page.
bool gDebugRandomEncounter = false;
bool gDebugEncounterMarker = false;
bool gDebugEncounterSpot = false;

namespace {

int32_t ReadInt32(const uint8_t* p) {
    // The low byte comes first, whatever the machine's own byte order or alignment. Widening to
    // unsigned before the shift keeps a top byte of 0x80 or more from overflowing a signed int.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

bool IsEncounterObject(const LevelObject* o) {
    // Jump markers are parent markers too, but their own set-up places them.
    if (IsOfType(o->GetTypeRecord(), &JumpParentMarker::kTypeRecord)) return false;
    const int32_t kind = o->GetKind();
    return kind == RandomEncounterManager::kSpotKind || kind == RandomEncounterManager::kMarkerKind;
}

LevelObject* FirstInList3OfType(int32_t metaType) {
    // Sees only what is in list 3, and of several objects with the type it returns the first in
    // list order.
    for (LevelObject* o = GameObjectManager::GetInstance()->GetListHead(3); o; o = o->next)
        if (o->metaTypeIndex == metaType) return o;
    return nullptr;
}

// The spot onto the marker: its position and its turn.
void PlaceOn(LevelObject* spot, LevelObject* marker) {
    spot->SetPosition(marker->GetPosition());
    spot->SetRotation(marker->GetRotation());
}

} // namespace

RandomEncounterManager* RandomEncounterManager::GetInstance() {
    static RandomEncounterManager instance;
    return &instance;
}

RandomEncounterManager::~RandomEncounterManager() = default;

// Goes further than ForgetLevel: the table, the page, the countdown and the remembered types go
// too, and a disabled manager works again. No script is stopped and no object destroyed here.
void RandomEncounterManager::Reset() {
    countdown = 0;
    recordCount = 0;
    lastSpotType = 0;
    lastMarkerType = -1;
    disabled = false;
    pending = false;
    records.clear();
    marker = spot = nullptr;
    record = nullptr;
    page.reset();
}

// Drops the pointers to the level's objects without touching the objects, so it can be called when
// they are going away. The table, the countdown and the last types stay for the next level.
void RandomEncounterManager::ForgetLevel() {
    marker = spot = nullptr;
    record = nullptr;
    pending = false;
    if (page) page->pageMarker = nullptr;
}

void RandomEncounterManager::LoadTable(const uint8_t* bytes, size_t size, const char* file) {
    // The chosen record points into the table about to change.
    marker = spot = nullptr;
    record = nullptr;
    pending = false;
    records.clear();
    recordCount = 0;
    // Load's call with null and size 0 ends here as well, so the pointer is not read, and the
    // subtraction below cannot go under zero.
    if (size < 4) {
        kzf::Println("RandomEncounterManager: %s holds no record count; no encounters", file);
        return;
    }
    int32_t count = ReadInt32(bytes);
    if (count < 1) return;
    const size_t whole = (size - 4) / kRecordBytes;
    // The announced count is not relied on: a file with 5 announced but room for two and a half
    // records gives 2, so the loop below stays inside the bytes.
    if (size_t(count) > whole) {
        kzf::Println("RandomEncounterManager: %s announces %d records but holds %zu; the rest is cut", file,
                     int(count), whole);
        count = int32_t(whole);
    }
    // One record of the file is expected to be the -1 one that is not kept: the table has room
    // for N - 1, and a file without one keeps its first N - 1 records.
    const size_t capacity = count > 0 ? size_t(count - 1) : 0;
    records.reserve(capacity);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = bytes + 4 + size_t(i) * kRecordBytes;
        EncounterRecord r;
        r.civilians = ReadInt32(p);
        // The file holds parked before vehicles, whereas ReservePopulation takes vehicles before
        // parked; keep the two orders apart when changing either.
        r.parked = ReadInt32(p + 4);
        r.vehicles = ReadInt32(p + 8);
        r.spotType = ReadInt32(p + 12);
        r.markerType = ReadInt32(p + 16);
        r.scriptIndex = ReadInt32(p + 20);
        if (r.scriptIndex == -1) continue;
        if (records.size() >= capacity) {
            kzf::Println("RandomEncounterManager: %s has no record with script -1; its last record is left out", file);
            break;
        }
        records.push_back(r);
    }
    recordCount = int32_t(records.size());
}

void RandomEncounterManager::Load() {
    std::vector<uint8_t> bytes;
    bool read = false;
    if (FileSystemBase* files = FileSystemBase::Get()) {
        if (DataFile* f = files->OpenRead(kFile)) {
            if (f->IsOpen()) {
                const int64_t size = f->GetSize();
                // Only whole records are used: what lies past the count's records is not read.
                if (size >= 0) {
                    bytes.resize(size_t(size));
                    // A short read counts as a failure, so half-filled bytes never reach
                    // LoadTable. An empty file counts as read and gets the message about the
                    // missing count instead.
                    read = size == 0 || f->Read(bytes.data(), size) == size;
                }
            }
            files->CloseFile(f);
        }
    }
    if (read) {
        LoadTable(bytes.data(), bytes.size(), kFile);
    } else {
        kzf::Println("RandomEncounterManager: %s could not be read; no encounters", kFile);
        LoadTable(nullptr, 0, kFile);
    }
    // The old page is destroyed before the new one is built; assignment alone would have both
    // alive for a moment. The page lists the records in its constructor, so this must come after
    // LoadTable.
    page.reset();
    page = std::make_unique<RandomEncounterDebugPage>(this);

    GameObjectManager* objects = GameObjectManager::GetInstance();
    for (int32_t list : {0, 1, 2, 4}) {
        for (LevelObject* o = objects->GetListHead(list); o;) {
            // The next object is taken before the move, because changing lists can change the link
            // in o; reading it afterwards could carry the walk into list 3.
            LevelObject* follower = o->next;
            if (IsEncounterObject(o)) {
                objects->RemoveFromList(o);
                objects->AddToList(o, 3);
            }
            o = follower;
        }
    }
    std::vector<ParentMarker*> spots;
    for (LevelObject* o = objects->GetListHead(3); o; o = o->next)
        if (o->GetKind() == kSpotKind && IsOfType(o->GetTypeRecord(), &ParentMarker::kTypeRecord) &&
            !IsOfType(o->GetTypeRecord(), &JumpParentMarker::kTypeRecord))
            spots.push_back(static_cast<ParentMarker*>(o));
    // Resolving appends the children to list 3; the markers were collected first.
    for (ParentMarker* m : spots) m->ResolveChildren();
}

Script* RandomEncounterManager::GetRecordScript(const EncounterRecord* r) const {
    // A null record gives a null script, so callers can pass the current record unchecked but must
    // test the result.
    return r ? ScriptManager::GetInstance()->GetScript(r->scriptIndex, ScriptManager::kStoryScripts) : nullptr;
}

void RandomEncounterManager::Update(int32_t elapsedMs) {
    if (disabled) return;
    // In 64 bits and kept at one cycle below zero: a long or negative step cannot wrap it.
    countdown = int32_t(std::clamp<int64_t>(int64_t(countdown) - elapsedMs, -kCycleMs, INT32_MAX));
    if (countdown > 0) {
        // The wait for room lasts only while the countdown runs. An encounter that finds none by
        // then has no running script of its own to hold it, and is replaced below.
        if (pending && record && SpawnMgr::GetInstance()->IsPopulating()) ActivateEncounter();
        return;
    }
    if (record) {
        Script* script = GetRecordScript(record);
        // A script that outlasts the cycle keeps its encounter. The countdown stays at 0 or below
        // meanwhile, so the first update after the script stops ends it and chooses anew without
        // another wait.
        if (script && script->state == kScriptRunning) return;
    }
    // Must come before ChooseEncounter, which takes a non-null spot as the sign that its own
    // search succeeded.
    EndEncounter();
    ChooseEncounter();
    countdown = kCycleMs;
}

LevelObject* RandomEncounterManager::ChooseMarker() {
    const SpawnMgr* spawns = SpawnMgr::GetInstance();
    const vector3d inner = spawns->GetVehicleSpawnInnerCenter();
    const vector3d outer = spawns->GetSpawnCenter();
    std::vector<LevelObject*> candidates;
    bool otherType = false;
    for (LevelObject* o = GameObjectManager::GetInstance()->GetListHead(3); o; o = o->next) {
        if (o->GetKind() != kMarkerKind) continue;
        const vector3d at = o->GetPosition();
        // The height difference is cut to whole units, and a marker exactly at the limit, above or
        // below, is already out.
        const int32_t height = int32_t(inner.Z - at.Z);
        if (height >= kHeightLimit || height <= -kHeightLimit) continue;
        const float ox = at.X - outer.X, oy = at.Y - outer.Y, oz = inner.Z - outer.Z;
        if (ox * ox + oy * oy + oz * oz > kOuterDistanceSq) continue;
        // Only the distance in the plane counts here: a marker too near the inner centre is passed
        // over even when it lies higher or lower.
        const float ix = at.X - inner.X, iy = at.Y - inner.Y;
        if (ix * ix + iy * iy < kInnerDistanceSq) continue;
        candidates.push_back(o);
        if (o->metaTypeIndex != lastMarkerType) otherType = true;
    }
    // The last type is left out only if another remains: types 5, 5, 7 after a 5 leave just the 7,
    // while 5, 5 after a 5 both stay, so a lone type can repeat.
    if (otherType) {
        std::erase_if(candidates, [this](const LevelObject* o) { return o->metaTypeIndex == lastMarkerType; });
    }
    if (candidates.empty()) return nullptr;
    // The unsigned remainder stays between 0 and size - 1; with no candidates it would divide by
    // zero, hence the return above.
    return candidates[size_t(unsigned(std::rand()) % unsigned(candidates.size()))];
}

void RandomEncounterManager::ChooseEncounter() {
    if (LevelObject* m = ChooseMarker()) {
        for (const EncounterRecord& r : records) {
            // The first record in table order with the marker's type wins. Without one, marker,
            // record and spot all stay null.
            if (r.markerType != m->metaTypeIndex) continue;
            marker = m;
            record = &r;
            spot = FirstInList3OfType(r.spotType);
            break;
        }
    }
    // Covers three cases: no marker, no record for its type, or no spot of the record's type in
    // list 3. In the last, EndEncounter clears the marker and record already set; in the others it
    // returns at once.
    if (!spot) {
        EndEncounter();
        return;
    }
    lastSpotType = spot->metaTypeIndex;
    lastMarkerType = record->markerType;
    // Only the reservation is made here; the spot stays where it is until Update sees room and
    // calls ActivateEncounter.
    SpawnMgr::GetInstance()->ReservePopulation(record->civilians, record->vehicles, record->parked);
    pending = true;
    if (gDebugRandomEncounter)
        kzf::Println("RandomEncounter: %s chosen at %s, waiting for room",
                     ScriptManager::GetInstance()->GetScriptNameByIndex(record->scriptIndex).c_str(), marker->name.c_str());
}

void RandomEncounterManager::ActivateEncounter() {
    if (!marker || !spot || !record) return;
    // The spot is moved before it is activated, so it comes to life at the marker and not at its
    // old place.
    PlaceOn(spot, marker);
    spot->Activate();
    if (Script* script = GetRecordScript(record)) {
        script->Start();
        // A step of 0 ms lets the script begin its work in this same frame without any time
        // passing for it.
        script->Update(0);
    }
    // Zeros give up the reservation now that the encounter has started, and clearing pending keeps
    // the next update from starting it again.
    SpawnMgr::GetInstance()->ReservePopulation(0, 0, 0);
    pending = false;
    const vector3d at = marker->GetPosition();
    const LevelObject* player = GetPlayerObject();
    // Without a player object the marker's own position stands in, so the logged distance is 0.
    // The distance leaves out height.
    const vector3d from = player ? player->GetPosition() : at;
    kzf::Println("RandomEncounter: %s started at %s (%.0f, %.0f, %.0f), %.0f units from the player",
                 ScriptManager::GetInstance()->GetScriptNameByIndex(record->scriptIndex).c_str(), marker->name.c_str(),
                 double(at.X), double(at.Y), double(at.Z), double(std::hypot(at.X - from.X, at.Y - from.Y)));
}

void RandomEncounterManager::EndEncounter() {
    // The marker is the sign that an encounter exists, so a second call does nothing.
    if (!marker) return;
    if (spot) {
        // The script is stopped while its spot is still in the world; the record is needed for
        // that and for the log, so it is cleared last.
        if (Script* script = GetRecordScript(record)) ScriptManager::GetInstance()->StopScript(script);
        GameObjectManager::GetInstance()->DestroyObject(spot, false);
        kzf::Println("RandomEncounter: %s ended, %s taken out of the world",
                     ScriptManager::GetInstance()->GetScriptNameByIndex(record->scriptIndex).c_str(), spot->name.c_str());
        spot = nullptr;
    }
    marker = nullptr;
    record = nullptr;
}

// Only the value 1 ends the current encounter; otherwise it is left as it stands. The reservation
// goes either way, and Update does nothing until the flag is cleared, as Reset does.
void RandomEncounterManager::Disable(int32_t endRunning) {
    if (endRunning == 1) EndEncounter();
    SpawnMgr::GetInstance()->ReservePopulation(0, 0, 0);
    disabled = true;
}

// --- the debug page ----------------------------------------------------------------------------

RandomEncounterDebugPage::RandomEncounterDebugPage(RandomEncounterManager* manager)
    : Tweakable("Random encounter"), manager(manager) {
    AddBool("Debug random encounter", &gDebugRandomEncounter);
    AddBool("Debug marker", &gDebugEncounterMarker);
    AddBool("Debug spot", &gDebugEncounterSpot);
    AddBool("Debug script", &debugScript);
    AddBool("Teleport player to parent marker", &teleportPlayer);
    std::string list;
    ScriptManager* scripts = ScriptManager::GetInstance();
    // Builds text such as "0=name;1=name;", in which each number is the index that Selected later
    // looks up in the records.
    for (size_t i = 0; i < manager->records.size(); ++i)
        list += std::to_string(i) + "=" + scripts->GetScriptNameByIndex(manager->records[i].scriptIndex) + ";";
    AddInt("Encounters", &selected);
    SetRangeAndDesc("Encounters", list.c_str(), "");
    // All buttons share one variable, so onValueChanged tells them apart by name alone: the
    // spelling here and there must match letter for letter.
    for (const char* name : {"Run encouter", "Rewind encouter", "Print encouter", "Print active encouter",
                             "Teleport to encouter", "Rewind active encouter", "Teleport to active encouter"})
        AddButton(name, &button);
}

const EncounterRecord* RandomEncounterDebugPage::Selected() const {
    // The sign is tested before the cast, since -1 as size_t would be a huge index. An empty table
    // gives null for every number.
    if (selected < 0 || size_t(selected) >= manager->records.size()) return nullptr;
    return &manager->records[size_t(selected)];
}

void RandomEncounterDebugPage::RewindRecord(const EncounterRecord& r) {
    if (Script* script = manager->GetRecordScript(&r)) script->Rewind(-1, false);
}

void RandomEncounterDebugPage::TeleportPlayerTo(LevelObject* object) {
    Player* player = Player::GetCurrent();
    if (!player || !object) return;
    player->MoveTo(object);
    // The property is flipped, not set, so a second teleport puts it back to what it was.
    player->m_debugProperties = !player->m_debugProperties;
    player->raiseSceneNode(300.0f);
}

// Runs a record apart from the manager's cycle: no population is reserved, no distance is checked,
// and the manager's marker, spot and record stay untouched.
void RandomEncounterDebugPage::RunSelected() {
    const EncounterRecord* r = Selected();
    if (!r) {
        kzf::Println("Run encouter: %d is no encounter of the table", int(selected));
        return;
    }
    std::vector<LevelObject*> markers;
    GameObjectManager* objects = GameObjectManager::GetInstance();
    for (LevelObject* o = objects->GetListHead(3); o; o = o->next)
        if (o->GetKind() == RandomEncounterManager::kMarkerKind && o->metaTypeIndex == r->markerType)
            markers.push_back(o);
    // Chosen at random from all markers of the type in list 3, and kept so that the teleport
    // button can go there later.
    pageMarker = markers.empty() ? nullptr : markers[size_t(unsigned(std::rand()) % unsigned(markers.size()))];
    if (!pageMarker) {
        kzf::Println("Run encouter: no marker of type %d in the level", int(r->markerType));
        return;
    }
    LevelObject* spot = FirstInList3OfType(r->spotType);
    if (spot) {
        PlaceOn(spot, pageMarker);
        objects->EnableObject(spot);
    }
    // The player is moved before the script starts, so the script's first step already finds the
    // player at the marker.
    if (teleportPlayer) TeleportPlayerTo(pageMarker);
    if (Script* script = manager->GetRecordScript(r)) {
        script->Start();
        script->Update(0);
    }
    if (spot) objects->DestroyObject(spot, false);
}

void RandomEncounterDebugPage::onValueChanged(const char* name) {
    // A null name is replaced first, because a std::string must not be built from a null pointer.
    const std::string n = name ? name : "";
    ScriptManager* scripts = ScriptManager::GetInstance();
    if (n == "Run encouter") {
        RunSelected();
    } else if (n == "Rewind encouter") {
        if (const EncounterRecord* r = Selected()) RewindRecord(*r);
    } else if (n == "Print encouter") {
        if (const EncounterRecord* r = Selected())
            kzf::Println("Encounter %d: %s, marker type %d, spot type %d, population %d/%d/%d", int(selected),
                         scripts->GetScriptNameByIndex(r->scriptIndex).c_str(), int(r->markerType), int(r->spotType),
                         int(r->civilians), int(r->vehicles), int(r->parked));
    } else if (n == "Print active encouter") {
        if (const EncounterRecord* r = manager->record)
            kzf::Println("Active encounter: %s at %s, %s, next choice in %d ms",
                         scripts->GetScriptNameByIndex(r->scriptIndex).c_str(),
                         manager->marker ? manager->marker->name.c_str() : "-", manager->pending ? "pending" : "active",
                         int(manager->countdown));
        else
            kzf::Println("Active encounter: none, next choice in %d ms", int(manager->countdown));
    } else if (n == "Teleport to encouter") {
        // Null until a run has found a marker, and again after ForgetLevel.
        if (pageMarker) TeleportPlayerTo(pageMarker);
    } else if (n == "Rewind active encouter") {
        if (manager->record && manager->record->scriptIndex != -1) RewindRecord(*manager->record);
    } else if (n == "Teleport to active encouter") {
        if (manager->record) TeleportPlayerTo(manager->marker);
    }
}
