#!/usr/bin/env python3
"""Writes and reads the behaviour table "Behaviors_pyarray.bin".

  behavior_table.py write TABLE.json OUT.bin
  behavior_table.py dump IN.bin            (the table as JSON on standard output)

The JSON holds {"behaviors": [behaviour, ...]} in index order; a behaviour is

  {"name": "Character", "parent": "Base" | 3 | null,
   "activation": CONDITION, "release": CONDITION,
   "enter": -1, "update": -1, "exit": -1,          AI script indices, -1 = none
   "transitions": [{"target": "Walk" | 4, "condition": CONDITION, "action": -1, "list": 0}]}

Missing fields take the defaults shown (no parent, no conditions, no scripts, list 0). Targets
and parents are names of behaviours of the table (the first of that name) or raw indices, which
are written as they stand (-1 drops a transition), so damaged tables can be written on purpose.

A CONDITION is null (none), a prefix expression, or a list of raw tokens written as they stand.
Expressions:
  integers                      literals (v >= 0 is written v + 24, v < 0 as v)
  false, off                    the two false tokens (0 and 23)
  (and a b) (or a b) (xor a b) (not a)
  (band a b) (bor a b) (bxor a b) (bnot a)
  (lt a b) (le a b) (eq a b) (ge a b) (gt a b)
  (add a b) (sub a b) (mul a b) (div a b) (mod a b) (neg a)
  (rand n)                      a random number below n
  (prop N)                      property N of the context (N an integer, written N + 24)
  (source e) (destination e) (target e) (vehicle e)
                                e evaluated on the context's related object
  (context s e)                 the same with any role expression s

The dump writes conditions that are exactly one expression back as expressions, others as raw
token lists, and targets and parents as indices.

As a module: assemble(text) -> tokens, disassemble(tokens) -> text or None, encode(table) ->
bytes, decode(bytes) -> table.
"""
import json
import struct
import sys

BINARY = {"and": 1, "or": 2, "xor": 3, "band": 5, "bor": 6, "bxor": 7, "lt": 9, "le": 10, "eq": 11, "ge": 12,
          "gt": 13, "add": 14, "sub": 15, "mul": 16, "div": 17, "mod": 19}
UNARY = {"not": 4, "bnot": 8, "neg": 18, "rand": 20}
ROLES = {"source": 1, "destination": 2, "target": 3, "vehicle": 4}
ATOMS = {"false": 0, "off": 23}
CONTEXT = 21
PROPERTY = 22
LITERAL_BASE = 24
INT_MIN, INT_MAX = -(1 << 31), (1 << 31) - 1


class TableError(Exception):
    pass


def _tokens(text):
    return text.replace("(", " ( ").replace(")", " ) ").split()


def _literal(word):
    try:
        v = int(word, 0)
    except ValueError:
        raise TableError("unknown word %r" % word)
    if v < 0:
        if v < INT_MIN:
            raise TableError("literal %d is below the 32-bit range" % v)
        return v
    if v + LITERAL_BASE > INT_MAX:
        raise TableError("literal %d does not fit a token (at most %d)" % (v, INT_MAX - LITERAL_BASE))
    return v + LITERAL_BASE


def _property(word):
    """The raw operand of (prop N): always N + 24."""
    try:
        v = int(word, 0) + LITERAL_BASE
    except ValueError:
        raise TableError("(prop %s) needs a number" % word)
    if not INT_MIN <= v <= INT_MAX:
        raise TableError("property %s does not fit a token" % word)
    return v


def _parse(words, at, out):
    if at >= len(words):
        raise TableError("the expression ends early")
    w = words[at]
    if w == ")":
        raise TableError("unexpected )")
    if w != "(":
        out.append(ATOMS[w] if w in ATOMS else _literal(w))
        return at + 1
    if at + 1 >= len(words):
        raise TableError("the expression ends early")
    op = words[at + 1]
    at += 2
    if op == "prop":
        if at >= len(words):
            raise TableError("(prop) needs a number")
        out += [PROPERTY, _property(words[at])]
        at += 1
    elif op in ROLES:
        out += [CONTEXT, ROLES[op] + LITERAL_BASE]
        at = _parse(words, at, out)
    elif op == "context":
        out.append(CONTEXT)
        at = _parse(words, _parse(words, at, out), out)
    elif op in UNARY:
        out.append(UNARY[op])
        at = _parse(words, at, out)
    elif op in BINARY:
        out.append(BINARY[op])
        at = _parse(words, _parse(words, at, out), out)
    else:
        raise TableError("unknown operator %r" % op)
    if at >= len(words) or words[at] != ")":
        raise TableError("(%s ...) has too many operands or no )" % op)
    return at + 1


def assemble(text):
    """The tokens of one prefix expression."""
    words = _tokens(text)
    out = []
    end = _parse(words, 0, out)
    if end != len(words):
        raise TableError("text after the expression: %s" % " ".join(words[end:]))
    return out


