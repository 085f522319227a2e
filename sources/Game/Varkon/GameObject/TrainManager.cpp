/*
 * Turns a file of path names into trains and runs them in two steps a frame. LoadPaths resolves
 * the names to paths and calls CreateTrains, but an engine enters the trains list through
 * RegisterTrain, which its activation reaches, not by a push here. Update moves just the train at
 * index current, and UpdatePostPhysics then aligns the models and deals out the ride sounds.
 * RegisterTrain and UnregisterTrain keep current valid as the list changes, with -1 standing for
 * no train. Forget drops the lists so that LoadPaths can run again.
 */
#include "Game/Varkon/GameObject/TrainManager.h"

#include "Game/States/DebugDraw.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/GameObject/Train.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Path.h"
#include "IO/DataStream/FileBufferStream.h"

#include "kzf/console/Console.h"
#include "kzf/debugger/Profiler.h"
#include "kzf/memory/Memory.h"

#include <algorithm>
#include <cstring>

bool gShowPath = false;

namespace {

// The colour of the path lines (0xFFFF0000).
constexpr uint32_t kPathColour = 0xFFFF0000u;

// Copies the bytes because a length can sit at an unaligned offset: after the count, one length
// and a 5-byte name, the next length starts at byte 13.
int32_t ReadInt32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Gives null for a null object or one of another type, so callers need a single null check after a
// lookup or a creation.
template <class T>
T* As(LevelObject* object) {
    return object && IsOfType(object->GetTypeRecord(), &T::kTypeRecord) ? static_cast<T*>(object) : nullptr;
}

} // namespace

TrainManager* TrainManager::GetInstance() {
    static TrainManager instance;
    return &instance;
}

TrainManager::~TrainManager() {
    for (EngineCar* train : trains) train->registered = false;
}

std::vector<std::string> TrainManager::ReadPathNames(const uint8_t* data, int64_t size, const char* file) {
    std::vector<std::string> names;
    // An empty file gives an empty list without a log line; 1 to 3 bytes are reported.
    if (!data || size < 4) {
        if (size != 0) kzf::Println("%s: %lld bytes hold no name count; no trains", file, (long long)size);
        return names;
    }
    const int32_t count = ReadInt32(data);
    int64_t at = 4;
    if (count < 0) {
        kzf::Println("%s: name count %d is negative; no trains", file, int(count));
        return names;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (size - at < 4) {
            kzf::Println("%s: the file ends before name %d of %d; %d names read", file, int(i), int(count), int(i));
            return names;
        }
        const int32_t length = ReadInt32(data + at);
        at += 4;
        if (length < 0) {
            kzf::Println("%s: name %d has length %d; %d names read", file, int(i), int(length), int(i));
            return names;
        }
        // Comparing with the bytes left avoids adding an unchecked length to the offset. With 20
        // bytes in all, the offset at 8 and a length of 50, the 12 bytes left are kept and one
        // zero is added.
        if (length > size - at) {
            // A cut name keeps the bytes that came and a zero byte for the missing ones (not
            // all of them: the length may be huge): it names no object.
            std::string name(reinterpret_cast<const char*>(data + at), size_t(size - at));
            name.push_back('\0');
            names.push_back(name);
            kzf::Println("%s: name %d is cut after %lld of %d bytes; %d names read", file, int(i),
                         (long long)(size - at), int(length), int(i + 1));
            return names;
        }
        std::string name(reinterpret_cast<const char*>(data + at), size_t(length));
        at += length;
        names.push_back(name);
    }
    return names;
}

int32_t TrainManager::LoadPaths() {
    if (loaded) return 1;
    {
        FileBufferStream buffer(kPathFile, 0);
        const std::vector<std::string> names =
            buffer.IsOpen() ? ReadPathNames(buffer.GetCurrentPointer(), buffer.GetLength(), kPathFile)
                            : std::vector<std::string>();
        GameObjectManager* objects = GameObjectManager::GetInstance();
        for (const std::string& name : names) {
            // A cut name (its missing bytes zero) names no object, though what came of it may.
            const bool whole = name.find('\0') == std::string::npos;
            // A name that gives no path still adds a null entry, which keeps paths and rideSounds
            // the same length; loops over paths must skip nulls.
            paths.push_back(whole ? As<Path>(objects->FindObject(name.c_str(), false)) : nullptr);
            rideSounds.emplace_back();
        }
    }
    CreateTrains();
    // Set even when the file did not open or named nothing, so a failed load is not tried again
    // until Forget.
    loaded = true;
    return 1;
}

