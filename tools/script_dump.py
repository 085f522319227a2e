#!/usr/bin/env python3
"""Prints a folder's compiled script files and the story's mission, reputation, start-level and
random-encounter tables as script source text, decoded on its own with the struct module: the same layout the
script compiler's --disassemble prints (tools/scriptc), so the two can be compared byte for byte.

    python3 tools/script_dump.py FOLDER [--vocabulary FILE]

The command vocabulary is read from sources/Game/Scripts/ScriptVocabulary.def (one
SCRIPT_COMMAND(id, Name, fields) per line). A file cut short, an unknown command id, or a count or
length past the end is reported as FILE: offset N: message on standard error, with exit status 1.
"""
import math
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_VOCABULARY = os.path.join(HERE, '..', 'sources', 'Game', 'Scripts', 'ScriptVocabulary.def')
KINDS = {'F_INT': '4', 'F_FLOAT': 'f', 'F_BYTE': '1', 'F_TEXT': 's', 'F_ARRAY': 'a'}
CATEGORIES = [('story', 'allscripts_pyarray.bin', 'story'), ('ai', 'AIScripts_pyarray.bin', 'ai'),
              ('timelines', 'timelines_pyarray.bin', 'timeline')]

# The story's tables: the mission record's fields in file order, and the reputation file's tables
# after the thresholds.
MISSION_FIELDS = [('4', 'cashReward'), ('4', 'chapter'), ('4', 'endText'), ('s', 'giver'), ('4', 'characterText'),
                  ('4', 'locationText'), ('4', 'number'), ('4', 'type'), ('s', 'title'), ('4', 'group'),
                  ('4', 'reserved'), ('4', 'respectReward'), ('4', 'titleText'), ('4', 'trackingId'),
                  ('4', 'typeText')]
ENCOUNTER_FIELDS = ['civilians', 'parked', 'vehicles', 'spot', 'marker', 'script']
LEVEL_TABLES = [('a', 'slots'), ('a', 'items1'), ('a', 'items2'), ('a', 'items3'), ('n', 'reveal')]


class Bad(Exception):
    pass


def read_vocabulary(path):
    commands = {}
    with open(path, encoding='ascii') as f:
        for line in f:
            m = re.match(r'SCRIPT_COMMAND\((\d+), (\w+), (.*)\)\s*$', line)
            if not m:
                continue
            fields = [(KINDS[k], n) for k, n in re.findall(r'(F_\w+)\((\w+)\)', m.group(3))]
            commands[int(m.group(1))] = (m.group(2), fields)
    return commands


class Reader:
    def __init__(self, data, name):
        self.data, self.name, self.pos = data, name, 0

    def fail(self, message):
        raise Bad('%s: offset %d: %s' % (self.name, self.pos, message))

    def int(self):
        if len(self.data) - self.pos < 4:
            self.fail('the file ends inside a 4-byte value')
        (v,) = struct.unpack_from('<i', self.data, self.pos)
        self.pos += 4
        return v

    def byte(self):
        if self.pos >= len(self.data):
            self.fail('the file ends inside a byte')
        self.pos += 1
        return self.data[self.pos - 1]

    def count(self, item_size):
        n = self.int()
        if n < 0:
            self.fail('negative count %d' % n)
        if item_size and n > (len(self.data) - self.pos) // item_size:
            self.fail('count %d past the end' % n)
        return n

    def text(self):
        n = self.count(1)
        t = self.data[self.pos:self.pos + n]
        self.pos += n
        return t

    def list(self):
        return [self.int() for _ in range(self.count(4))]

    def at_end(self):
        return self.pos >= len(self.data)


def quote(raw):
    out = ['"']
    for c in raw:
        if c in (0x22, 0x5c):
            out.append('\\' + chr(c))
        elif 0x20 <= c < 0x7f:
            out.append(chr(c))
        else:
            out.append('\\x%02x' % c)
    return ''.join(out) + '"'


def name_text(raw):
    if raw and re.fullmatch(rb'[A-Za-z0-9_.\-]+', raw):
        return raw.decode('ascii')
    return quote(raw)


def float_text(bits):
    (f,) = struct.unpack('<f', struct.pack('<I', bits))
    if not math.isnan(f):
        text = '%.9g' % f
        if struct.unpack('<I', struct.pack('<f', float(text)))[0] == bits:
            return text
    return '0x%08x' % bits


def array_text(values):
    return '[' + ', '.join(str(v) for v in values) + ']'


def list_line(keyword, values):
    return keyword + ''.join(' %d' % v for v in values) + '\n'