def _show(tokens, at):
    """The text of the expression at tokens[at] and the position after it; None past the end."""
    if at >= len(tokens):
        return None
    t = tokens[at]
    if t < 0:
        return str(t), at + 1
    if t >= LITERAL_BASE:
        return str(t - LITERAL_BASE), at + 1
    for name, v in ATOMS.items():
        if v == t:
            return name, at + 1
    if t == PROPERTY:
        if at + 1 >= len(tokens):
            return None
        return "(prop %d)" % (tokens[at + 1] - LITERAL_BASE), at + 2
    operands = 2 if t in BINARY.values() or t == CONTEXT else 1
    parts, at = [], at + 1
    for _ in range(operands):
        r = _show(tokens, at)
        if r is None:
            return None
        parts.append(r[0])
        at = r[1]
    if t == CONTEXT:
        first = parts[0]
        for name, v in ROLES.items():
            if first == str(v):
                return "(%s %s)" % (name, parts[1]), at
        return "(context %s %s)" % (first, parts[1]), at
    name = next(n for n, v in list(BINARY.items()) + list(UNARY.items()) if v == t)
    return "(%s %s)" % (name, " ".join(parts)), at


def disassemble(tokens):
    """The expression text when the tokens are exactly one expression that reads back the same,
    else None."""
    try:
        r = _show(tokens, 0)
    except RecursionError:
        return None
    if r is None or r[1] != len(tokens):
        return None
    try:
        return r[0] if assemble(r[0]) == list(tokens) else None
    except (TableError, RecursionError):
        return None


def _condition(value):
    if value is None:
        return []
    if isinstance(value, list):
        return [int(v) for v in value]
    return assemble(value)


def _index(value, names, what):
    if value is None:
        return -1
    if isinstance(value, int):
        return value
    if value not in names:
        raise TableError("%s names no behaviour %r" % (what, value))
    return names.index(value)


def encode(table):
    behaviors = table.get("behaviors", [])
    names = [b.get("name", "") for b in behaviors]
    out = [struct.pack("<i", len(behaviors))]

    def ints(*vs):
        out.append(struct.pack("<%di" % len(vs), *vs))

    def code(tokens):
        ints(len(tokens), *tokens)

    for i, b in enumerate(behaviors):
        try:
            name = b.get("name", "").encode("utf-8")
            ints(_index(b.get("parent"), names, "parent"), len(name))
            out.append(name)
            transitions = b.get("transitions", [])
            ints(len(transitions))
            for t in transitions:
                ints(_index(t.get("target"), names, "target"))
                code(_condition(t.get("condition")))
                ints(t.get("action", -1), t.get("list", 0))
            ints(b.get("reserved", 0))
            code(_condition(b.get("activation")))
            code(_condition(b.get("release")))
            ints(b.get("enter", -1), b.get("exit", -1), b.get("update", -1))
        except TableError as e:
            raise TableError("behaviour %d (%s): %s" % (i, b.get("name", ""), e))
    return b"".join(out)


class _Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def int(self):
        if self.at + 4 > len(self.data):
            raise TableError("the file ends inside a value at byte %d" % self.at)
        v = struct.unpack_from("<i", self.data, self.at)[0]
        self.at += 4
        return v

    def count(self, unit):
        n = self.int()
        if n < 0 or n * unit > len(self.data) - self.at:
            raise TableError("count %d at byte %d does not fit the file" % (n, self.at - 4))
        return n

    def ints(self, n):
        return [self.int() for _ in range(n)]


def _dump_condition(tokens):
    if not tokens:
        return None
    text = disassemble(tokens)
    return text if text is not None else tokens


def decode(data):
    r = _Reader(data)
    behaviors = []
    for _ in range(r.count(36)):
        parent = r.int()
        n = r.count(1)
        name = data[r.at:r.at + n].decode("utf-8", "replace")
        r.at += n
        transitions = []
        for _ in range(r.count(16)):
            target = r.int()
            condition = r.ints(r.count(4))
            action, lst = r.int(), r.int()
            transitions.append({"target": target, "condition": _dump_condition(condition), "action": action,
                                "list": lst})
        reserved = r.int()
        b = {"name": name, "parent": parent if parent != -1 else None}
        b["activation"] = _dump_condition(r.ints(r.count(4)))
        b["release"] = _dump_condition(r.ints(r.count(4)))
        b["enter"], b["exit"], b["update"] = r.int(), r.int(), r.int()
        b["transitions"] = transitions
        if reserved:
            b["reserved"] = reserved
        behaviors.append(b)
    if r.at != len(data):
        raise TableError("%d bytes after the last behaviour" % (len(data) - r.at))
    return {"behaviors": behaviors}


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "write":
            with open(argv[2]) as f:
                table = json.load(f)
            data = encode(table)
            with open(argv[3], "wb") as f:
                f.write(data)
            return 0
        if len(argv) == 3 and argv[1] == "dump":
            with open(argv[2], "rb") as f:
                json.dump(decode(f.read()), sys.stdout, indent=1)
            sys.stdout.write("\n")
            return 0
    except (TableError, OSError, ValueError) as e:
        sys.stderr.write("behavior_table: %s\n" % e)
        return 1
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
