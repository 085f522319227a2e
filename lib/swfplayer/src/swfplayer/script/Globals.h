#pragma once
// The built-in names scripts see: the standard member tables every kind of receiver consults,
// the registry of natives (table 0), each player's global object, the standard property names
// of display characters and the property numbers of the get-property and set-property actions.
#include "swfplayer/base/SwfString.h"
#include "swfplayer/script/ASValue.h"

#include <cstdint>

namespace swfplayer {

class ASObject;
class SwfPlayer;

// Makes a native visible by name to every script (a member of every object, through table 0).
// Names ignore case; a second registration of a name replaces the first.
void registerNativeFunction(const char* name, NativeEntry entry);

// Builds the standard member tables once (later calls do nothing).
void initStandardMembers();
// Installs the player's globals on its global object, none of them enumerable, and records
// the player's start time.
void initGlobals(SwfPlayer* player);

// What a built-in name is bound to while its class is not part of the player: a native that
// answers undefined.
void swf_placeholder_native(const NativeCallInfo& fn);

// The number of a standard property name ("_x" 0 ... "_cameraDistanceSort" 50), or -1.
int32_t getStandardPropertyNumber(const SwfString& name);
// The name the get-property and set-property actions address by number (0 to 21), or null.
const SwfString* getPropertyNameByNumber(int32_t number);
// The get-property and set-property actions: numbers above 21 are logged and do nothing.
void getPropertyByNumber(ASValue* result, ASObject* object, int32_t number);
void setPropertyByNumber(ASObject* object, int32_t number, const ASValue& value);

// "IPHONE": what getVersion answers and the root movie's "$version" holds.
const char* getPlayerVersionText();

} // namespace swfplayer
