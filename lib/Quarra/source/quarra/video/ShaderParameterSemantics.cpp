#include "quarra/video/ShaderParameterSemantics.h"

#include "quarra/core/EngineHooks.h"
#include "quarra/core/Log.h"
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/SShaderParameterDef.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace quarra {

namespace {

struct KeyEntry {
    const char* key;
    uint16_t code;
};

bool keyLess(const KeyEntry& a, const KeyEntry& b) {
    // strcmp compares as unsigned bytes.
    return std::strcmp(a.key, b.key) < 0;
}

// Sorts by key; of equal keys the one inserted first stays.
void sortKeepingFirst(std::vector<KeyEntry>& table) {
    std::stable_sort(table.begin(), table.end(), keyLess);
    table.erase(std::unique(table.begin(), table.end(),
                            [](const KeyEntry& a, const KeyEntry& b) { return std::strcmp(a.key, b.key) == 0; }),
                table.end());
}

uint16_t findKey(const std::vector<KeyEntry>& table, const char* key, uint16_t absent) {
    auto it = std::lower_bound(table.begin(), table.end(), KeyEntry{key, 0}, keyLess);
    return it != table.end() && std::strcmp(it->key, key) == 0 ? it->code : absent;
}

constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Names for further types beyond their own lower-cased names.
constexpr KeyEntry kFurtherKeys[] = {
    // Texture
    {"sampler", 2},
    // Texture Matrix
    {"mattexcoord", 3}, {"texture_matrix", 3}, {"texturematrix", 3},
    // Texture Env Color
    {"textureenvcolor", 4},
    // Ambient Color
    {"ambientcolormaterial", 5}, {"ambientcolor", 5},
    // Diffuse Color
    {"diffusecolormaterial", 6}, {"diffusecolor", 6},
    // Specular Color
    {"specularcolormaterial", 7}, {"specularcolor", 7},
    // Second Specular Color
    {"secondspecularcolor", 8},
    // Emsission Color
    {"emissioncolormaterial", 9}, {"emissioncolor", 9},
    // Shininess
    {"shininesscolormaterial", 10}, {"specularpower", 10},
    // Alpha Ref
    {"alpharef", 12}, {"alpha_ref", 12},
    // Bone Matrices
    {"bone_matrices", 13}, {"bonematrices", 13},
    // Bone Texture
    {"bone_texture", 14}, {"bonetexture", 14},
    // Bone Texture Params
    {"bone_texture_params", 15}, {"bonetextureparams", 15},
    // Bone Quaternions
    {"bone_quat", 16}, {"bonequat", 16},
    // Weight Mask
    {"weightmask", 17}, {"weight_mask", 17},
    // ColorGen Constant Color
    {"colorgencolor", 18},
    // Light Position
    {"lightpos", 27}, {"light.position", 27}, {"light_position", 27}, {"lightposition", 27},
    // Light Position in Object Space
    {"lightposos", 28}, {"light.positionos", 28}, {"light_positionos", 28}, {"lightpositionos", 28},
    // Light Direction
    {"lightdir", 29}, {"light.direction", 29}, {"light_direction", 29}, {"lightdirection", 29},
    // Light Direction in Object Space
    {"lightdiros", 30}, {"light.directionos", 30}, {"light_directionos", 30}, {"lightdirectionos", 30},
    // Light Attenuation
    {"light.attenuation", 31}, {"lightattenuation", 31}, {"light_attenuation", 31},
    // Light Intensity
    {"light.intensity", 32}, {"lightintensity", 32}, {"light_intensity", 32},
    // Light Ambient Color
    {"light.ambientcolor", 33}, {"light.ambient_color", 33}, {"lightambientcolor", 33},
    {"light_ambient_color", 33},
    // Light Diffuse Color
    {"lightcolor", 34}, {"light.diffusecolor", 34}, {"light.diffuse_color", 34}, {"lightdiffusecolor", 34},
    {"light_diffuse_color", 34},
    // Light Specular Color
    {"light.specularcolor", 35}, {"light.specular_color", 35}, {"lightspecularcolor", 35},
    {"light_specular_color", 35},
    // Light Second Specular Color
    {"light.secondspecularcolor", 36}, {"light.second_specular_color", 36}, {"lightsecondspecularcolor", 36},
    {"light_second_specular_color", 36},
    // Premultiplied Light Ambient Color
    {"light.ambientcolormultiplied", 37}, {"light.ambient_color_multiplied", 37},
    {"lightambientcolormultiplied", 37}, {"light_ambient_color_multiplied", 37},
    // Premultiplied Light Diffuse Color
    {"lightcolormultiplied", 38}, {"light.diffusecolormultiplied", 38}, {"light.diffuse_color_multiplied", 38},
    {"lightdiffusecolormultiplied", 38}, {"light_diffuse_color_multiplied", 38},
    // Premultiplied Light Specular Color
    {"light.specularcolormultiplied", 39}, {"light.specular_color_multiplied", 39},
    {"lightspecularcolormultiplied", 39}, {"light_specular_color_multiplied", 39},
    // Premultiplied Light Second Specular Color
    {"light.secondspecularcolormultiplied", 40}, {"light.second_specular_color_multiplied", 40},
    {"lightsecondspecularcolormultiplied", 40}, {"light_second_specular_color_multiplied", 40},
    // Use Light For Shadow
    {"light.shadowed", 41}, {"light.castshadow", 41}, {"lightshadowed", 41}, {"light_shadowed", 41},
    {"light_cast_shadow", 41},
    // Light Spot Exponent
    {"light.spotexponent", 42}, {"light.spot_exponent", 42}, {"lightspotexponent", 42},
    {"light_spot_exponent", 42},
    // Light Spot Cutoff
    {"light.spotcutoff", 43}, {"light.spot_cutoff", 43}, {"lightspotcutoff", 43}, {"light_spot_cutoff", 43},
    // Scene Ambient Light
    {"sceneambientlight", 47}, {"scene_ambient_light", 47}, {"sceneambient", 47}, {"scene_ambient", 47},
    {"ambientlightmodel", 47}, {"ambient_light_model", 47}, {"ambientlight", 47}, {"ambient_light", 47},
    // Fog Color
    {"fogcolor", 48}, {"fog_color", 48}, {"fog.color", 48},
    // Fog Density
    {"fogdensity", 49}, {"fog_density", 49}, {"fog.density", 49},
    // Fog Start End
    {"fogstartend", 50}, {"fog_startend", 50}, {"fog_start_end", 50}, {"fog.startend", 50},
    {"fog.start_end", 50},
    // Framebuffer Color
    {"framebuffercolor", 51}, {"framebuffer_color", 51}, {"framebuffer.color", 51},
    // Framebuffer Depth
    {"framebufferdepth", 52}, {"framebuffer_depth", 52}, {"framebuffer.depth", 52},
    // Clip Plane
    {"clipplane", 53}, {"clip_plane", 53},
    // Point Size
    {"pointsize", 67},
    // Model Matrix
    {"matmodel", 68}, {"matworld", 68}, {"worldmatrix", 68}, {"world", 68},
    // View Matrix
    {"viewmatrix", 69}, {"matview", 69}, {"view", 69},
    // Projection Matrix
    {"matprojection", 70}, {"projectionmatrix", 70}, {"projection", 70},
    // Model View Matrix
    {"matmodelview", 71}, {"matworldview", 71}, {"worldviewmatrix", 71}, {"worldview", 71},
    {"modelviewmatrix", 71}, {"modelview", 71},
    // Model View Projection Matrix
    {"wvp", 72}, {"matwvp", 72}, {"matmodelviewprojection", 72}, {"matworldviewprojection", 72},
    {"worldviewprojectionmatrix", 72}, {"modelviewprojection", 72}, {"worldviewprojection", 72},
    // View Projection Matrix
    {"matviewprojection", 73}, {"viewprojection", 73},
    // Model Matrix Inverse
    {"matworldi", 74}, {"matworldinv", 74}, {"matmodeli", 74}, {"matmodelinv", 74}, {"worldi", 74},
    {"worldinv", 74}, {"worldinverse", 74}, {"modeli", 74}, {"modelinv", 74}, {"modelinverse", 74},
    // View Matrix Inverse
    {"matviewi", 75}, {"matviewinv", 75}, {"viewi", 75}, {"viewinv", 75}, {"viewinverse", 75},
    // View Projection Matrix Inverse
    {"matviewprojectioni", 76}, {"matviewprojectioninv", 76}, {"viewprojectioni", 76},
    {"viewprojectioninv", 76}, {"viewprojectioninverse", 76},
    // Model View Inverse
    {"matmodelviewi", 77}, {"matmodelviewinv", 77}, {"matworldviewi", 77}, {"matworldviewinv", 77},
    {"modelviewi", 77}, {"modelviewinv", 77}, {"modelviewinverse", 77}, {"worldviewi", 77},
    {"worldviewinv", 77}, {"worldviewinverse", 77},
    // Model View Projection Inverse
    {"matmodelviewprojectioni", 78}, {"matmodelviewprojectioninv", 78}, {"matworldviewprojectioni", 78},
    {"matworldviewprojectioninv", 78}, {"modelviewprojectioni", 78}, {"modelviewprojectioninv", 78},
    {"modelviewprojectioninverse", 78}, {"worldviewprojectioni", 78}, {"worldviewprojectioninv", 78},
    {"worldviewprojectioninverse", 78},
    // Model Matrix Inverse Transpose
    {"matmodelit", 79}, {"matworldit", 79}, {"worldit", 79}, {"modelinversetransposed", 79},
    {"worldinversetransposed", 79},
    // View Matrix Inverse Transpose
    {"matviewit", 80}, {"viewit", 80}, {"viewinversetransposed", 80},
    // View Projection Matrix Inverse Transpose
    {"matviewprojectionit", 81}, {"viewprojectionit", 81}, {"viewprojectioninversetransposed", 81},
    // View Projection Matrix Transpose
    {"matviewprojectiont", 82}, {"viewprojectiont", 82}, {"viewprojectiontransposed", 82},
    // Model View Matrix Inverse Transpose
    {"matmodelviewit", 83}, {"matworldviewit", 83}, {"modelviewit", 83}, {"modelviewinversetransposed", 83},
    {"worldviewit", 83}, {"worldviewinversetransposed", 83},
    // Model View Projection Inverse Transpose
    {"matmodelviewprojectionit", 84}, {"matworldviewprojectionit", 84}, {"modelviewprojectionit", 84},
    {"modelviewprojectioninversetransposed", 84}, {"worldviewprojectionit", 84},
    {"worldviewprojectioninversetransposed", 84},
    // Model Matrix Transpose
    {"matmodelt", 85}, {"matmodeltrans", 85}, {"matworldt", 85}, {"matworldtrans", 85}, {"modelt", 85},
    {"modeltrans", 85}, {"modeltransposed", 85}, {"worldt", 85}, {"worldtrans", 85}, {"worldtransposed", 85},
    // View Matrix Transpose
    {"matviewt", 86}, {"matviewtrans", 86}, {"viewt", 86}, {"viewtrans", 86},
    // Model View Matrix Transpose
    {"matmodelviewt", 87}, {"matmodelviewtrans", 87}, {"matworldviewt", 87}, {"matworldviewtrans", 87},
    {"modelviewt", 87}, {"modelviewtrans", 87}, {"modelviewtransposed", 87}, {"worldviewt", 87},
    {"worldviewtrans", 87}, {"worldviewtransposed", 87},
    // Model View Projection Matrix Transpose
    {"wvpt", 88}, {"matmodelviewprojectiont", 88}, {"matmodelviewprojectiontrans", 88},
    {"matworldviewprojectiont", 88}, {"matworldviewprojectiontrans", 88}, {"modelviewprojectiont", 88},
    {"modelviewprojectiontrans", 88}, {"modelviewprojectiontransposed", 88}, {"worldviewprojectiont", 88},
    {"worldviewprojectiontrans", 88}, {"worldviewprojectiontransposed", 88},
    // Projection Matrix Inverse
    {"matprojectioni", 89}, {"matprojectioninv", 89}, {"projectioni", 89}, {"projectioninv", 89},
    {"projectioninverse", 89},
    // Projection Matrix Transpose
    {"matprojectiont", 90}, {"matprojectiontrans", 90}, {"projectiont", 90}, {"projectiontrans", 90},
    {"projectiontransposed", 90},
    // Projection Matrix Inverse Transpose
    {"matprojectionit", 91}, {"projectionit", 91}, {"projectioninversetransposed", 91},
    // Camera Near and Far
    {"camnearandfar", 92},
    // Eye Position
    {"eyepos", 93}, {"eye_pos", 93}, {"eyeposition", 93}, {"eye_position", 93}, {"cameraposition", 93},
    {"camerapos", 93}, {"camera_position", 93}, {"camera_pos", 93},
    // Eye Position in Object Space
    {"eyeposos", 94}, {"eye_posos", 94}, {"eyepositionos", 94}, {"eye_positionos", 94},
    {"camerapositionos", 94}, {"cameraposos", 94}, {"camera_positionos", 94}, {"camera_posos", 94},
    // Viewport Dimensions
    {"viewportdimension", 96}, {"viewportsize", 96},
    // Viewport Dimensions Inverse
    {"viewportdimensioni", 97}, {"viewportdimensioninv", 97},
    // Time
    {"systemtime", 98},
    // Position Vertex Attribute Normalizer
    {"vertexnormalize", 102}, {"posnormalize", 102}, {"positionnormalize", 102}, {"verticesnormalize", 102},
    // Normal Vertex Attribute Normalizer
    {"normalnormalize", 103}, {"normalsnormalize", 103},
    // Tangent 0 Vertex Attribute Normalizer
    {"tangentnormalize", 104}, {"tangentsnormalize", 104},
    // Binormal 0 Vertex Attribute Normalizer
    {"binormalnormalize", 108}, {"binormalsnormalize", 108},
    // Color 0 Vertex Attribute Normalizer
    {"diffusenormalize", 112}, {"colornormalize", 112},
    // Color 1 Vertex Attribute Normalizer
    {"secondarycolornormalize", 113}, {"alternatecolornormalize", 113},
    // TexCoord 0 Vertex Attribute Normalizer
    {"coordnormalize", 114}, {"texcoordnormalize", 114},
    // Skin Weights Vertex Attribute Normalizer
    {"skinweightsnormalize", 122}, {"skinweightnormalize", 122},
    // Skin Indices Vertex Attribute Normalizer
    {"skinindicesnormalize", 123}, {"skinindexnormalize", 123},
    // Irradiance cAr
    {"ird_car", 124}, {"irdcar", 124}, {"irradiance_car", 124},
    // Irradiance cAg
    {"ird_cag", 125}, {"irdcag", 125}, {"irradiance_cag", 125},
    // Irradiance cAb
    {"ird_cab", 126}, {"irdcab", 126}, {"irradiance_cab", 126},
    // Irradiance cBr
    {"ird_cbr", 127}, {"irdcbr", 127}, {"irradiance_cbr", 127},
    // Irradiance cBg
    {"ird_cbg", 128}, {"irdcbg", 128}, {"irradiance_cbg", 128},
    // Irradiance cBb
    {"ird_cbb", 129}, {"irdcbb", 129}, {"irradiance_cbb", 129},
    // Irradiance cC
    {"ird_cc", 130}, {"irdcc", 130}, {"irradiance_cc", 130},
    // Irradiance Specular Direction
    {"ird_specdir", 131}, {"irdspecdir", 131}, {"irradiance_specdir", 131},
    // Irradiance Specular Intensity
    {"ird_specintensity", 132}, {"irdspecintensity", 132}, {"irradiance_specintensity", 132},
};

// The words after a parameter name's last underscore that name a value of its texture (or of
// its texture coordinates).
constexpr KeyEntry kSuffixes[] = {
    {"bias", ESPT_TEXTURE_BIAS},
    {"size", ESPT_TEXTURE_SIZE},
    {"sizeinv", ESPT_TEXTURE_SIZE_INV},
    {"sizeplusinv", ESPT_TEXTURE_SIZE_PLUS_INV},
    {"width", ESPT_TEXTURE_WIDTH},
    {"widthinv", ESPT_TEXTURE_WIDTH_INV},
    {"height", ESPT_TEXTURE_HEIGHT},
    {"heightinv", ESPT_TEXTURE_HEIGHT_INV},
    {"depth", ESPT_TEXTURE_DEPTH},
    {"depthinv", ESPT_TEXTURE_DEPTH_INV},
    {"alpha", ESPT_TEXTURE_ALPHA},
    {"alphachannel", ESPT_TEXTURE_ALPHA_CHANNEL},
    {"alphachannelmask", ESPT_TEXTURE_ALPHA_CHANNEL_MASK},
    {"partner", ESPT_TEXTURE_BLEND_PARTNER},
    {"transform", ESPT_TEXTURE_MATRIX},
    {"scaleoffset", ESPT_TEXCOORD_SCALE_OFFSET},
    {"scale", ESPT_TEXCOORD_SCALE},
    {"offset", ESPT_TEXCOORD_OFFSET},
};

// The suffix word of a type, or null.
const char* suffixOfType(uint32_t type) {
    for (const KeyEntry& e : kSuffixes)
        if (e.code == type) return e.key;
    return nullptr;
}

// Filled at the first engine start, emptied at the last stop; read without a lock in between.
struct TypeTables {
    SSharedString names[ESPT_COUNT];
    std::vector<KeyEntry> aliases;
    std::vector<KeyEntry> suffixes;
};

TypeTables& Tables() {
    // Never destroyed before the handles it holds: it is a function static of this file, and
    // destroying it at exit releases the names still held.
    static TypeTables tables;
    return tables;
}

// The calling thread's scratch heap with fall-back on for as long as the buffer is held.
class ScratchBuffer {
public:
    explicit ScratchBuffer(size_t size) : fallback_(getProcessBufferHeapFallback()) {
        setProcessBufferHeapFallback(true);
        data_ = static_cast<char*>(allocProcessBuffer(size));
    }
    ~ScratchBuffer() {
        freeProcessBuffer(data_);
        setProcessBufferHeapFallback(fallback_);
    }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    char* get() const { return data_; }

private:
    char* data_;
    bool fallback_;
};

// The first occurrence of a lower-case ASCII pattern in the name, the name's letters compared
// lower-cased; null when absent.
const char* findIgnoringCase(const char* name, const char* pattern) {
    const size_t n = std::strlen(pattern);
    for (const char* p = name; *p; ++p) {
        size_t k = 0;
        while (k < n && p[k] && asciiLower(p[k]) == pattern[k]) ++k;
        if (k == n) return p;
    }
    return nullptr;
}

// The run of digits after the first occurrence of the pattern, read modulo 256; -1 when the
// pattern is absent or no digit follows it.
int numberAfter(const char* name, const char* pattern) {
    const char* p = findIgnoringCase(name, pattern);
    if (!p) return -1;
    p += std::strlen(pattern);
    while (*p && !isDigit(*p)) ++p;
    if (!*p) return -1;
    uint8_t value = 0;
    for (; isDigit(*p); ++p) value = uint8_t(value * 10 + (*p - '0'));
    return value;
}

uint8_t numberOrZero(int number) {
    return number < 0 ? 0 : uint8_t(number);
}

// The vertex attribute keys.
constexpr KeyEntry kAttributeKeys[] = {
    {"vertex", EVA_POSITION}, {"pos", EVA_POSITION}, {"position", EVA_POSITION}, {"vertices", EVA_POSITION},
    {"coord", EVA_TEXCOORD0}, {"coord0", EVA_TEXCOORD0}, {"texcoord", EVA_TEXCOORD0}, {"texcoord0", EVA_TEXCOORD0},
    {"coord1", EVA_TEXCOORD1}, {"texcoord1", EVA_TEXCOORD1}, {"coord2", EVA_TEXCOORD2}, {"texcoord2", EVA_TEXCOORD2},
    {"coord3", EVA_TEXCOORD3}, {"texcoord3", EVA_TEXCOORD3}, {"coord4", EVA_TEXCOORD4}, {"texcoord4", EVA_TEXCOORD4},
    {"coord5", EVA_TEXCOORD5}, {"texcoord5", EVA_TEXCOORD5}, {"coord6", EVA_TEXCOORD6}, {"texcoord6", EVA_TEXCOORD6},
    {"coord7", EVA_TEXCOORD7}, {"texcoord7", EVA_TEXCOORD7},
    {"normal", EVA_NORMAL}, {"normals", EVA_NORMAL},
    {"diffuse", EVA_COLOR0}, {"color", EVA_COLOR0}, {"color0", EVA_COLOR0},
    {"color1", EVA_COLOR1}, {"secondarycolor", EVA_COLOR1}, {"alternatecolor", EVA_COLOR1},
    {"tangent", EVA_TANGENT0}, {"tangents", EVA_TANGENT0}, {"tangent0", EVA_TANGENT0},
    {"tangent1", EVA_TANGENT1}, {"tangent2", EVA_TANGENT2}, {"tangent3", EVA_TANGENT3},
    {"binormal", EVA_BINORMAL0}, {"binormals", EVA_BINORMAL0}, {"binormal0", EVA_BINORMAL0},
    {"binormal1", EVA_BINORMAL1}, {"binormal2", EVA_BINORMAL2}, {"binormal3", EVA_BINORMAL3},
    {"skinweights", EVA_SKIN_WEIGHTS}, {"skinweight", EVA_SKIN_WEIGHTS},
    {"skinindices", EVA_SKIN_INDICES}, {"skinindex", EVA_SKIN_INDICES},
};

constexpr size_t longestAttributeKey() {
    size_t longest = 0;
    for (const KeyEntry& e : kAttributeKeys) {
        size_t n = 0;
        while (e.key[n]) ++n;
        longest = std::max(longest, n);
    }
    return longest;
}

std::once_flag g_attributeTableOnce;
std::vector<KeyEntry>* g_attributeTable = nullptr;
std::atomic<uint32_t> g_attributeTableBuilds{0};

const std::vector<KeyEntry>& attributeTable() {
    std::call_once(g_attributeTableOnce, [] {
        // Lives for the process: lookups may come from threads that outlive any engine.
        static std::vector<KeyEntry> table(std::begin(kAttributeKeys), std::end(kAttributeKeys));
        sortKeepingFirst(table);
        g_attributeTable = &table;
        g_attributeTableBuilds.fetch_add(1, std::memory_order_relaxed);
    });
    return *g_attributeTable;
}

// The shared-string table's hook goes first, so the names can be interned at start and released
// at stop.
[[maybe_unused]] const int g_registered =
    (registerSharedStringHeap(), registerEngineInitCallback(&buildShaderParameterTypeTables));

} // namespace

uint16_t getShaderParameterTypeFromName(const char* name, bool noSuffix) {
    if (!name) return ESPT_UNKNOWN;
    const TypeTables& tables = Tables();
    const size_t length = std::strlen(name);
    ScratchBuffer buffer(length + 1);
    char* out = buffer.get();
    if (!out) {
        printLogWithHint("shader parameter name: out of memory", name, ELL_ERROR);
        return ESPT_UNKNOWN;
    }
    // Brackets and what they enclose go, and so do digits: Light[0].Position and Light0Position
    // name the same thing.
    size_t n = 0;
    ptrdiff_t depth = 0;
    for (const char* p = name; *p; ++p) {
        if (*p == '[') {
            ++depth;
        } else if (*p == ']') {
            --depth;
        } else if (depth == 0 && !isDigit(*p)) {
            out[n++] = asciiLower(*p);
        }
    }
    out[n] = 0;
    if (!noSuffix) {
        const char* underscore = std::strrchr(out, '_');
        if (underscore && underscore != out) {
            const uint16_t type = findKey(tables.suffixes, underscore + 1, ESPT_UNKNOWN);
            if (type != ESPT_UNKNOWN) return type;
        }
    }
    return findKey(tables.aliases, out, ESPT_UNKNOWN);
}

uint8_t getShaderParameterSubID(const char* name, uint16_t type) {
    if (!name) return 255;
    if (isLightBoundShaderParameterType(type)) return numberOrZero(numberAfter(name, "light"));
    if (type == ESPT_BONE_QUATERNIONS) {
        int n = numberAfter(name, "bonequat");
        if (n < 0) n = numberAfter(name, "bone_quat");
        return n < 0 ? 255 : uint8_t(n);
    }
    if (type == ESPT_CLIP_PLANE) {
        int n = numberAfter(name, "clipplane");
        if (n < 0) n = numberAfter(name, "clip_plane");
        return numberOrZero(n);
    }
    if (isFogShaderParameterType(type)) return numberOrZero(numberAfter(name, "fog"));
    if (type == ESPT_FRAMEBUFFER_COLOR || type == ESPT_FRAMEBUFFER_DEPTH)
        return numberOrZero(numberAfter(name, "framebuffer"));
    return 255;
}

SSharedString getLightGroupName(const char* name) {
    if (!name) return SSharedString();
    const char* light = findIgnoringCase(name, "light");
    if (!light) return SSharedString();
    const char* digits = light + 5;
    while (*digits && !isDigit(*digits)) ++digits;
    size_t run = 0;
    while (isDigit(digits[run])) ++run;
    ScratchBuffer buffer(5 + run + 1);
    char* out = buffer.get();
    if (!out) {
        printLogWithHint("light group name: out of memory", name, ELL_ERROR);
        return SSharedString();
    }
    std::memcpy(out, "light", 5);
    std::memcpy(out + 5, digits, run);
    out[5 + run] = 0;
    return SSharedString(out);
}

uint8_t getVertexAttributeFromName(const char* name) {
    if (!name) return EVA_UNKNOWN;
    const std::vector<KeyEntry>& table = attributeTable();
    if (const char* dot = std::strchr(name, '.')) name = dot + 1;
    // No key is longer than this, so longer names need no copy to be refused.
    char lower[longestAttributeKey() + 1];
    size_t n = 0;
    for (; name[n]; ++n) {
        if (n == sizeof lower - 1) return EVA_UNKNOWN;
        lower[n] = asciiLower(name[n]);
    }
    lower[n] = 0;
    return uint8_t(findKey(table, lower, EVA_UNKNOWN));
}

void assignTextureUnits(SShaderParameterDef* parameters, uint16_t count) {
    if (!parameters || count == 0) return;
    std::vector<uint8_t> used;
    std::vector<uint16_t> queuedTextures;
    std::vector<uint16_t> queuedBound;
    for (uint16_t i = 0; i < count; ++i) {
        const SShaderParameterDef& p = parameters[i];
        if (isTextureLikeShaderParameterType(p.Type)) {
            if (p.SubID != 255)
                used.push_back(p.SubID);
            else
                queuedTextures.push_back(i);
        } else if (isTextureBoundShaderParameterType(p.Type)) {
            queuedBound.push_back(i);
        }
    }
    // Without repeats: two parameters on one unit must not let the counter stop on a taken unit.
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());

    uint32_t unit = 0;
    size_t nextUsed = 0;
    auto takeUnit = [&]() {
        while (nextUsed < used.size() && unit == used[nextUsed]) {
            ++unit;
            ++nextUsed;
        }
        return uint8_t(unit++);
    };
    for (uint16_t i : queuedTextures) parameters[i].SubID = takeUnit();

    for (uint16_t i : queuedBound) {
        SShaderParameterDef& p = parameters[i];
        const char* name = p.Name.c_str();
        const char* suffix = suffixOfType(p.Type);
        const size_t length = name ? std::strlen(name) : 0;
        const size_t cut = suffix ? std::strlen(suffix) + 1 : 0;
        bool bound = false;
        if (name && suffix && length >= cut) {
            const size_t textureLength = length - cut;
            for (uint16_t k = 0; k < count; ++k) {
                const SShaderParameterDef& t = parameters[k];
                if (!isTextureLikeShaderParameterType(t.Type) || !t.Name) continue;
                const char* textureName = t.Name.c_str();
                if (std::strlen(textureName) == textureLength && std::memcmp(textureName, name, textureLength) == 0) {
                    p.SubID = t.SubID;
                    bound = true;
                    break;
                }
            }
        }
        if (bound) continue;
        const uint16_t type = getShaderParameterTypeFromName(name, true);
        if (type != ESPT_UNKNOWN) {
            p.Type = type;
        } else if (isSamplerValueType(p.ValueType)) {
            p.Type = ESPT_TEXTURE;
            p.SubID = takeUnit();
        } else {
            p.Type = ESPT_CONSTANT;
        }
    }
}

