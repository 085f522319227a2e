#pragma once
// The level-object tests' surroundings: the global manager emptied before and after each test,
// metatypes made from written template records, and a level object that notes what it is told.
#include "Core/StandInCalls.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/Varkon/Lock.h"
#include "Game/Varkon/NPC.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/Render/CGameFactory.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace leveltest {

// The bytes of a record as LevelObjectData::Write (or a derived record's) writes them.
template <class R>
std::vector<uint8_t> BytesOf(const R& record) {
    BufferStream buffer(BufferStream::kModeWritable, 0);
    DataStream stream(&buffer, 0);
    record.Write(stream);
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

// A stream over bytes that is not a buffer stream, so records are read field by field.
class ByteStream : public Stream {
public:
    explicit ByteStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int32_t Read(void* buffer, int32_t length) override {
        const int32_t n = std::max(0, std::min(length, int32_t(bytes_.size()) - at_));
        if (n > 0) std::memcpy(buffer, bytes_.data() + at_, size_t(n));
        at_ += n;
        return n;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int32_t Seek(int32_t offset, int32_t origin) override {
        const int32_t base = origin == 1 ? at_ : origin == 2 ? int32_t(bytes_.size()) : 0;
        const int32_t target = base + offset;
        if (target >= 0 && target <= int32_t(bytes_.size())) at_ = target;
        return at_;
    }
    int32_t Tell() override { return at_; }

private:
    std::vector<uint8_t> bytes_;
    int32_t at_ = 0;
};

inline LevelObjectData Common(const std::string& name, int32_t kind = 0, int32_t flags = 0,
                              const std::string& model = "") {
    LevelObjectData r;
    r.kind = kind;
    r.name = name;
    r.flags = flags;
    r.modelFile = model;
    r.rotation[0] = 2147483647;
    return r;
}

// Notes every removal it is told of; freed by its Unload.
class Watcher : public LevelObject {
public:
    explicit Watcher(std::vector<std::string>* told, const char* label) : LevelObject(true), told_(told) {
        name = label;
    }
    void OnObjectRemoved(LevelObject* other) override { told_->push_back(name + "<-" + other->name); }

private:
    std::vector<std::string>* told_;
};

class LevelObjects : public ::testing::Test {
protected:
    LevelObjects() : manager(GameObjectManager::GetInstance()) { Clean(); }
    ~LevelObjects() override { Clean(); }

    void Clean() {
        // The NPCs' binding records keep pooled instances alive past their scene manager, which
        // a test's presentation takes with it: they go with the pool, as in the game's teardown.
        NPC::ForgetNodeRecords();
        manager->ClearAll();
        manager->metaTypes.clear();
        manager->IndexMetaTypes();
        manager->lodClasses.clear();
        manager->lodClassDefaults.clear();
        manager->listeners.clear();
        manager->interactions.clear();
        manager->grid = ObjectGrid();
        SpawnMgr::GetInstance()->Reset();
        Lock::Destroy();
        manager->aliases.clear();
        SceneNodeManager::GetInstance()->Reset();
        CGameFactory::GetInstance()->ordinaryModels.clear();
        CGameFactory::GetInstance()->SetLoadOption(false);
        SetPlayerObject(nullptr);
        TakeStandInCalls();
    }

    // A metatype made from a template record of that name and kind.
    int32_t AddMetaType(const std::string& name, int32_t kind = 0, std::vector<int32_t> blips = {},
                        bool vehicle = false) {
        LevelObjectData r = Common(name, kind);
        r.blips = std::move(blips);
        r.isVehicle = vehicle;
        const std::vector<uint8_t> bytes = BytesOf(r);
        return AddTemplate(bytes);
    }
    int32_t AddTemplate(const std::vector<uint8_t>& bytes) {
        manager->metaTypes.emplace_back();
        manager->metaTypes.back().SetTemplate(bytes.data(), int32_t(bytes.size()));
        manager->IndexMetaTypes();
        return int32_t(manager->metaTypes.size() - 1);
    }

    // The stand-in calls since the last take that start with `prefix`.
    static std::vector<std::string> Calls(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& c : TakeStandInCalls())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    GameObjectManager* manager;
};

} // namespace leveltest
