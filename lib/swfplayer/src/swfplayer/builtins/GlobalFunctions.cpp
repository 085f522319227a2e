/*
 * Holds the plain global functions of scripts and the two number parsers under them. The parsers
 * accept a text only when the number fills it, and parseInt and parseFloat turn a refusal into
 * NaN. Results are written only when the caller gave a place for them. ASSetPropFlags works on the
 * flag bits of an object's own members in place.
 */
#include "swfplayer/builtins/GlobalFunctions.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfUtf8.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/Globals.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace swfplayer {

namespace {

const ASValue& argument(const NativeCallInfo& fn, int32_t n) {
    // Static, so the reference returned for an argument not given stays valid after the call.
    static const ASValue undefined;
    return n < fn.argCount ? fn.arg(n) : undefined;
}

void setResultNumber(const NativeCallInfo& fn, double value) {
    if (fn.result) fn.result->setNumber(value);
}

SwfPlayer* playerOf(const NativeCallInfo& fn) {
    return fn.environment ? fn.environment->getPlayer() : nullptr;
}

// Clearing comes first, so a bit in both masks ends up set: flags 1 with clear 7 and set 2 become
// 2.
void changeFlags(ASValue& member, int32_t set, int32_t clear) {
    member.setFlags(uint8_t((member.flags() & ~clear) | set));
}

} // namespace

// "12px" stores 12 yet answers false, so callers must test the answer, not the value. What counts
// as a number is up to strtod, which also reads exponents, hexadecimal and "inf".
bool swf_parseDouble(const char* text, double* value) {
    if (!text) return false;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (value) *value = parsed;
    return end != text && *end == 0;
}

// "12.5" stops at the point: 12 is stored and the answer is false. 3000000000 fills the text, so
// it is accepted, as 2147483647.
bool swf_parseInt(const char* text, int32_t* value) {
    if (!text) return false;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    // long is wider than the 32-bit result here: clamp as a 32-bit strtol would.
    if (value) *value = parsed > INT32_MAX ? INT32_MAX : parsed < INT32_MIN ? INT32_MIN : int32_t(parsed);
    return end != text && *end == 0;
}

void as_global_trace(const NativeCallInfo& fn) {
    SwfString scratch;
    swf_trace("%s\n", argument(fn, 0).toString(scratch).c_str());
}

void as_global_assetpropflags(const NativeCallInfo& fn) {
    ASObject* target = argument(fn, 0).getObject();
    if (!target) {
        swf_log("error: assetpropflags for NULL object\n");
        return;
    }
    ASObject* names = argument(fn, 1).getObject();
    const int32_t setFlags = argument(fn, 2).toInt32();
    int32_t clearFlags = 0;
    // With any count but three the clear bits come from the fourth argument; the movie version
    // matters only for exactly three.
    if (fn.argCount != 3) {
        clearFlags = argument(fn, 3).toInt32();
    } else {
        SwfPlayer* player = playerOf(fn);
        RootMovie* root = player ? player->getRootMovie() : nullptr;
        // Version-5 movies had no clear argument: three arguments there mean "exactly these".
        if (root && root->getMovieVersion() == 5) clearFlags = ~0;
    }
    int32_t set = setFlags & 7;
    const int32_t clear = clearFlags & 7;
    // The names count only when some bit is to change; with set and clear both 0, or no names
    // object, the loop at the end takes every member.
    const bool selectByName = (set != 0 || clear != 0) && names;
    if (set == 0 && clear == 0) set = ASValue::DONT_ENUM;
    ASObject::MemberTable* members = target->members();
    if (!members) return;
    // Keeps the target alive while its member table is being walked.
    SwfPtr<ASObject> hold(target);
    if (selectByName) {
        ASObject::MemberTable* listed = names->members();
        if (!listed) return;
        for (auto& entry : *listed) {
            // The names are the values of the listed members, not their keys. Values that are not
            // strings are skipped, as are names the target does not have itself; no member is
            // created.
            const SwfString* name = entry.value.getString();
            if (!name) continue;
            if (ASValue* member = target->findOwnMember(*name)) changeFlags(*member, set, clear);
        }
        return;
    }
    for (auto& entry : *members) changeFlags(entry.value, set, clear);
}

void as_global_get_version(const NativeCallInfo& fn) {
    if (fn.result) fn.result->setString(getPlayerVersionText());
}

void as_global_get_active_controller(const NativeCallInfo& fn) {
    SwfPlayer* player = playerOf(fn);
    RootMovie* root = player ? player->getRootMovie() : nullptr;
    // Without a player or root movie the answer is 0, the same as for pointer 0.
    setResultNumber(fn, root ? double(root->getPointerIndex()) : 0.0);
}

void as_global_parse_int(const NativeCallInfo& fn) {
    if (fn.argCount == 2) swf_log("parseInt: radix is not yet supported\n");
    int32_t value = 0;
    // A refused text gives NaN even if it starts with digits: "12px" is not 12. Further arguments
    // do not matter here, while parseFloat insists on exactly one.
    if (fn.argCount >= 1 && swf_parseInt(argument(fn, 0).textOrEmpty().c_str(), &value)) setResultNumber(fn, value);
    else setResultNumber(fn, swf_nan());
}

void as_global_parse_float(const NativeCallInfo& fn) {
    double value = 0;
    if (fn.argCount == 1 && swf_parseDouble(argument(fn, 0).textOrEmpty().c_str(), &value)) setResultNumber(fn, value);
    else setResultNumber(fn, swf_nan());
}

void as_global_is_nan(const NativeCallInfo& fn) {
    // The count is tested first, so the argument is converted only when there is exactly one.
    if (fn.result) fn.result->setBool(fn.argCount != 1 || std::isnan(argument(fn, 0).toNumber()));
}

void as_global_object_ctor(const NativeCallInfo& fn) {
    SwfPtr<ASObject> object(new ASObject(playerOf(fn)));
    if (fn.result) fn.result->setObject(object.get());
}

} // namespace swfplayer