uint16_t moveAutomaticParametersFirst(SShaderParameterDef* parameters, uint16_t count) {
    if (!parameters || count == 0) return 0;
    SShaderParameterDef* end =
        std::stable_partition(parameters, parameters + count,
                              [](const SShaderParameterDef& p) { return isAutomaticShaderParameterType(p.Type); });
    return uint16_t(end - parameters);
}

void linkTexCoordParameters(SShaderParameterDef* parameters, uint16_t count, SShaderVertexAttributeDef* attributes,
                            uint16_t attributeCount) {
    if (!parameters) return;
    for (uint16_t i = 0; i < count; ++i) {
        SShaderParameterDef& p = parameters[i];
        if (p.Type != ESPT_TEXTURE_MATRIX && p.Type != ESPT_TEXCOORD_SCALE_OFFSET && p.Type != ESPT_TEXCOORD_SCALE &&
            p.Type != ESPT_TEXCOORD_OFFSET)
            continue;
        const char* name = p.Name.c_str();
        const size_t length = name ? std::strlen(name) : 0;
        const size_t cut = std::strlen(suffixOfType(p.Type)) + 1;
        // n = length - suffix - 1, which may be negative for short names.
        const bool hasPrefix = length >= cut;
        const size_t n = hasPrefix ? length - cut : 0;
        if (p.Type == ESPT_TEXTURE_MATRIX && !(hasPrefix && n > 0 && name[n] == '_')) continue;
        SShaderVertexAttributeDef* link = nullptr;
        if (hasPrefix && attributes) {
            for (uint16_t k = 0; k < attributeCount; ++k) {
                SShaderVertexAttributeDef& a = attributes[k];
                if (a.Type < EVA_TEXCOORD0 || a.Type > EVA_TEXCOORD15 || !a.Name) continue;
                const char* attributeName = a.Name.c_str();
                if (std::strlen(attributeName) == n && std::memcmp(attributeName, name, n) == 0) {
                    link = &a;
                    break;
                }
            }
        }
        if (link) {
            p.SubID = link->Type;
            if (p.Type == ESPT_TEXTURE_MATRIX) link->ParameterLink = i;
            continue;
        }
        const uint16_t type = getShaderParameterTypeFromName(name, true);
        p.Type = type == ESPT_UNKNOWN ? uint16_t(ESPT_CONSTANT) : type;
    }
}