def dump(folder, vocabulary):
    def load(name):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            return None
        with open(path, 'rb') as f:
            return f.read()

    out = []
    names = []
    data = load('ScriptNames.pyarray')
    if data is not None:
        r = Reader(data, 'ScriptNames.pyarray')
        names = [r.text() for _ in range(r.count(4))]
    for index, (category, file_name, prefix) in enumerate(CATEGORIES):
        data = load(file_name)
        if data is None:
            continue
        r = Reader(data, file_name)
        scripts = r.count(4)
        if scripts:
            out.append('category %s\n' % category)
        for i in range(scripts):
            if index == 0 and i < len(names) and names[i]:
                out.append('script %s\n' % name_text(names[i]))
            else:
                out.append('script %s%d\n' % (prefix, i))
            for _ in range(r.count(4)):
                command_id = r.int()
                if command_id not in vocabulary:
                    r.fail('unknown command id %d' % command_id)
                name, fields = vocabulary[command_id]
                parts = ['  ' + name]
                for kind, field in fields:
                    if kind == '4':
                        value = str(r.int())
                    elif kind == 'f':
                        value = float_text(r.int() & 0xffffffff)
                    elif kind == '1':
                        value = str(r.byte())
                    elif kind == 's':
                        value = quote(r.text())
                    else:
                        value = array_text(r.list())
                    parts.append('%s=%s' % (field, value))
                out.append(' '.join(parts) + '\n')
            out.append('end\n')
        if not r.at_end():
            r.fail('bytes after the last script')
    data = load('UnlockedScripts_pyarray.bin')
    if data is not None:
        r = Reader(data, 'UnlockedScripts_pyarray.bin')
        r.int()
        unlocked = r.list()
        startup = r.list()
        if startup:
            out.append(list_line('startup', startup))
        if unlocked:
            out.append(list_line('unlocked', unlocked))
    data = load('ScriptChapterStartup.array')
    if data is not None:
        values = Reader(data, 'ScriptChapterStartup.array').list()
        if values:
            out.append(list_line('chapterstart', values))
    data = load('InterruptConditions.pyarray')
    if data is not None:
        r = Reader(data, 'InterruptConditions.pyarray')
        for _ in range(r.count(4)):
            out.append(list_line('interrupt', r.list()))
    data = load('Props.pyarray')
    if data is not None:
        r = Reader(data, 'Props.pyarray')
        for _ in range(r.count(12)):
            out.append('prop ' + ' '.join(quote(r.text()) for _ in range(3)) + '\n')
    data = load('dialogSounds.array')
    if data is not None:
        values = Reader(data, 'dialogSounds.array').list()
        if values:
            out.append(list_line('dialogsound', values))
    data = load('Missions.gmap')
    if data is not None:
        r = Reader(data, 'Missions.gmap')
        for i in range(r.count(60)):
            parts = ['mission mission%d' % i]
            for kind, field in MISSION_FIELDS:
                parts.append('%s=%s' % (field, quote(r.text()) if kind == 's' else r.int()))
            out.append(' '.join(parts) + '\n')
        if not r.at_end():
            r.fail('bytes after the last mission')
    data = load('ReputationLevels.array')
    if data is not None:
        r = Reader(data, 'ReputationLevels.array')
        r.int()
        n = r.count(4)
        lines = ['level threshold=%d' % r.int() for _ in range(n)]
        for kind, field in LEVEL_TABLES:
            if r.int() != n:
                r.fail("the %s table's row count is not the level count" % field)
            for k in range(n):
                if kind == 'a':
                    value = array_text(r.list())
                else:
                    value = '[' + ', '.join(quote(r.text()) for _ in range(r.count(4))) + ']'
                lines[k] += ' %s=%s' % (field, value)
        if not r.at_end():
            r.fail('bytes after the last level')
        out.extend(line + '\n' for line in lines)
    data = load('Level.gmap')
    if data is not None:
        r = Reader(data, 'Level.gmap')
        for _ in range(8):
            r.byte()
        level, cash = r.int(), r.int()
        a, b = quote(r.text()), quote(r.text())
        out.append('startlevel level=%d cash=%d revealA=%s revealB=%s skills=%s\n' % (level, cash, a, b,
                                                                                        array_text(r.list())))
        if not r.at_end():
            r.fail('bytes after the start record')
    # The random encounters: every record but the ending one of script -1.
    data = load('RandomEncounters.gmap')
    if data is not None:
        r = Reader(data, 'RandomEncounters.gmap')
        n = r.count(24)
        for i in range(n):
            values = [r.int() for _ in range(6)]
            if values[5] == -1:
                if i == n - 1 and values[:5] == [0] * 5:
                    break
                r.fail('an encounter record with script -1 before the end')
            if i == n - 1:
                r.fail('no ending record with script -1')
            out.append('encounter ' + ' '.join('%s=%d' % (f, v) for f, v in zip(ENCOUNTER_FIELDS, values)) + '\n')
        if not r.at_end():
            r.fail('bytes after the last encounter')
    return ''.join(out)


def main(argv):
    args = argv[1:]
    vocabulary_path = DEFAULT_VOCABULARY
    if '--vocabulary' in args:
        i = args.index('--vocabulary')
        vocabulary_path = args[i + 1]
        del args[i:i + 2]
    if len(args) != 1:
        sys.stderr.write(__doc__)
        return 2
    try:
        text = dump(args[0], read_vocabulary(vocabulary_path))
    except Bad as e:
        sys.stderr.write('%s\n' % e)
        return 1
    sys.stdout.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
