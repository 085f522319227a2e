#pragma once
// The sightings alerted characters share with their friends (Character::shareSighting): which
// characters of object list 0 are alerted and target an object, and whether one of them stands
// near enough to a character that asks.
//
// Outside a scope each question walks object list 0, as a character can change its target, its
// alert or its place between two questions. A caller that asks for many characters while none of
// them changes (the wanted level's witness search) opens a SightingShare::Scope: the first
// question of the scope takes the alerted characters once, grouped by their target, and the
// others read that record. The answers are the same either way. Game thread only.
#include "quarra/core/Vector.h"

#include <cstdint>
#include <vector>

class Character;
class LevelObject;

class SightingShare {
public:
    // While a scope is open no character may change its target, alert, faction or place.
    // Scopes nest; the record is dropped when the outermost one closes.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // The first character of object list 0 other than the asker that is alerted, targets the
    // object, is friendly towards the asker's faction and stands within range (3D) of where the
    // asker stands; null when none.
    static const Character* FindSharer(const Character& asker, const LevelObject* object, float range);

    // How many times the questions walked object list 0 (the cost the scope saves).
    static uint64_t ListWalks();

private:
    struct Entry {
        const LevelObject* target;
        const Character* character;
        int32_t faction;
        quarra::vector3d position;
    };
    static const Character* Walk(const Character& asker, const LevelObject* object, float range);
    static void Take();

    static int32_t s_depth;
    static bool s_taken;
    static std::vector<Entry> s_entries;
    static uint64_t s_walks;
};
