#!/usr/bin/env python3
"""Writes the city's light-zone files, reads them back and evaluates them as a reference.

  light_zone_file.py write SPEC.json OUTDIR
  light_zone_file.py evaluate DIR QUERIES.json
  light_zone_file.py flat DIR QUERIES.json
  light_zone_file.py dump DIR

write makes OUTDIR/LightZones.lzl (one zone file name a line) and one binary zone file per
zone. SPEC is a JSON object:
  list     the lines of the list file (default: the zones' file names); "listText" instead
           gives the list file's text as it stands
  zones    list of zone objects:
    file      file name (default "<name>.lzb")
    version   file version (default 10); the layout of older versions is written for 1-9
    static    bool (default false)
    name      zone name          lightNames  list of light names (default ["sun", "moon"])
    keys      list of keys (below); keyCount overrides the count byte written
    truncate  number of bytes cut off the end of the file (default 0)
  A key holds any of: hour, enabled, ambient [r, g, b], lightmap [r, g, b, boost],
  extraFactor, extraFactorGlare, bloomThresholdNormal [3], bloomThresholdGlare [3],
  bloomFactor [3], sceneFactor [3],
  sky {enabled, colors [11 x [r, g, b]], fogStart, fogEnd},
  cubeMap {enabled, minRef [r, g, b], maxRef [r, g, b], fresnelPower, glareFactor},
  characterSpec {characterSpecFactor, characterGlossiness, cameraSpecColor [r, g, b],
                 cameraSpecFactor, cameraSpecGlossiness, cameraSpecYawOffset,
                 cameraSpecPitchOffset},
  lights [{enabled, diffuse [r, g, b], specular [r, g, b], specularColor [r, g, b],
           extra [3 floats]}]
  Missing values take the game's defaults.

evaluate reads DIR's list file and zone files the way the game does and answers the queries
of QUERIES (a JSON list of {"zone": index in the list, "kind": "key" | "light" | "sky" |
"cube", "t": millisecond of the day, "key": forced key or -1, "entry": light entry,
"glare": glare factor}) with one JSON list of results. Floats follow the game's 32-bit float
arithmetic step by step. A "key" result's lightmap boost and character record are null where
the game leaves the caller's values untouched; a "light" result is null when the entry lies
outside the zone's light names.

flat answers the same queries one line each, the result's numbers separated by spaces ("-"
for a value left untouched, "none" for no result) in this order: key: ambient (4 bytes),
lightmap (4), post effects (10), characterSpecFactor, characterGlossiness, cameraSpecColor (4),
cameraSpecFactor, cameraSpecGlossiness, cameraSpecYawOffset, cameraSpecPitchOffset; light:
diffuse, specular, specularColor (4 each), extra (3); sky: enabled, colours 0-10 (4 each),
fogStart, fogEnd; cube: enabled, minRef (4), maxRef (4), fresnelPower, glareFactor.

dump prints the zones as read, as JSON.

A zone file that runs short keeps the keys read whole before the end and nothing after them;
a count never reserves more than the bytes left can hold. A key with fewer light entries than
the zone has light names counts the missing ones as default entries.
"""
import json
import os
import struct
import sys

DAY = 86400000
HOUR = 3600000
WHITE = [255, 255, 255, 255]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


# ---------------------------------------------------------------- defaults

def default_spec():
    return {'characterSpecFactor': f32(0.7), 'characterGlossiness': 4.0, 'cameraSpecColor': list(WHITE),
            'cameraSpecFactor': 0.5, 'cameraSpecGlossiness': 2.0, 'cameraSpecYawOffset': 0.0,
            'cameraSpecPitchOffset': 0.0}


def default_sky():
    return {'enabled': False, 'colors': [list(WHITE) for _ in range(11)], 'fogStart': 15000.0, 'fogEnd': 90000.0}


def default_cube():
    return {'enabled': False, 'minRef': [0, 0, 0, 255], 'maxRef': list(WHITE), 'fresnelPower': 1.0,
            'glareFactor': 1.0}


def default_light():
    return {'enabled': True, 'diffuse': list(WHITE), 'specular': list(WHITE), 'specularColor': list(WHITE),
            'extra': [1.0, 0.0, 0.0]}


def default_key():
    return {'hour': 0, 'enabled': True, 'ambient': list(WHITE), 'lightmap': [1.0, 1.0, 1.0, 0.0],
            'extraFactorGlare': 1.0, 'extraFactor': 1.0, 'bloomThresholdNormal': [0.5] * 3,
            'bloomThresholdGlare': [f32(0.2)] * 3, 'bloomFactor': [0.5] * 3, 'sceneFactor': [1.0] * 3,
            'sky': default_sky(), 'cubeMap': default_cube(), 'characterSpec': default_spec(), 'lights': []}


