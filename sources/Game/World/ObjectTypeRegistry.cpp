/*
 * Keeps one program-wide, fixed-size table of level-object classes, each entry pairing an id and a
 * name with two factory functions. Constructing an ObjectTypeAutoReg logs the name and passes its
 * arguments through AutoReg and RegisterObjectType to Register, which fills the next free entry.
 * GetObjectTypes hands out the same table.
 */
#include "Game/World/ObjectTypeRegistry.h"

#include "kzf/console/Console.h"


namespace {
constinit ObjectTypeRegistry g_objectTypes;
}

const ObjectTypeEntry* ObjectTypeRegistry::Register(int32_t typeId, const char* name, LevelObject* (*create)(int32_t),
                                                    LevelObject* (*createFromStream)(DataStream&, int32_t)) {
    if (count_ >= kCapacity) {
        kzf::Println("RegisterObjectType: the table of %d classes is full; %s is not registered", int(kCapacity),
                     name ? name : "");
        return nullptr;
    }
    // The id is not compared with earlier entries, and only the name's pointer is stored, so the
    // text must live as long as the entry is used.
    entries_[count_] = {typeId, name, create, createFromStream};
    return &entries_[count_++];
}

ObjectTypeRegistry& GetObjectTypes() {
    return g_objectTypes;
}

const ObjectTypeEntry* RegisterObjectType(int32_t typeId, const char* name, LevelObject* (*create)(int32_t),
                                          LevelObject* (*createFromStream)(DataStream&, int32_t)) {
    return g_objectTypes.Register(typeId, name, create, createFromStream);
}

const ObjectTypeEntry* AutoReg(int32_t typeId, const char* name, LevelObject* (*create)(int32_t),
                               LevelObject* (*createFromStream)(DataStream&, int32_t)) {
    return RegisterObjectType(typeId, name, create, createFromStream);
}

ObjectTypeAutoReg::ObjectTypeAutoReg(int32_t typeId, const char* name, LevelObject* (*create)(int32_t),
                                     LevelObject* (*createFromStream)(DataStream&, int32_t)) {
    // Through the console, like every other log line: quiet unless KZF_CONSOLE=1.
    kzf::Println("AutoReg %s", name ? name : "");
    AutoReg(typeId, name, create, createFromStream);
}
