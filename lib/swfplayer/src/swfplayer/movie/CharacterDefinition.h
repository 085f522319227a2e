#pragma once
// The base of everything a movie defines under a character id, and of the movie definitions
// themselves: the shared, unchanging description that display characters are made from.
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfRefCounted.h"

#include <cstdint>

namespace swfplayer {

class ASObject;
class DisplayCharacter;
class SwfPlayer;
class SwfStream;

// Class ids of the definitions' is-a test (apart from the script objects' ids).
enum DefinitionClassId : int32_t {
    DEF_MOVIE_IMPL = 8,
    DEF_MOVIE = 9,
    DEF_CHARACTER = 10,
    DEF_SPRITE = 11,
    DEF_VIDEO = 12,
    DEF_SOUND = 13,
    DEF_FONT = 19,
    DEF_CANVAS = 20,
    DEF_BITMAP = 34,
};

class CharacterDefinition : public SwfRefCounted {
public:
    // The player link is taken only when a player is given.
    explicit CharacterDefinition(SwfPlayer* player);
    ~CharacterDefinition() override;

    virtual bool isA(int32_t classId) const { return classId == DEF_CHARACTER; }
    virtual void display(DisplayCharacter*) {}
    virtual bool pointTestLocal(float, float) { return false; }
    // Leaves the caller's rectangle as it is.
    virtual void getBound(SwfRect*) {}
    // A plain (generic) display character of this definition, for the definition's player
    // (none once it is gone), holding the definition and its bound.
    virtual DisplayCharacter* createCharacterInstance(DisplayCharacter* parent, int32_t id);
    virtual void readCsmTextSettings(SwfStream*, int) {}
    virtual ASObject* getBoundClass(ASObject*) { return nullptr; }
    // The class a script registered for the definition (held weakly: the script keeps it).
    void setRegisteredClass(ASObject* function);

    // The player that loaded the definition, or null once it is gone.
    SwfPlayer* getPlayer() const { return player_.get(); }

protected:
    SwfWeakPtr<ASObject> boundClass_;
    SwfWeakPtr<SwfPlayer> player_;
};

} // namespace swfplayer