# ---------------------------------------------------------------- writer

class Writer:
    def __init__(self):
        self.out = bytearray()

    def u8(self, v):
        self.out += struct.pack('<B', int(v) & 0xFF)

    def i16(self, v):
        self.out += struct.pack('<h', int(v))

    def i32(self, v):
        self.out += struct.pack('<i', int(v))

    def f(self, v):
        self.out += struct.pack('<f', float(v))

    def rgb(self, c):
        self.out += bytes(int(x) & 0xFF for x in list(c)[:3])

    def short_string(self, s):
        b = s.encode('utf-8')
        self.i16(len(b))
        self.out += b


def merged(defaults, given):
    out = dict(defaults)
    for k, v in (given or {}).items():
        out[k] = v
    return out


def write_key(w, key, v):
    k = merged(default_key(), key)
    w.i32(k['hour'])
    w.u8(1 if k['enabled'] else 0)
    w.rgb(k['ambient'])
    lm = list(k['lightmap']) + [0.0] * (4 - len(k['lightmap']))
    for x in lm[:3]:
        w.f(x)
    if v >= 9:
        w.f(lm[3])
    w.f(k['extraFactor'])
    if v >= 2:
        w.f(k.get('extraFactorGlare', k['extraFactor']))
    if v >= 6:
        for x in k['bloomThresholdNormal']:
            w.f(x)
    for name in ('bloomThresholdGlare', 'bloomFactor', 'sceneFactor'):
        for x in k[name]:
            w.f(x)
    if v >= 3:
        sky = merged(default_sky(), key.get('sky'))
        c = sky['colors']
        w.u8(1 if sky['enabled'] else 0)
        if v >= 8:
            for i in range(5):
                w.rgb(c[i])
            w.rgb(c[5])
        elif v >= 4:
            for i in (0, 1, 2, 3, 5):
                w.rgb(c[i])
        else:
            for i in range(5):
                w.rgb(c[i])
        if v >= 4:
            w.rgb(c[6])
            w.rgb(c[7])
        w.rgb(c[8])
        if v >= 8:
            w.rgb(c[9])
        w.rgb(c[10])
        w.f(sky['fogStart'])
        w.f(sky['fogEnd'])
    if v >= 7:
        cube = merged(default_cube(), key.get('cubeMap'))
        w.u8(1 if cube['enabled'] else 0)
        w.rgb(cube['minRef'])
        w.rgb(cube['maxRef'])
        w.f(cube['fresnelPower'])
        w.f(cube['glareFactor'])
    if v >= 10:
        spec = merged(default_spec(), key.get('characterSpec'))
        w.f(spec['characterSpecFactor'])
        w.f(spec['characterGlossiness'])
        for name in ('cameraSpecFactor', 'cameraSpecGlossiness', 'cameraSpecYawOffset', 'cameraSpecPitchOffset'):
            w.f(spec[name])
        w.rgb(spec['cameraSpecColor'])
    lights = k['lights']
    w.u8(len(lights))
    for light in lights:
        e = merged(default_light(), light)
        w.u8(1 if e['enabled'] else 0)
        w.rgb(e['diffuse'])
        w.rgb(e['specular'])
        if v >= 5:
            w.rgb(e.get('specularColor', e['specular']))
        for x in e['extra']:
            w.f(x)


def zone_bytes(zone):
    v = int(zone.get('version', 10))
    w = Writer()
    w.i16(v)
    w.u8(1 if zone.get('static') else 0)
    keys = zone.get('keys', [])
    w.u8(zone.get('keyCount', len(keys)))
    for key in keys:
        write_key(w, key, v)
    w.short_string(zone.get('name', ''))
    names = zone.get('lightNames', ['sun', 'moon'])
    w.u8(len(names))
    for n in names:
        w.short_string(n)
    data = bytes(w.out)
    cut = int(zone.get('truncate', 0))
    return data[:len(data) - cut] if cut > 0 else data


def zone_file_name(zone):
    return zone.get('file', zone.get('name', 'zone') + '.lzb')


