/*
 * Binds native functions to the names scripts use, and maps display properties between names and
 * numbers. The member tables are filled once and shared by the whole process, while initGlobals
 * runs for a player and writes to that player's global object. Names go into a table through
 * standardMemberTable, which also makes lookups forget remembered misses. Reading or writing a
 * property by number first turns the number into a name and then uses the object's ordinary member
 * access. The name-to-number and number-to-name tables are separate numberings that part at 19.
 */
#include "swfplayer/script/Globals.h"

#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfTime.h"
#include "swfplayer/builtins/ASArray.h"
#include "swfplayer/builtins/ASBroadcaster.h"
#include "swfplayer/builtins/ASGeometry.h"
#include "swfplayer/builtins/ASMath.h"
#include "swfplayer/builtins/ASMovieClipLoader.h"
#include "swfplayer/builtins/ASSound.h"
#include "swfplayer/builtins/ASTextFormat.h"
#include "swfplayer/builtins/ASTimer.h"
#include "swfplayer/builtins/GlobalFunctions.h"
#include "swfplayer/builtins/MovieClipDrawing.h"
#include "swfplayer/builtins/MovieClipMethods.h"
#include "swfplayer/builtins/ObjectMembers.h"
#include "swfplayer/builtins/PrimitiveMembers.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/StandardMembers.h"
#include "swfplayer/text/EditTextCharacter.h"

#include <cstring>

