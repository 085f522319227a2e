/*
 * Evaluates prefix condition codes by recursive descent: evaluate reads an operator and asks
 * operand for its arguments, and operand reads leaves in place or goes back into evaluate one
 * level deeper. All of them move one shared cursor, so an argument whose value does not matter
 * must still be read to reach what follows; the skip flag does that without reading properties or
 * drawing random numbers. measure walks the same grammar only to count tokens.
 */
#include "Game/AI/Behavior.h"

#include "Game/Scripts/Script.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/World/LevelObject.h"

#include <climits>
#include <cstdlib>

namespace {

// Signed arithmetic wraps around like the data tools expect; done on unsigned values so it is
// defined behaviour.
int32_t wrap(uint32_t v) {
    return int32_t(v);
}

int32_t next(ConditionCursor& c) {
    // Past the end reads as token 0, which takes no operands, so a code cut short ends the descent
    // instead of asking for more.
    if (c.pos >= c.end) return 0;
    return *c.pos++;
}

// The object a context switch moves to: the character's source, destination, attack target or
// assigned vehicle. Looks without creating anything (no allocation while evaluating).
const LevelObject* switchContext(const LevelObject* context, int32_t role) {
    if (!context || role < kRoleSource || role > kRoleVehicle) return context;
    if (role == kRoleDestination) return character::getMoveTarget(context);
    if (role == kRoleTarget) return character::getTarget(context);
    const CharacterPathState* state = character::FindState(context);
    if (!state) return nullptr;
    return role == kRoleSource ? state->source : state->assignedVehicle;
}

int32_t evaluate(ConditionCursor& c, const LevelObject* context, bool skip);

int32_t property(ConditionCursor& c, const LevelObject* context, bool skip) {
    // The id is encoded like a literal: token 30 means id 6. Unsigned subtraction keeps a very
    // negative token from overflowing.
    const int32_t id = wrap(uint32_t(next(c)) - uint32_t(kCondLiteralBase));
    // Without an object, as after a switch that found none, the result is the id itself, the same
    // as under skip.
    if (context && !skip) return context->GetProperty(id);
    return id;
}

int32_t operand(ConditionCursor& c, const LevelObject* context, bool skip) {
    // Leaves (literals and properties) are most operands: read in place, without descending.
    if (c.pos < c.end) {
        const int32_t t = *c.pos;
        if (t < 0) return *c.pos++;
        if (t >= kCondLiteralBase) return *c.pos++ - kCondLiteralBase;
        if (t == kCondProperty) {
            ++c.pos;
            return property(c, context, skip);
        }
    }
    if (c.depth >= kConditionMaxDepth) {
        // Too deep for any real condition: the rest of the code is not read.
        c.pos = c.end;
        return 0;
    }
    ++c.depth;
    const int32_t v = evaluate(c, context, skip);
    --c.depth;
    return v;
}

int32_t evaluate(ConditionCursor& c, const LevelObject* context, bool skip) {
    const int32_t t = next(c);
    if (t < 0) return t;
    if (t >= kCondLiteralBase) return t - kCondLiteralBase;
    switch (t) {
    case kCondAnd: {
        const int32_t a = operand(c, context, skip);
        // b is parsed even when a is 0, to move the cursor past it. For the tokens 1, 24, 20, 34 a
        // is 0, the random operand returns its bound 10 undrawn, and the result is 0.
        const int32_t b = operand(c, context, skip || a == 0);
        return a != 0 && b != 0;
    }
    case kCondOr: {
        const int32_t a = operand(c, context, skip);
        const int32_t b = operand(c, context, skip || a != 0);
        return a != 0 || b != 0;
    }
    case kCondNot:
        return operand(c, context, skip) == 0;
    case kCondBitNot:
        return ~operand(c, context, skip);
    case kCondNegate:
        return wrap(0u - uint32_t(operand(c, context, skip)));
    case kCondRandom: {
        const int32_t n = operand(c, context, skip);
        if (skip) return n;
        // A bound of 10 gives 0 to 9; 0 or less gives 0 without drawing.
        return n > 0 ? std::rand() % n : 0;
    }
    case kCondContext: {
        // The role is evaluated on the old context, and the switch lasts for the one operand after
        // it.
        const int32_t role = operand(c, context, skip);
        return operand(c, switchContext(context, role), skip);
    }
    case kCondProperty:
        return property(c, context, skip);
    case kCondXor: case kCondBitAnd: case kCondBitOr: case kCondBitXor: case kCondLess: case kCondLessEqual:
    case kCondEqual: case kCondGreaterEqual: case kCondGreater: case kCondAdd: case kCondSubtract:
    case kCondMultiply: case kCondDivide: case kCondRemainder: {
        // Separate statements fix the reading order. Inside one expression the compiler could call
        // either first and swap the operands: 15, 34, 27 must be 10 - 3.
        const int32_t a = operand(c, context, skip);
        const int32_t b = operand(c, context, skip);
        switch (t) {
        case kCondXor: return (a != 0) != (b != 0);
        case kCondBitAnd: return a & b;
        case kCondBitOr: return a | b;
        case kCondBitXor: return a ^ b;
        case kCondLess: return a < b;
        case kCondLessEqual: return a <= b;
        case kCondEqual: return a == b;
        case kCondGreaterEqual: return a >= b;
        case kCondGreater: return a > b;
        case kCondAdd: return wrap(uint32_t(a) + uint32_t(b));
        case kCondSubtract: return wrap(uint32_t(a) - uint32_t(b));
        case kCondMultiply: return wrap(uint32_t(a) * uint32_t(b));
        // Under skip the operands are raw ids and undrawn bounds, so a divisor of 0 is common
        // in valid data; the value is discarded anyway.
        case kCondDivide:
            if (skip || b == 0) return 0;
            if (a == INT_MIN && b == -1) return INT_MIN;
            return a / b;
        default:
            // Any remainder by -1 is 0; returning it here avoids INT_MIN % -1, which is undefined.
            if (skip || b == 0 || b == -1) return 0;
            return a % b;
        }
    }
    default:
        // 0 and 23: false.
        return 0;
    }
}

// Tokens an expression spans, or -1 past the end or too deep.
int32_t measure(const int32_t* tokens, int32_t length, int32_t pos, int32_t depth) {
    if (depth > kConditionMaxDepth || pos >= length) return -1;
    const int32_t t = tokens[pos];
    int32_t at = pos + 1;
    int operands = 0;
    if (t >= 0 && t < kCondLiteralBase) {
        switch (t) {
        case kCondFalse: case kCondFalse2: operands = 0; break;
        case kCondNot: case kCondBitNot: case kCondNegate: case kCondRandom: operands = 1; break;
        case kCondProperty:
            if (at >= length) return -1;
            return 2;
        default: operands = 2; break;
        }
    }
    for (int i = 0; i < operands; ++i) {
        const int32_t n = measure(tokens, length, at, depth + 1);
        if (n < 0) return -1;
        // For 1, 24, 4, 29 the operands span 1 and 2 tokens, so the whole spans 4.
        at += n;
    }
    return at - pos;
}

} // namespace

int32_t EvaluateCondition(ConditionCursor& cursor, const LevelObject* context, bool skip) {
    return evaluate(cursor, context, skip);
}

int32_t MeasureCondition(const int32_t* tokens, int32_t length) {
    if (!tokens || length <= 0) return -1;
    return measure(tokens, length, 0, 0);
}

ConditionCode::ConditionCode(const int32_t* tokens, int32_t length) {
    // A leading 0 would evaluate to false, but here it marks an absent code, which always holds.
    if (!tokens || length <= 0 || tokens[0] == 0) return;
    tokens_.reset(new int32_t[size_t(length)]);
    for (int32_t i = 0; i < length; ++i) tokens_[size_t(i)] = tokens[i];
    length_ = length;
}

void ExecuteActionScript(Script* script, LevelObject* character) {
    // The subject is overwritten on each run and not put back, so it must be set before the
    // commands start.
    script->subject = character;
    script->ExecuteAll();
}