def write(spec, outdir):
    os.makedirs(outdir, exist_ok=True)
    zones = spec.get('zones', [])
    for zone in zones:
        with open(os.path.join(outdir, zone_file_name(zone)), 'wb') as f:
            f.write(zone_bytes(zone))
    if 'listText' in spec:
        text = spec['listText']
    else:
        text = '\n'.join(spec.get('list', [zone_file_name(z) for z in zones]))
    with open(os.path.join(outdir, 'LightZones.lzl'), 'wb') as f:
        f.write(text.encode('utf-8'))


# ---------------------------------------------------------------- reader

class Short(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def left(self):
        return len(self.data) - self.pos

    def take(self, n):
        if self.left() < n:
            raise Short()
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u8(self):
        return self.take(1)[0]

    def i16(self):
        return struct.unpack('<h', self.take(2))[0]

    def i32(self):
        return struct.unpack('<i', self.take(4))[0]

    def f(self):
        return struct.unpack('<f', self.take(4))[0]

    def rgb(self):
        b = self.take(3)
        return [b[0], b[1], b[2], 255]

    def short_string(self):
        n = self.i16()
        if n < 0:
            raise Short()
        return self.take(n).decode('latin-1')


def read_key(r, v):
    k = default_key()
    k['hour'] = r.i32()
    k['enabled'] = r.u8() != 0
    k['ambient'] = r.rgb()
    lm = [r.f(), r.f(), r.f(), 0.0]
    if v >= 9:
        lm[3] = r.f()
    k['lightmap'] = lm
    k['extraFactor'] = r.f()
    k['extraFactorGlare'] = r.f() if v >= 2 else k['extraFactor']
    if v >= 6:
        k['bloomThresholdNormal'] = [r.f() for _ in range(3)]
    for name in ('bloomThresholdGlare', 'bloomFactor', 'sceneFactor'):
        k[name] = [r.f() for _ in range(3)]
    if v >= 3:
        sky = default_sky()
        sky['enabled'] = r.u8() != 0
        c = sky['colors']
        first = [r.rgb() for _ in range(5)]
        if v >= 8:
            c[0:5] = first
            c[5] = r.rgb()
        elif v >= 4:
            c[0:4] = first[0:4]
            c[5] = first[4]
            c[4] = list(c[3])
        else:
            c[0:4] = first[0:4]
        if v >= 4:
            c[6] = r.rgb()
            c[7] = r.rgb()
        else:
            c[4], c[5], c[6], c[7] = list(c[3]), list(c[2]), list(c[1]), list(c[0])
        c[8] = r.rgb()
        c[9] = r.rgb() if v >= 8 else list(c[8])
        c[10] = r.rgb()
        sky['fogStart'] = r.f()
        sky['fogEnd'] = r.f()
        k['sky'] = sky
    if v >= 7:
        cube = default_cube()
        cube['enabled'] = r.u8() != 0
        cube['minRef'] = r.rgb()
        cube['maxRef'] = r.rgb()
        cube['fresnelPower'] = r.f()
        cube['glareFactor'] = r.f()
        k['cubeMap'] = cube
    if v >= 10:
        spec = default_spec()
        spec['characterSpecFactor'] = r.f()
        spec['characterGlossiness'] = r.f()
        for name in ('cameraSpecFactor', 'cameraSpecGlossiness', 'cameraSpecYawOffset', 'cameraSpecPitchOffset'):
            spec[name] = r.f()
        spec['cameraSpecColor'] = r.rgb()
        k['characterSpec'] = spec
    count = r.u8()
    for _ in range(count):
        e = default_light()
        e['enabled'] = r.u8() != 0
        e['diffuse'] = r.rgb()
        e['specular'] = r.rgb()
        e['specularColor'] = r.rgb() if v >= 5 else list(e['specular'])
        e['extra'] = [r.f(), r.f(), r.f()]
        k['lights'].append(e)
    return k


def empty_zone():
    return {'name': '', 'isStatic': False, 'lightNames': [], 'keys': []}


def read_zone(path):
    zone = empty_zone()
    try:
        with open(path, 'rb') as f:
            data = f.read()
    except OSError:
        return zone
    r = Reader(data)
    try:
        v = r.i16()
        zone['isStatic'] = r.u8() != 0
        count = r.u8()
        for _ in range(count):
            zone['keys'].append(read_key(r, v))
        zone['name'] = r.short_string()
        names = r.u8()
        for _ in range(names):
            zone['lightNames'].append(r.short_string())
    except Short:
        pass
    for k in zone['keys']:
        while len(k['lights']) < len(zone['lightNames']):
            k['lights'].append(default_light())
    return zone


def read_all(folder):
    try:
        with open(os.path.join(folder, 'LightZones.lzl'), 'rb') as f:
            text = f.read()
    except OSError:
        return []
    text = text.split(b'\0')[0].decode('latin-1')
    if not text:
        return []
    zones = []
    for line in text.split('\n'):
        if line.endswith('\r'):
            line = line[:-1]
        zones.append(read_zone(os.path.join(folder, line)))
    return zones


# ---------------------------------------------------------------- evaluator

def lerp(a, b, w):
    return f32(f32(a) + f32(w * f32(f32(b) - f32(a))))


def lerp_color(a, b, w):
    return [int(lerp(float(x), float(y), w)) & 0xFF for x, y in zip(a, b)]


def lerp_list(a, b, w):
    return [lerp(x, y, w) for x, y in zip(a, b)]


def choose(zone, t, forced, takes_part, scan_tests):
    """The governing key, the next key and w; None when no key takes part.
    Returns (governing, next or None, w, t after the midnight shift)."""
    keys = zone['keys']
    n = len(keys)
    if n == 0:
        return None
    if n == 1:
        return (0, None, 0.0, t)
    if 0 <= forced < n:
        return (forced, None, 0.0, t)
    gov = n - 1
    for i, k in enumerate(keys):
        if (not scan_tests or takes_part(k)) and k['hour'] * HOUR > t:
            gov = i - 1 if i > 0 else n - 1
            break
    for _ in range(n):
        if takes_part(keys[gov]):
            break
        gov = gov - 1 if gov > 0 else n - 1
    else:
        return None
    if zone['isStatic']:
        return (gov, None, 0.0, t)
    nxt = None
    for step in range(1, n):
        j = (gov + step) % n
        if takes_part(keys[j]):
            nxt = j
            break
    if nxt is None:
        return (gov, None, 0.0, t)
    g_ms = keys[gov]['hour'] * HOUR
    n_ms = keys[nxt]['hour'] * HOUR
    if nxt > gov:
        w = f32(f32(float(t - g_ms)) / f32(float(n_ms - g_ms)))
    else:
        if t < n_ms:
            t += DAY
        w = f32(f32(float(t - g_ms)) / f32(float(n_ms + DAY - g_ms)))
    return (gov, nxt, w, t)


def blend_spec(a, b, w):
    out = {}
    for name, value in a.items():
        out[name] = lerp_color(value, b[name], w) if name == 'cameraSpecColor' else lerp(value, b[name], w)
    return out


def evaluate_key(zone, t, forced, glare):
    keys = zone['keys']
    c = choose(zone, t, forced, lambda k: k['enabled'], True)
    if c is None:
        return {'ambient': list(WHITE), 'lightmap': [1.0, 1.0, 1.0, None],
                'post': [0.5, f32(0.2), f32(0.2), f32(0.2), f32(0.7), f32(0.55), 0.5, f32(0.8), f32(0.8), f32(0.8)],
                'spec': None}
    gov, nxt, w, _ = c
    a = keys[gov]
    b = keys[nxt] if nxt is not None else None

    def val(name):
        if b is None:
            return a[name]
        if name == 'ambient':
            return lerp_color(a[name], b[name], w)
        if isinstance(a[name], list):
            return lerp_list(a[name], b[name], w)
        return lerp(a[name], b[name], w)

    g = f32(glare)
    ef, efg = val('extraFactor'), val('extraFactorGlare')
    btn, btg = val('bloomThresholdNormal'), val('bloomThresholdGlare')
    post = [f32(ef + f32(g * f32(efg - ef)))]
    post += [f32(x + f32(g * f32(y - x))) for x, y in zip(btn, btg)]
    post += list(val('bloomFactor')) + list(val('sceneFactor'))
    spec = a['characterSpec'] if b is None else blend_spec(a['characterSpec'], b['characterSpec'], w)
    return {'ambient': val('ambient'), 'lightmap': list(val('lightmap')), 'post': post, 'spec': spec}


def evaluate_light(zone, entry, t, forced):
    if entry < 0 or entry >= len(zone['lightNames']):
        return None
    keys = zone['keys']
    c = choose(zone, t, forced, lambda k: k['lights'][entry]['enabled'], False)
    if c is None:
        return {'diffuse': list(WHITE), 'specular': list(WHITE), 'specularColor': list(WHITE), 'extra': [1.0, 0.0, 0.0]}
    gov, nxt, w, _ = c
    a = keys[gov]['lights'][entry]
    if nxt is None:
        return {name: a[name] for name in ('diffuse', 'specular', 'specularColor', 'extra')}
    b = keys[nxt]['lights'][entry]
    out = {name: lerp_color(a[name], b[name], w) for name in ('diffuse', 'specular', 'specularColor')}
    out['extra'] = lerp_list(a['extra'], b['extra'], w)
    return out


def evaluate_sky(zone, t, forced):
    keys = zone['keys']
    if len(keys) == 1 and not keys[0]['sky']['enabled']:
        return default_sky()
    c = choose(zone, t, forced, lambda k: k['sky']['enabled'], True)
    if c is None:
        return default_sky()
    gov, nxt, w, shifted = c
    a = keys[gov]['sky']
    if nxt is None:
        return a
    b = keys[nxt]['sky']
    out = {'enabled': a['enabled'], 'colors': [lerp_color(x, y, w) for x, y in zip(a['colors'], b['colors'])],
           'fogStart': lerp(a['fogStart'], b['fogStart'], w), 'fogEnd': lerp(a['fogEnd'], b['fogEnd'], w)}
    if 18 * HOUR < shifted < 19 * HOUR:
        out['colors'][8] = list(a['colors'][8])
        out['colors'][9] = list(a['colors'][9])
    return out


def evaluate_cube(zone, t, forced):
    keys = zone['keys']
    if len(keys) == 1 and not keys[0]['cubeMap']['enabled']:
        return default_cube()
    c = choose(zone, t, forced, lambda k: k['cubeMap']['enabled'], True)
    if c is None:
        return default_cube()
    gov, nxt, w, _ = c
    a = keys[gov]['cubeMap']
    if nxt is None:
        return a
    b = keys[nxt]['cubeMap']
    return {'enabled': a['enabled'], 'minRef': lerp_color(a['minRef'], b['minRef'], w),
            'maxRef': lerp_color(a['maxRef'], b['maxRef'], w),
            'fresnelPower': lerp(a['fresnelPower'], b['fresnelPower'], w),
            'glareFactor': lerp(a['glareFactor'], b['glareFactor'], w)}


def evaluate(zones, query):
    zone = zones[query['zone']] if 0 <= query['zone'] < len(zones) else empty_zone()
    kind = query['kind']
    t = int(query['t'])
    forced = int(query.get('key', -1))
    if kind == 'key':
        return evaluate_key(zone, t, forced, float(query.get('glare', 0.0)))
    if kind == 'light':
        return evaluate_light(zone, int(query.get('entry', 0)), t, forced)
    if kind == 'sky':
        return evaluate_sky(zone, t, forced)
    if kind == 'cube':
        return evaluate_cube(zone, t, forced)
    raise SystemExit('unknown kind ' + kind)


SPEC_ORDER = ('characterSpecFactor', 'characterGlossiness', 'cameraSpecColor', 'cameraSpecFactor',
              'cameraSpecGlossiness', 'cameraSpecYawOffset', 'cameraSpecPitchOffset')


def flatten(kind, result):
    if result is None:
        return ['none']
    out = []

    def put(v):
        if isinstance(v, list):
            for x in v:
                put(x)
        elif v is None:
            out.append('-')
        elif isinstance(v, bool):
            out.append('1' if v else '0')
        else:
            out.append(repr(v))

    if kind == 'key':
        put(result['ambient'])
        put(result['lightmap'])
        put(result['post'])
        if result['spec'] is None:
            put([None] * 10)
        else:
            for name in SPEC_ORDER:
                put(result['spec'][name])
    elif kind == 'light':
        for name in ('diffuse', 'specular', 'specularColor', 'extra'):
            put(result[name])
    elif kind == 'sky':
        put(result['enabled'])
        put(result['colors'])
        put(result['fogStart'])
        put(result['fogEnd'])
    else:
        for name in ('enabled', 'minRef', 'maxRef', 'fresnelPower', 'glareFactor'):
            put(result[name])
    return out


def main(argv):
    if len(argv) == 4 and argv[1] == 'write':
        with open(argv[2]) as f:
            write(json.load(f), argv[3])
        return 0
    if len(argv) == 4 and argv[1] == 'evaluate':
        zones = read_all(argv[2])
        with open(argv[3]) as f:
            queries = json.load(f)
        print(json.dumps([evaluate(zones, q) for q in queries]))
        return 0
    if len(argv) == 4 and argv[1] == 'flat':
        zones = read_all(argv[2])
        with open(argv[3]) as f:
            queries = json.load(f)
        for q in queries:
            print(' '.join(flatten(q['kind'], evaluate(zones, q))))
        return 0
    if len(argv) == 3 and argv[1] == 'dump':
        print(json.dumps(read_all(argv[2]), indent=1))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