namespace swfplayer {

// The empty body writes nothing to the call's result, so the caller keeps whatever the result held
// before the call.
void swf_placeholder_native(const NativeCallInfo&) {}

// Does nothing for a null name, or when the table could not be allocated. A native meant to
// replace one of the built-in object members must be registered after initStandardMembers, whose
// first run would otherwise write its own over it.
void registerNativeFunction(const char* name, NativeEntry entry) {
    StandardMemberTable* table = standardMemberTable(MEMBERS_OBJECT);
    if (!table || !name) return;
    // Fetching the table above advanced the name epoch, so a lookup that had remembered a miss for
    // this name asks again. Adding through a table pointer kept from earlier would skip that step.
    table->set(SwfString(name), ASValue::nativeFunction(entry));
}

namespace {

// A kind's names, each bound to its native.
struct NamedNative {
    const char* name;
    NativeEntry entry;
};

// Fetches the table once for the whole group, so the name epoch advances once per call and not
// once per name. When a name is listed twice, the later entry replaces the earlier one.
void addNatives(int32_t kind, std::initializer_list<NamedNative> names) {
    StandardMemberTable* table = standardMemberTable(kind);
    if (!table) return;
    for (const NamedNative& n : names) table->set(SwfString(n.name), ASValue::nativeFunction(n.entry));
}

// "length" of strings and arrays: a property without target whose getter runs on the value
// it is read from.
void addLengthProperty(int32_t kind, NativeEntry getter) {
    StandardMemberTable* table = standardMemberTable(kind);
    if (!table) return;
    // One property object serves all values of the kind, which is why it can't store a target: the
    // string or array being read has to be supplied at each read.
    SwfPtr<ASProperty> property(new ASProperty(ASValue::nativeFunction(getter), ASValue()));
    ASValue length;
    length.setProperty(property.get(), nullptr);
    table->set(SwfString("length"), length);
}

// The starting value of the search in initGlobals, kept by a name that has no entry in its table.
constexpr NativeEntry kPlaceholder = swf_placeholder_native;

} // namespace

void initStandardMembers() {
    // Guards against a second fill, which would overwrite natives that registerNativeFunction had
    // put over built-in names in the meantime.
    static bool built = false;
    if (built) return;
    built = true;
    // Member lookups read table 0 before an object's own members, so a name added here takes
    // precedence over a script's member of the same name, on every object.
    addNatives(MEMBERS_OBJECT, {{"addProperty", object_add_property}, {"registerClass", object_register_class},
                                {"hasOwnProperty", object_has_own_property}, {"watch", object_watch},
                                {"unwatch", object_unwatch}, {"addEventListener", object_add_event_listener}});
    // The same name can stand in several tables with different natives: "toString" is bound
    // separately for numbers, booleans, strings and arrays, and the receiver's kind decides which
    // one runs.
    addNatives(MEMBERS_NUMBER, {{"toString", number_to_string}, {"valueOf", number_value_of}});
    addNatives(MEMBERS_BOOLEAN, {{"toString", boolean_to_string}, {"valueOf", boolean_value_of}});
    addNatives(MEMBERS_STRING, {{"toString", string_to_string}, {"fromCharCode", string_from_char_code},
                                {"charCodeAt", string_char_code_at}, {"concat", string_concat},
                                {"indexOf", string_index_of}, {"lastIndexOf", string_last_index_of},
                                {"slice", string_slice}, {"split", string_split}, {"substring", string_substring},
                                {"substr", string_substr}, {"toLowerCase", string_to_lower_case},
                                {"toUpperCase", string_to_upper_case}, {"charAt", string_char_at}});
    // Kept out of the list above because addNatives would bind "length" as a method to call, while
    // scripts read it without calling.
    addLengthProperty(MEMBERS_STRING, string_length);
    addNatives(MEMBERS_FUNCTION, {{"call", function_call}});
    addNatives(MEMBERS_SPRITE, {{"play", sprite_play}, {"stop", sprite_stop}, {"gotoAndStop", sprite_goto_and_stop},
                                {"gotoAndPlay", sprite_goto_and_play}, {"nextFrame", sprite_next_frame},
                                {"prevFrame", sprite_prev_frame}, {"getBytesLoaded", sprite_get_bytes_loaded},
                                {"getBytesTotal", sprite_get_bytes_total}, {"swapDepths", sprite_swap_depths},
                                {"duplicateMovieClip", sprite_duplicate_movie_clip}, {"getDepth", sprite_get_depth},
                                {"createEmptyMovieClip", sprite_create_empty_movie_clip},
                                {"removeMovieClip", sprite_remove_movie_clip}, {"hitTest", sprite_hit_test},
                                {"getBounds", sprite_get_bounds}, {"localToGlobal", sprite_local_to_global},
                                {"globalToLocal", sprite_global_to_local}, {"startDrag", sprite_start_drag},
                                {"stopDrag", sprite_stop_drag}, {"loadMovie", sprite_load_movie},
                                {"unloadMovie", sprite_unload_movie}, {"getNextHighestDepth", sprite_get_next_highest_depth},
                                {"getInstanceAtDepth", sprite_get_instance_at_depth},
                                {"createTextField", sprite_create_text_field}, {"attachMovie", sprite_attach_movie},
                                {"beginFill", sprite_begin_fill}, {"endFill", sprite_end_fill}, {"lineTo", sprite_line_to},
                                {"moveTo", sprite_move_to}, {"curveTo", sprite_curve_to}, {"clear", sprite_clear},
                                {"lineStyle", sprite_line_style}, {"setFPS", sprite_set_fps},
                                {"addFrameScript", sprite_add_frame_script}});
    addNatives(MEMBERS_EDIT_TEXT, {{"setTextFormat", edittext_set_text_format},
                                   {"getTextFormat", edittext_get_text_format}});
    addNatives(MEMBERS_ARRAY, {{"toString", array_to_string}, {"push", array_push}, {"pop", array_pop},
                               {"concat", array_concat}, {"join", array_join}, {"reverse", array_reverse},
                               {"sort", array_sort}, {"shift", array_shift}, {"unshift", array_unshift},
                               {"slice", array_slice}, {"splice", array_splice}});
    addLengthProperty(MEMBERS_ARRAY, array_length);
}

// The player must already have its global object; without one, nothing is set, not even the start
// time. The class objects are created anew on each run, with the player passed to them.
void initGlobals(SwfPlayer* player) {
    if (!player) return;
    ASObject* global = player->getGlobal();
    if (!global) return;
    player->setStartTime(swf_ticks_ms());
    global->setGeneration(player->getGeneration());
    int32_t members = global->memberCount();
    // Reserves one and a half times the present members, but at least 48, so that the names added
    // below fit with little regrowth. With 32 members or fewer the result is 48; 33 gives 33 + 16
    // = 49, and 40 gives 60.
    global->reserveMembers(members >= 33 ? members + members / 2 : 48);

    // Constructors, class objects and global functions, in their order; a name that had no
    // native of its own would be bound to the placeholder.
    static const char* const kNames[] = {
        "trace",         "Object",         "Sound",      "Array",          "MovieClip",
        "TextField",     "TextFormat",     "MovieClipLoader", "String",    "Number",
        "Boolean",       "Color",          "Date",       "Selection",      "ASSetPropFlags",
        "NetStream",     "NetConnection",  "LocalConnection", "math",      "Key",
        "AsBroadcaster", "flash",          "setInterval", "clearInterval", "getVersion",
        "parseFloat",    "parseInt",       "isNaN",
    };
    // These slots belong to the process and not to the player: a second player's run stores the
    // same three functions again.
    StandardConstructors& constructors = standardConstructors();
    constructors.string = as_global_string_ctor;
    constructors.number = as_global_number_ctor;
    constructors.boolean = as_global_boolean_ctor;
    // Searched by name, so the order here is free. An entry takes effect only if its name is also
    // in kNames; a new global function needs a line in both tables.
    static const NamedNative kBuilt[] = {
        {"trace", as_global_trace},          {"String", as_global_string_ctor},
        {"Number", as_global_number_ctor},   {"Boolean", as_global_boolean_ctor},
        {"setInterval", as_global_set_interval}, {"clearInterval", as_global_clear_interval},
        {"Object", as_global_object_ctor},   {"ASSetPropFlags", as_global_assetpropflags},
        {"getVersion", as_global_get_version}, {"parseFloat", as_global_parse_float},
        {"parseInt", as_global_parse_int},   {"isNaN", as_global_is_nan},
        {"Date", as_global_date_ctor},       {"MovieClip", as_global_movieclip_ctor},
        {"TextFormat", as_global_textformat_ctor}, {"Color", as_global_color_ctor},
        {"Sound", as_global_sound_ctor},     {"MovieClipLoader", as_global_movieclip_loader_ctor},
        {"NetStream", as_global_net_stream_ctor}, {"NetConnection", as_global_net_connection_ctor},
        {"LocalConnection", as_global_local_connection_ctor},
    };
    for (const char* name : kNames) {
        ASValue value;
        // Seven names are bound to values built by a create function, which receives the player.
        // The remaining names get a bare native from kBuilt.
        if (std::strcmp(name, "Array") == 0) {
            value = createArrayClass(player);
        } else if (std::strcmp(name, "math") == 0) {
            value = createMathObject(player);
        } else if (std::strcmp(name, "Key") == 0) {
            value = createKeyObject(player);
        } else if (std::strcmp(name, "AsBroadcaster") == 0) {
            value = createAsBroadcaster(player);
        } else if (std::strcmp(name, "TextField") == 0) {
            value = createTextFieldClass(player);
        } else if (std::strcmp(name, "flash") == 0) {
            value = createFlashPackage(player);
        } else if (std::strcmp(name, "Selection") == 0) {
            value = createSelectionObject(player);
        } else {
            // The comparison is exact, including case: "String" finds its constructor, while a
            // differently spelled "string" in kNames would keep the placeholder without any
            // message.
            NativeEntry entry = kPlaceholder;
            for (const NamedNative& built : kBuilt) {
                if (std::strcmp(name, built.name) == 0) entry = built.entry;
            }
            value.setNativeFunction(entry);
        }
        global->setHiddenMember(name, value);
    }
    // When the player can't supply the interned string, "$version" is left unset and the rest of
    // the setup goes on.
    if (SwfString* version = player->internString("swfPlayer")) {
        ASValue value;
        value.setStringRef(*version);
        global->setHiddenMember("$version", value);
    }
    // Bound on its own because kNames does not list it; a name added this way needs no entry in
    // kBuilt.
    global->setHiddenMember("getActiveController", ASValue::nativeFunction(as_global_get_active_controller));
}

// The table is built on the first call and kept until exit. Its traits ignore case, so "_X" gives
// 0 just as "_x" does, and a name that is not listed gives -1.
int32_t getStandardPropertyNumber(const SwfString& name) {
    static const SwfHash<SwfString, int32_t, SwfStringNoCaseTraits>* numbers = [] {
        static const struct {
            const char* name;
            int32_t number;
        } kNumbers[] = {
            {"_x", 0},          {"_y", 1},           {"_xscale", 2},     {"_yscale", 3},       {"_currentframe", 4},
            {"_totalframes", 5}, {"_alpha", 6},      {"_visible", 7},    {"_width", 8},        {"_height", 9},
            {"_rotation", 10},  {"_target", 11},     {"_framesloaded", 12}, {"_name", 13},     {"_droptarget", 14},
            {"_url", 15},       {"_highquality", 16}, {"_focusrect", 17}, {"_soundbuftime", 18}, {"_xmouse", 19},
            {"_ymouse", 20},    {"_parent", 21},     {"text", 22},       {"htmlText", 23},     {"textWidth", 24},
            {"textHeight", 25}, {"textColor", 26},   {"border", 27},     {"multiline", 28},    {"wordWrap", 29},
            {"type", 30},       {"backgroundColor", 31}, {"_this", 32},  {"this", 33},         {"_root", 34},
            {".", 35},          {"..", 36},          {"_level0", 37},    {"_global", 38},      {"Stage", 39},
            {"enabled", 40},    {"transform", 41},   {"matrix", 42},     {"concatenatedMatrix", 43},
            {"colorTransform", 44}, {"concatenatedColorTransform", 45}, {"_z", 46}, {"_xrotation", 47},
            {"_yrotation", 48}, {"_zrotation", 10},  {"_fov", 49},       {"_cameraDistanceSort", 50},
        };
        static SwfHash<SwfString, int32_t, SwfStringNoCaseTraits> table;
        table.setCapacity(76);
        // There are 52 names for the 51 numbers 0 to 50, because "_zrotation" shares 10 with
        // "_rotation". A number therefore does not always lead back to a single name.
        for (const auto& n : kNumbers) table.add(SwfString(n.name), n.number);
        return &table;
    }();
    const int32_t* found = numbers->find(name);
    return found ? *found : -1;
}

// The result points into an array that lives until exit, so callers may keep it and must not free
// it.
const SwfString* getPropertyNameByNumber(int32_t number) {
    // Agrees with getStandardPropertyNumber from 0 to 18 only. Here "_xmouse" is 20 and "_ymouse"
    // 21, while there they are 19 and 20 and 21 means "_parent", so a number from one must not be
    // fed to the other.
    static const char* const kNames[22] = {
        "_x",         "_y",          "_xscale",       "_yscale", "_currentframe", "_totalframes",
        "_alpha",     "_visible",    "_width",        "_height", "_rotation",     "_target",
        "_framesloaded", "_name",    "_droptarget",   "_url",    "_highquality",  "_focusrect",
        "_soundbuftime", "@@ mystery", "_xmouse",     "_ymouse",
    };
    static const SwfArray<SwfString> names = [] {
        SwfArray<SwfString> array;
        for (const char* name : kNames) array.pushBack(SwfString(name));
        return array;
    }();
    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is
    // above 21.
    if (uint32_t(number) > 21) return nullptr;
    return &names[number];
}

void getPropertyByNumber(ASValue* result, ASObject* object, int32_t number) {
    if (!result) return;
    // Set before any check, so a bad number or a null object leaves undefined and not the caller's
    // old value.
    result->setUndefined();
    const SwfString* name = getPropertyNameByNumber(number);
    if (!name) {
        swf_log("error: invalid property query, property number %d\n", number);
        return;
    }
    // A null object is passed over without a log line, unlike a bad number. Number 19 gets this
    // far too and asks the object for a member named "@@ mystery".
    if (object) object->getMember(*name, result);
}

// The number is checked before the object, so a bad number is logged even when the object is null.
// With a valid number and no object the value is dropped silently.
void setPropertyByNumber(ASObject* object, int32_t number, const ASValue& value) {
    const SwfString* name = getPropertyNameByNumber(number);
    if (!name) {
        swf_log("error: invalid setProperty, property number %d\n", number);
        return;
    }
    if (object) object->setMember(*name, value);
}

// Returns a string literal, which lives as long as the process and must not be freed.
const char* getPlayerVersionText() {
    return "IPHONE";
}

} // namespace swfplayer
