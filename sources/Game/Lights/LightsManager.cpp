/*
 * Loads the light zones named in a list file and works out a zone's lighting at a time of day by
 * blending between timed keys. LightsManager reads the list on first use, and LightZone::Read
 * decodes each binary file, filling in what older versions lack. The evaluators for keys, single
 * lights, sky and cube map share Choose, which picks the key in force and the one to blend
 * towards, wrapping over midnight; each passes its own test of which keys take part. Times are
 * milliseconds within a day, and keys must come in rising time order, since nothing here sorts
 * them.
 */
#include "Game/Lights/LightsManager.h"

#include "IO/DataStream/FileStream.h"
#include "kzf/console/Console.h"

#include <cstring>

using quarra::color;

namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int64_t kHourMs = 3600000;
// Larger zone files are not the game's.
constexpr int32_t kMaxFileBytes = 16 << 20;

// The weight is not clamped, so one outside 0 to 1 goes beyond the two ends.
float Lerp(float a, float b, float w) {
    return a + w * (b - a);
}

// The key the evaluators use and the one they blend towards.
struct Choice {
    int32_t governing = -1;
    // -1 means there is nothing to blend with, and the governing key's values are used as they
    // are.
    int32_t next = -1;
    float w = 0.0f;
    // The time evaluated, moved one day on when the blend wraps past midnight. EvaluateSky tests
    // the hour against this value.
    int64_t t = 0;
};

// The governing key at t (and the next one to blend towards) among the keys that take part;
// governing -1 when none does. `scanTests` says whether the scan for the first later key tests
// taking part or only the time.
template <class TakesPart>
Choice Choose(const LightZone& zone, int64_t t, int32_t forced, TakesPart takesPart, bool scanTests) {
    Choice c;
    c.t = t;
    const int32_t n = int32_t(zone.keys.size());
    if (n == 0) return c;
    // A lone key governs without being asked whether it takes part, which is why EvaluateSky and
    // EvaluateCubeMap test it before they call.
    if (n == 1) {
        c.governing = 0;
        return c;
    }
    // A forced index outside the table chooses by time like -1.
    if (forced >= 0 && forced < n) {
        // A forced key is not tested either. It leaves next at -1, so its values come back
        // unblended.
        c.governing = forced;
        return c;
    }
    // The last key governs after its own time and also before the first key's time, because its
    // lighting carries on through midnight.
    int32_t governing = n - 1;
    for (int32_t i = 0; i < n; ++i) {
        const LightZoneKey& k = zone.keys[size_t(i)];
        // Strictly later, so a key governs from its own time on: with keys at 6, 12 and 18 h, t =
        // 12 h stops at 18 h and steps back to 12 h.
        if ((!scanTests || takesPart(k)) && k.timeMs > t) {
            governing = i > 0 ? i - 1 : n - 1;
            break;
        }
    }
    int32_t steps = 0;
    // The key found may not take part, so the search walks back, past the start if need be, to one
    // that does. Once n keys have refused, governing stays -1.
    while (!takesPart(zone.keys[size_t(governing)])) {
        if (++steps == n) return c;
        governing = governing > 0 ? governing - 1 : n - 1;
    }
    c.governing = governing;
    if (zone.isStatic) return c;
    // The search forward wraps too but ends before it returns to the governing key, so a zone with
    // one participating key never blends.
    for (int32_t step = 1; step < n; ++step) {
        const int32_t j = (governing + step) % n;
        if (takesPart(zone.keys[size_t(j)])) {
            c.next = j;
            break;
        }
    }
    if (c.next < 0) return c;
    const int64_t g = zone.keys[size_t(governing)].timeMs;
    const int64_t nx = zone.keys[size_t(c.next)].timeMs;
    if (c.next > governing) {
        // Keys at 6 h and 12 h with t = 9 h give 3 / 6 = 0.5.
        c.w = float(t - g) / float(nx - g);
    } else {
        // Here the next key belongs to the following day. With keys at 20 h and 6 h, t = 1 h
        // counts as 25 h and gives (25 - 20) / (30 - 20) = 0.5, while t = 22 h is left alone and
        // gives 0.2.
        if (t < nx) c.t = t + kDayMs;
        c.w = float(c.t - g) / float(nx + kDayMs - g);
    }
    return c;
}