void buildShaderParameterTypeTables(int start) {
    TypeTables& tables = Tables();
    tables.aliases.clear();
    tables.suffixes.clear();
    for (SSharedString& name : tables.names) name = SSharedString();
    if (!start) return;

    tables.aliases.reserve(ESPT_COUNT + std::size(kFurtherKeys));
    const char* const* names = getShaderParameterTypeNames();
    for (uint16_t type = 0; type < ESPT_COUNT; ++type) {
        // The type names are short; the longest has 41 characters.
        char lower[64];
        size_t n = 0;
        for (const char* p = names[type]; *p && n < sizeof lower - 1; ++p) lower[n++] = asciiLower(*p);
        lower[n] = 0;
        tables.names[type] = SSharedString(lower);
        if (tables.names[type]) tables.aliases.push_back({tables.names[type].c_str(), type});
    }
    for (const KeyEntry& e : kFurtherKeys) tables.aliases.push_back(e);
    sortKeepingFirst(tables.aliases);
    tables.suffixes.assign(std::begin(kSuffixes), std::end(kSuffixes));
    sortKeepingFirst(tables.suffixes);
}

namespace detail {
uint32_t getVertexAttributeTableBuildCount() {
    return g_attributeTableBuilds.load(std::memory_order_relaxed);
}
} // namespace detail

} // namespace quarra
