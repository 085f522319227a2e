#pragma once
// The creatable level-object classes. Every object source file registers its classes from its
// static initialiser, in declaration order, before the game starts; entries are never removed.
// The table is constant-initialised, so registrations from any file's initialiser find it
// ready whatever order the files' initialisers run in.
#include "Core/RttiRecord.h"

#include <cstdint>

class DataStream;
class LevelObject;

struct ObjectTypeEntry {
    int32_t typeId;
    const char* name;
    // A default object of the class.
    LevelObject* (*create)(int32_t deleteOnUnload);
    // Reads the class's spawn record, builds the object, applies the record and warms it up.
    LevelObject* (*createFromStream)(DataStream& stream, int32_t deleteOnUnload);
};

class ObjectTypeRegistry {
public:
    static constexpr int32_t kCapacity = 50;

    constexpr ObjectTypeRegistry() = default;

    // Appends the entry; null, with a log line, when all 50 entries are taken.
    const ObjectTypeEntry* Register(int32_t typeId, const char* name, LevelObject* (*create)(int32_t),
                                    LevelObject* (*createFromStream)(DataStream&, int32_t));
    int32_t Count() const { return count_; }
    const ObjectTypeEntry* At(int32_t index) const { return index >= 0 && index < count_ ? &entries_[index] : nullptr; }

private:
    ObjectTypeEntry entries_[kCapacity] = {};
    int32_t count_ = 0;
};

// The program's registry.
ObjectTypeRegistry& GetObjectTypes();

const ObjectTypeEntry* RegisterObjectType(int32_t typeId, const char* name, LevelObject* (*create)(int32_t),
                                          LevelObject* (*createFromStream)(DataStream&, int32_t));
// What each object source file's initialiser calls: RegisterObjectType on the program's registry.
const ObjectTypeEntry* AutoReg(int32_t typeId, const char* name, LevelObject* (*create)(int32_t),
                               LevelObject* (*createFromStream)(DataStream&, int32_t));

// The static initialiser's step for one class: logs "AutoReg <name>" (through the console) and
// registers the class.
struct ObjectTypeAutoReg {
    ObjectTypeAutoReg(int32_t typeId, const char* name, LevelObject* (*create)(int32_t),
                      LevelObject* (*createFromStream)(DataStream&, int32_t));
};