// A bounded little-endian reader: every read checks the bytes left and a failed one marks the
// reader short for good.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    size_t left() const { return size_ - pos_; }
    // A failed read leaves the target as it was, so the readers below return their initial value:
    // zero, or white for rgb. That lets ReadKey run through many fields and test ok() once
    // afterwards.
    bool take(void* out, size_t n) {
        if (!ok_ || left() < n) {
            ok_ = false;
            return false;
        }
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    uint8_t u8() {
        uint8_t v = 0;
        take(&v, 1);
        return v;
    }
    int16_t i16() {
        uint8_t b[2] = {};
        take(b, 2);
        return int16_t(uint16_t(b[0] | b[1] << 8));
    }
    int32_t i32() {
        uint8_t b[4] = {};
        take(b, 4);
        // The bytes are joined as unsigned values, so the result does not depend on the machine's
        // byte order and no shift runs into a sign bit.
        return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    float f() {
        const int32_t bits = i32();
        float v;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&v, &bits, 4);
        return v;
    }
    void floats(float* out, int n) {
        for (int i = 0; i < n; ++i) out[i] = f();
    }
    color rgb() {
        uint8_t b[3] = {255, 255, 255};
        take(b, 3);
        return color(b[0], b[1], b[2], 255);
    }
    bool shortString(std::string& out) {
        // The length is a signed 16-bit count and the text has no terminator. A negative length,
        // or one beyond the bytes left, fails the reader.
        const int16_t n = i16();
        if (!ok_ || n < 0 || size_t(n) > left()) {
            ok_ = false;
            return false;
        }
        out.assign(reinterpret_cast<const char*>(data_ + pos_), size_t(n));
        pos_ += size_t(n);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// The fewest bytes a key record of version v takes (with no light entries).
size_t MinKeyBytes(int v) {
    size_t n = 4 + 1 + 3 + 12 + (v >= 9 ? 4 : 0) + 4 + (v >= 2 ? 4 : 0) + (v >= 6 ? 12 : 0) + 36;
    if (v >= 3) n += 1 + 5 * 3 + (v >= 8 ? 3 : 0) + (v >= 4 ? 6 : 0) + 3 + (v >= 8 ? 3 : 0) + 3 + 8;
    if (v >= 7) n += 1 + 6 + 8;
    if (v >= 10) n += 8 + 16 + 3;
    return n + 1;
}

// Must equal what the entry loop in ReadKey consumes, because a light count is refused on the
// strength of it: 19 bytes before version 5, 22 from then on.
size_t LightEntryBytes(int v) {
    return 1 + 3 + 3 + (v >= 5 ? 3 : 0) + 12;
}

// Fields are read strictly in file order, and each version test guards bytes that older files do
// not hold. After a false return the key is only partly filled, so Read drops it.
bool ReadKey(Bytes& in, int v, LightZoneKey& k) {
    k.hour = in.i32();
    k.timeMs = int64_t(k.hour) * kHourMs;
    k.enabled = in.u8() != 0;
    k.ambient = in.rgb();
    in.floats(k.lightmap, 3);
    k.lightmap[3] = v >= 9 ? in.f() : 0.0f;
    k.extraFactor = in.f();
    // Before version 2 the two factors are equal, so the glare amount has no effect on the first
    // post effect.
    k.extraFactorGlare = v >= 2 ? in.f() : k.extraFactor;
    if (v >= 6) in.floats(k.bloomThresholdNormal, 3);
    in.floats(k.bloomThresholdGlare, 3);
    in.floats(k.bloomFactor, 3);
    in.floats(k.sceneFactor, 3);
    if (v >= 3) {
        SkyColorRecord& s = k.sky;
        s.enabled = in.u8() != 0;
        color first[5];
        for (color& c : first) c = in.rgb();
        if (v >= 8) {
            for (int i = 0; i < 5; ++i) s.colors[i] = first[i];
            s.colors[5] = in.rgb();
        } else if (v >= 4) {
            // Versions 4 to 7 store five colours here: the fifth goes to slot 5, and slot 4
            // repeats slot 3.
            for (int i = 0; i < 4; ++i) s.colors[i] = first[i];
            s.colors[5] = first[4];
            s.colors[4] = s.colors[3];
        } else {
            // Version 3 uses four of the five colours. The fifth still had to be read above to
            // keep the position right.
            for (int i = 0; i < 4; ++i) s.colors[i] = first[i];
        }
        if (v >= 4) {
            s.colors[6] = in.rgb();
            s.colors[7] = in.rgb();
        } else {
            // The oldest files mirror the upper half of the dome into the lower.
            for (int i = 0; i < 4; ++i) s.colors[4 + i] = s.colors[3 - i];
        }
        s.colors[8] = in.rgb();
        s.colors[9] = v >= 8 ? in.rgb() : s.colors[8];
        s.colors[10] = in.rgb();
        s.fogStart = in.f();
        s.fogEnd = in.f();
    }
    if (v >= 7) {
        k.cubeMap.enabled = in.u8() != 0;
        k.cubeMap.minRef = in.rgb();
        k.cubeMap.maxRef = in.rgb();
        k.cubeMap.fresnelPower = in.f();
        k.cubeMap.glareFactor = in.f();
    }
    if (v >= 10) {
        CharacterSpecRecord& c = k.characterSpec;
        c.characterSpecFactor = in.f();
        c.characterGlossiness = in.f();
        c.cameraSpecFactor = in.f();
        c.cameraSpecGlossiness = in.f();
        c.cameraSpecYawOffset = in.f();
        c.cameraSpecPitchOffset = in.f();
        c.cameraSpecColor = in.rgb();
    }
    const uint8_t count = in.u8();
    if (!in.ok()) return false;
    // Tested before the resize, so a count that cannot fit fails without creating entries: 40
    // entries of version 10 need 880 bytes.
    if (size_t(count) * LightEntryBytes(v) > in.left()) {
        in.fail();
        return false;
    }
    k.lights.resize(count);
    for (LightEntry& e : k.lights) {
        e.enabled = in.u8() != 0;
        e.diffuse = in.rgb();
        e.specular = in.rgb();
        e.specularColor = v >= 5 ? in.rgb() : e.specular;
        in.floats(e.extra, 3);
    }
    return in.ok();
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    return FileStream::ReadWhole(path.c_str(), kMaxFileBytes, out, "LightsManager");
}

} // namespace

color LerpColor(const color& a, const color& b, float w) {
    // The fraction is dropped, not rounded: from 10 to 20 at 0.55 is 15.5 and gives 15. The weight
    // has to lie within 0 to 1 for the result to be sure to fit a byte.
    auto channel = [w](uint8_t x, uint8_t y) { return uint8_t(int(Lerp(float(x), float(y), w))); };
    return color(channel(a.R, b.R), channel(a.G, b.G), channel(a.B, b.B), channel(a.A, b.A));
}

// The file holds a 16-bit version, the static flag, the key count, the keys, the zone's name and
// the light names. Keys read before a failure stay, so a false return does not mean an empty zone.
// Keys and names are appended, so the zone should be fresh.
bool LightZone::Read(const uint8_t* data, size_t size, const char* fileName) {
    Bytes in(data, size);
    const int v = in.i16();
    isStatic = in.u8() != 0;
    const uint8_t count = in.u8();
    if (in.ok()) {
        // The claimed count is capped by what the bytes left could hold: 200 keys claimed with
        // 1650 bytes left in version 10 reserve room for 10.
        keys.reserve(std::min<size_t>(count, in.left() / MinKeyBytes(v)));
        for (uint8_t i = 0; i < count; ++i) {
            LightZoneKey key;
            if (!ReadKey(in, v, key)) break;
            keys.push_back(std::move(key));
        }
    }
    if (in.ok()) in.shortString(name);
    if (in.ok()) {
        const uint8_t names = in.u8();
        for (uint8_t i = 0; in.ok() && i < names; ++i) {
            std::string lightName;
            if (in.shortString(lightName)) lightNames.push_back(std::move(lightName));
        }
    }
    // A key with fewer entries than the zone has light names lights the others by default.
    for (LightZoneKey& key : keys)
        if (key.lights.size() < lightNames.size()) key.lights.resize(lightNames.size());
    // Tested only after the padding above, so that even a zone that ran short has an entry in each
    // key for each light name, as EvaluateLight needs.
    if (!in.ok()) {
        kzf::Println("LightsManager: %s runs short; %zu keys read", fileName ? fileName : "?", keys.size());
        return false;
    }
    return true;
}

// postEffects receives the extra factor, three bloom thresholds, three bloom factors and three
// scene factors, in that order. When no key takes part, lightmap[3] and spec are not written, so
// the caller has to set them beforehand.
void LightZone::EvaluateKey(int64_t t, color* ambient, float lightmap[4], float postEffects[10], CharacterSpecRecord* spec,
                            float glare, int32_t key) const {
    const Choice c = Choose(*this, t, key, [](const LightZoneKey& k) { return k.enabled; }, true);
    if (c.governing < 0) {
        *ambient = color();
        lightmap[0] = lightmap[1] = lightmap[2] = 1.0f;
        static const float kEmpty[10] = {0.5f, 0.2f, 0.2f, 0.2f, 0.7f, 0.55f, 0.5f, 0.8f, 0.8f, 0.8f};
        std::memcpy(postEffects, kEmpty, sizeof kEmpty);
        return;
    }
    const LightZoneKey& a = keys[size_t(c.governing)];
    // Without a next key b refers to a, which keeps the reference valid; f and col then return
    // their first argument.
    const LightZoneKey& b = c.next >= 0 ? keys[size_t(c.next)] : a;
    const float w = c.next >= 0 ? c.w : 0.0f;
    const bool blend = c.next >= 0;
    auto f = [&](float x, float y) { return blend ? Lerp(x, y, w) : x; };
    auto col = [&](const color& x, const color& y) { return blend ? LerpColor(x, y, w) : x; };
    *ambient = col(a.ambient, b.ambient);
    for (int i = 0; i < 4; ++i) lightmap[i] = f(a.lightmap[i], b.lightmap[i]);
    const float extra = f(a.extraFactor, b.extraFactor);
    const float extraGlare = f(a.extraFactorGlare, b.extraFactorGlare);
    // Time is blended first, glare second: factors of 0.5 normal and 0.9 glaring with glare 0.25
    // give 0.5 + 0.25 * 0.4 = 0.6.
    postEffects[0] = extra + glare * (extraGlare - extra);
    for (int i = 0; i < 3; ++i) {
        const float normal = f(a.bloomThresholdNormal[i], b.bloomThresholdNormal[i]);
        const float glaring = f(a.bloomThresholdGlare[i], b.bloomThresholdGlare[i]);
        postEffects[1 + i] = normal + glare * (glaring - normal);
        postEffects[4 + i] = f(a.bloomFactor[i], b.bloomFactor[i]);
        postEffects[7 + i] = f(a.sceneFactor[i], b.sceneFactor[i]);
    }
    const CharacterSpecRecord& x = a.characterSpec;
    const CharacterSpecRecord& y = b.characterSpec;
    spec->characterSpecFactor = f(x.characterSpecFactor, y.characterSpecFactor);
    spec->characterGlossiness = f(x.characterGlossiness, y.characterGlossiness);
    spec->cameraSpecColor = col(x.cameraSpecColor, y.cameraSpecColor);
    spec->cameraSpecFactor = f(x.cameraSpecFactor, y.cameraSpecFactor);
    spec->cameraSpecGlossiness = f(x.cameraSpecGlossiness, y.cameraSpecGlossiness);
    spec->cameraSpecYawOffset = f(x.cameraSpecYawOffset, y.cameraSpecYawOffset);
    spec->cameraSpecPitchOffset = f(x.cameraSpecPitchOffset, y.cameraSpecPitchOffset);
}

// An entry outside the light names leaves the outputs untouched. Within them, lights[e] can be
// indexed in any key because Read has padded the lists.
void LightZone::EvaluateLight(int32_t entry, int64_t t, color* diffuse, color* specular, color* specularColor,
                              float extra[3], int32_t key) const {
    if (entry < 0 || size_t(entry) >= lightNames.size()) return;
    const size_t e = size_t(entry);
    // The scan for a later key goes by time alone here; the walk back in Choose then passes over
    // keys in which this light is disabled.
    const Choice c = Choose(*this, t, key, [e](const LightZoneKey& k) { return k.lights[e].enabled; }, false);
    if (c.governing < 0) {
        *diffuse = *specular = *specularColor = color();
        extra[0] = 1.0f;
        extra[1] = extra[2] = 0.0f;
        return;
    }
    const LightEntry& a = keys[size_t(c.governing)].lights[e];
    if (c.next < 0) {
        *diffuse = a.diffuse;
        *specular = a.specular;
        *specularColor = a.specularColor;
        for (int i = 0; i < 3; ++i) extra[i] = a.extra[i];
        return;
    }
    const LightEntry& b = keys[size_t(c.next)].lights[e];
    *diffuse = LerpColor(a.diffuse, b.diffuse, c.w);
    *specular = LerpColor(a.specular, b.specular, c.w);
    *specularColor = LerpColor(a.specularColor, b.specularColor, c.w);
    for (int i = 0; i < 3; ++i) extra[i] = Lerp(a.extra[i], b.extra[i], c.w);
}

void LightZone::EvaluateSky(int64_t t, SkyColorRecord* out, int32_t key) const {
    auto takesPart = [](const LightZoneKey& k) { return k.sky.enabled; };
    // A lone key with its sky disabled gives the default record even when forced by index. Among
    // several keys, a forced one is used whether enabled or not.
    if (keys.size() == 1 && !takesPart(keys[0])) {
        *out = SkyColorRecord();
        return;
    }
    const Choice c = Choose(*this, t, key, takesPart, true);
    if (c.governing < 0) {
        *out = SkyColorRecord();
        return;
    }
    const SkyColorRecord& a = keys[size_t(c.governing)].sky;
    if (c.next < 0) {
        *out = a;
        return;
    }
    const SkyColorRecord& b = keys[size_t(c.next)].sky;
    out->enabled = a.enabled;
    for (int i = 0; i < 11; ++i) out->colors[i] = LerpColor(a.colors[i], b.colors[i], c.w);
    out->fogStart = Lerp(a.fogStart, b.fogStart, c.w);
    out->fogEnd = Lerp(a.fogEnd, b.fogEnd, c.w);
    // The far city keeps the governing key's colours through the evening's first hour.
    if (c.t > 18 * kHourMs && c.t < 19 * kHourMs) {
        // The loop above has already blended these two, so they are put back. Both bounds are
        // exclusive: at exactly 18:00 or 19:00 the blended colours stand.
        out->colors[8] = a.colors[8];
        out->colors[9] = a.colors[9];
    }
}

// Follows the same steps as EvaluateSky but goes by the cube map's own flag, so at the same time
// it may blend between other keys than the sky does.
void LightZone::EvaluateCubeMap(int64_t t, CubeMapRecord* out, int32_t key) const {
    auto takesPart = [](const LightZoneKey& k) { return k.cubeMap.enabled; };
    if (keys.size() == 1 && !takesPart(keys[0])) {
        *out = CubeMapRecord();
        return;
    }
    const Choice c = Choose(*this, t, key, takesPart, true);
    if (c.governing < 0) {
        *out = CubeMapRecord();
        return;
    }
    const CubeMapRecord& a = keys[size_t(c.governing)].cubeMap;
    if (c.next < 0) {
        *out = a;
        return;
    }
    const CubeMapRecord& b = keys[size_t(c.next)].cubeMap;
    out->enabled = a.enabled;
    out->minRef = LerpColor(a.minRef, b.minRef, c.w);
    out->maxRef = LerpColor(a.maxRef, b.maxRef, c.w);
    out->fresnelPower = Lerp(a.fresnelPower, b.fresnelPower, c.w);
    out->glareFactor = Lerp(a.glareFactor, b.glareFactor, c.w);
}

// The initialiser runs once, on the first call, so that call bears the cost of reading the files.
// The manager is never deleted.
LightsManager* LightsManager::GetInstance() {
    static LightsManager* instance = [] {
        auto* manager = new LightsManager;
        manager->Load();
        return manager;
    }();
    return instance;
}

void LightsManager::Load() {
    static const char* const kLists[] = {kListFile};
    std::vector<uint8_t> list;
    bool opened = false;
    for (const char* name : kLists)
        if ((opened = ReadWholeFile(name, list))) break;
    // Without a list the zones stay as they were.
    if (!opened) return;
    // The added zero lets the bytes be taken as a C string, so the text ends at the first zero
    // byte in the file.
    list.push_back(0);
    const std::string text(reinterpret_cast<const char*>(list.data()));
    if (text.empty()) return;
    std::vector<std::string> names;
    size_t start = 0;
    // Splits at line feeds and drops a carriage return before one. Empty lines are kept as a bare
    // prefix, so that zone i belongs to line i; two names that each end in a line feed give three
    // zones, the last one empty.
    for (;;) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        names.push_back("./" + line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The old zones are destroyed here, so pointers obtained from FindZone do not survive another
    // Load.
    zones.clear();
    zones.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        std::vector<uint8_t> bytes;
        // An empty line names no file: its zone stays empty.
        if (names[i].size() > 2 && ReadWholeFile(names[i], bytes)) zones[i].Read(bytes.data(), bytes.size(), names[i].c_str());
    }
}

// Compares with the name stored inside the zone file, not with its path. The first match in list
// order wins, and null means there is none.
LightZone* LightsManager::FindZone(const std::string& name) {
    for (LightZone& zone : zones)
        if (zone.name == name) return &zone;
    return nullptr;
}