void TrainManager::CreateTrains() {
    RemoveTrains();
    GameObjectManager* objects = GameObjectManager::GetInstance();
    for (Path* path : paths) {
        if (!path) continue;
        EngineCar* engine = As<EngineCar>(objects->CreateFromMetaType(TrainCar::kEngineMetaType));
        if (!engine) {
            kzf::Println("TrainManager: metatype %d gives no engine; no train on %s", int(TrainCar::kEngineMetaType),
                         path->name.c_str());
            continue;
        }
        objects->AddToList(engine, 2);
        engine->ownerTrain = engine;
        // The path must be set before Activate, since the engine registers during activation only
        // if it has one.
        engine->path = path;
        engine->forward = true;
        engine->pathSegment = 0;
        engine->topSpeed = 20.0f;
        engine->parked = false;
        engine->Activate();
        const int32_t kinds[3] = {TrainCar::kWagonMetaType, TrainCar::kWagonMetaType, TrainCar::kEngineMetaType};
        for (int k = 0; k < 3; ++k) {
            TrainCar* car = As<TrainCar>(objects->CreateFromMetaType(kinds[k]));
            if (!car) continue;
            objects->AddToList(car, 2);
            if (!car->IsActive()) car->Activate();
            // The tail is an engine too, but it gets no path and so does not register as a train
            // of its own.
            if (k == 2) car->reversed = !car->reversed;
            engine->cars.push_back(car);
            car->ownerTrain = engine;
        }
        // Placed only after the cars are in, because the train length counts them; the front at
        // that distance leaves the whole train on the path.
        engine->MoveTo(engine->GetTrainLength());
        current = 0;
    }
    if (trains.empty()) current = -1;
}

void TrainManager::RemoveTrains() {
    // Loops over a copy because a destroyed engine takes itself out of trains, which would
    // invalidate the iteration.
    const std::vector<EngineCar*> copy = trains;
    for (EngineCar* train : copy) train->Destroy();
    trains.clear();
    current = -1;
}

void TrainManager::Update(float dt) {
    if (gShowPath) {
        for (const Path* path : paths) {
            if (!path) continue;
            for (size_t i = 1; i < path->points.size(); ++i)
                DebugDraw::AddLine(path->points[i - 1], path->points[i], kPathColour);
        }
    }
    for (EngineCar* train : trains) train->UpdateVisibility();
    if (GetInGameTweaks().useTrain && current >= 0 && current < int32_t(trains.size())) trains[size_t(current)]->MoveTrain(dt);
}

void TrainManager::UpdatePostPhysics() {
    if (GetInGameTweaks().useTrain)
        for (EngineCar* train : trains) train->updatePostPhysics();

    // Ride sounds: the moving cars near the player, nearest (and fastest) first.
    candidates_.clear();
    if (const LevelObject* player = GetPlayerObject()) {
        const quarra::vector3d at = player->GetPosition();
        for (EngineCar* train : trains) {
            if (!train->nearCamera || train->waiting) continue;
            // Scales squared distance by 2 at rest down to 1 at ratio 1, and the lowest product
            // wins. A car 1000 units away at ratio 1 scores 1,000,000 and beats one 800 units away
            // at ratio 0.2, which scores 1,152,000.
            const float weight = 2.0f - train->speedRatio;
            for (size_t i = 0; i <= train->cars.size(); ++i) {
                TrainCar* car = i == 0 ? train : train->cars[i - 1];
                const float d2 = (car->GetPosition() - at).getLengthSQ();
                if (d2 < kRideSoundRangeSq) candidates_.push_back({car, d2 * weight, car->speedRatio});
            }
        }
    }
    SoundManager* sounds = SoundManager::GetInstance();
    for (EmitterHandle& sound : rideSounds) {
        // Without a player there are no candidates either, so every ride sound still held is
        // stopped.
        if (candidates_.empty()) {
            if (!sound.IsEmpty()) sounds->stopEmitter(sound, 1.0f);
            continue;
        }
        size_t best = 0;
        for (size_t i = 1; i < candidates_.size(); ++i)
            if (candidates_[i].priority < candidates_[best].priority) best = i;
        const Candidate chosen = candidates_[best];
        const quarra::vector3d p = chosen.object->GetPosition();
        const float position[3] = {p.X, p.Y, p.Z};
        if (sound.IsEmpty() || !sounds->isEmitterPlaying(sound)) {
            kzf::ProfileScope profile("SOUND 3D with Emitter");
            if (!sound.IsEmpty()) sounds->resetEmitter(sound);
            sounds->playEx(&sound, kRideSound, nullptr, true, 1.0f);
        }
        sounds->setEmitterGain(sound, chosen.ratio);
        sounds->setEmitterPosition(sound, position);
        // Taking the chosen car out keeps two sounds from following the same one.
        candidates_.erase(candidates_.begin() + std::ptrdiff_t(best));
    }
}

void TrainManager::RegisterTrain(EngineCar* train) {
    if (!train || train->registered) return;
    trains.push_back(train);
    train->registered = true;
    if (current == -1) current = 0;
}

void TrainManager::UnregisterTrain(EngineCar* train) {
    auto it = std::find(trains.begin(), trains.end(), train);
    if (it == trains.end()) return;
    const int32_t index = int32_t(it - trains.begin());
    trains.erase(it);
    train->registered = false;
    // Removing index 0 while current is 2 gives 1, the same train. Removing the current train
    // hands the turn to the one that slides into its index, or to train 0 if it was last.
    if (trains.empty())
        current = -1;
    else if (index < current)
        --current;
    else if (current >= int32_t(trains.size()))
        current = 0;
}

void TrainManager::Forget() {
    for (EngineCar* train : trains) train->registered = false;
    trains.clear();
    paths.clear();
    for (EmitterHandle& sound : rideSounds)
        if (!sound.IsEmpty()) SoundManager::GetInstance()->resetEmitter(sound);
    // Must be emptied along with paths, as LoadPaths appends to both.
    rideSounds.clear();
    current = -1;
    loaded = false;
}
