// The checks that make a keyed animation safe to evaluate: handlers read keys through indexes,
// offsets, strides and counts from the file and check none of them themselves.
#include "quarra/collada/CTextureTransformTrackHandler.h"
#include "quarra/collada/CTrackHandlerFamilies.h"
#include "quarra/collada/IAnimationTrackHandler.h"
#include "quarra/core/Log.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace quarra {

// Reads a 4-byte kind followed by 8-byte entries, each a size and a reference to that array's
// bytes. On success out.Arrays points into the caller's vector, which must therefore stay alive
// and unchanged for as long as out is used.
bool readAnimationKeyData(const SResOnDemand& record, std::vector<SAnimationKeyArray>& arrays, SAnimationKeyData& out,
                          const char* fileName) {
    out = SAnimationKeyData{};
    arrays.clear();
    const SResView data = record.getDataView();
    if (!data || data.Size < 4) {
        printLogf(ELL_ERROR, "Scene file %s: animation key data of %" PRIu32 " bytes is not loaded or holds no table",
                  fileName ? fileName : "?", data.Size);
        return false;
    }
    out.Kind = data.u32(0);
    // The table stores no entry count: it ends at the first reference that resolves to nothing, or
    // when fewer than 8 bytes remain. With 20 bytes of data, entries at 4 and 12 are read. The
    // 64-bit sum keeps the test from wrapping for sizes near the 32-bit limit.
    for (uint32_t at = 4; uint64_t(at) + 8 <= data.Size; at += 8) {
        const SResView array = record.target(data.at(at + 4));
        if (!array) break;
        const uint32_t size = data.u32(at);
        // One oversized array rejects the whole table. Samplers name arrays by position, so
        // skipping an entry would shift every later index.
        if (size > array.Size) {
            printLogf(ELL_ERROR, "Scene file %s: key array %zu: %" PRIu32 " bytes do not fit the %" PRIu32
                      " bytes left in the key data", fileName ? fileName : "?", arrays.size(), size, array.Size);
            arrays.clear();
            return false;
        }
        arrays.push_back(SAnimationKeyArray{size, array.Data});
    }
    // Taken after the loop because push_back can move the vector's storage.
    out.Count = uint32_t(arrays.size());
    out.Arrays = arrays.data();
    return true;
}

namespace {

// Ties the checks of one animation to its name and file, so that a failed check can log its reason
// and return false in one statement. It keeps a reference, so the animation must outlive it.
class CChecker {
public:
    CChecker(const SColladaAnimation& animation, const char* fileName) : Animation(animation), File(fileName) {}

    // The format string counts as argument 2 because the implicit this is argument 1. Text beyond
    // 255 characters is cut off.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        printLogf(ELL_ERROR, "Scene file %s: keyed animation %s is not animated: %s", File ? File : "?",
                  Animation.Name ? Animation.Name : "(unnamed)", text);
        return false;
    }

private:
    const SColladaAnimation& Animation;
    const char* File;
};

// Bytes taken by one key time, or 0 for a format without stored times, which callers must test
// before dividing by it.
uint32_t keyTimeWidth(uint32_t format) { return format == 1 ? 1 : format == 3 ? 2 : format == 4 ? 4 : 0; }

} // namespace

// Puts in out the highest key count that a shared time search could produce, or 0 when no times
// are found. It fails only over the first animation's first sampler; broken samplers elsewhere are
// passed over here and left for checkKeyedAnimation to reject.
bool sharedKeyTimeCount(const SResArray<SColladaAnimation>& animations, const SAnimationKeyData& keyData,
                        const char* fileName, uint32_t& out) {
    out = 0;
    if (animations.Count == 0) return true;
    // The one search over shared key times goes through the first animation's first sampler,
    // whether it is animated itself or not.
    const SColladaAnimation& first = animations[0];
    CChecker check(first, fileName);
    // A sampler record takes 32 bytes, so anything smaller has no first sampler to read.
    if (first.Samplers.Size >= 32) {
        const SAnimationSampler s = getSampler(first, 0);
        const uint32_t width = keyTimeWidth(s.keyTimeFormat());
        if (width) {
            if (s.keyTimeArray() >= keyData.Count)
                return check.fail("its shared key times name key array %" PRIu32 " of %" PRIu32, s.keyTimeArray(),
                                  keyData.Count);
            const SAnimationKeyArray& times = keyData.Arrays[s.keyTimeArray()];
            const uint32_t count = times.Data ? times.Size / width : 0;
            if (count < 1) return check.fail("its shared key times hold no keys");
            out = count;
        }
    }
    // A search cached for one track serves the others too: any animated track's times may be
    // the ones searched.
    for (const SColladaAnimation& animation : animations) {
        // The product is 64-bit so that a huge channel count cannot wrap round and pass the size
        // test.
        if (!animation.Handler || animation.ChannelCount < 1 ||
            animation.Samplers.Size < 32 * uint64_t(animation.ChannelCount))
            continue;
        for (int32_t i = 0; i < animation.ChannelCount; ++i) {
            const SAnimationSampler s = getSampler(animation, uint32_t(i));
            const uint32_t width = keyTimeWidth(s.keyTimeFormat());
            if (!width || s.keyTimeArray() >= keyData.Count) continue;
            const SAnimationKeyArray& times = keyData.Arrays[s.keyTimeArray()];
            if (times.Data) out = std::max(out, times.Size / width);
        }
    }
    return true;
}

// Proves that every key a search can return lies inside the value array of each channel, then that
// the quantization arrays and the stored value are large enough. The first check to fail is logged
// and ends the work, and later steps rely on earlier ones: array indexes are verified before the
// value arrays are opened.
bool checkKeyedAnimation(const SColladaAnimation& animation, const SAnimationKeyData& keyData, const char* fileName,
                         uint32_t sharedKeys) {
    CChecker check(animation, fileName);
    const int32_t channels = animation.ChannelCount;
    // Either the handler or a first channel type from 115 to 119 marks a texture transform. Such
    // an animation may have five channels, any other just one.
    const bool textureTransform =
        animation.Handler == &CTextureTransformTrackHandler::instance() ||
        (channels > 0 && animation.Channels.Count > 0 && animation.Channels.Items[0].Type >= 115 &&
         animation.Channels.Items[0].Type <= 119);
    const int32_t most = textureTransform ? 5 : 1;
    if (channels < 1 || channels > most) return check.fail("%" PRId32 " channels (1 to %" PRId32 ")", channels, most);
    // The channel count is between 1 and 5 by now, so the 32-bit product cannot overflow.
    if (!animation.Samplers || animation.Samplers.Size < 32 * uint32_t(channels) ||
        animation.Channels.Count < uint32_t(channels))
        return check.fail("%" PRId32 " channels without their samplers", channels);

    // Key counts first: keys found through one sampler's times can be read from every channel's
    // values (channels share the first channel's search), and with shared key times keys found
    // through another animation's times.
    uint64_t keys = std::max<uint64_t>(1, sharedKeys);
    for (int32_t i = 0; i < channels; ++i) {
        const SAnimationSampler s = getSampler(animation, uint32_t(i));
        if (s.keyTimeArray() >= keyData.Count || s.valueArray() >= keyData.Count)
            return check.fail("sampler %" PRId32 " names key arrays %" PRIu32 " and %" PRIu32 " of %" PRIu32, i,
                              s.keyTimeArray(), s.valueArray(), keyData.Count);
        const uint32_t width = keyTimeWidth(s.keyTimeFormat());
        // A sampler without stored times adds no count, but keys stays at least 1, so its values
        // must still hold one key.
        if (!width) continue;
        const SAnimationKeyArray& times = keyData.Arrays[s.keyTimeArray()];
        const uint32_t count = times.Data ? times.Size / width : 0;
        if (count < 1) return check.fail("sampler %" PRId32 " has no keys", i);
        keys = std::max<uint64_t>(keys, count);
    }

    uint32_t elementSize = 0;
    if (animation.Quantization) {
        // Formats 0, 1 and 2 store each number in 1, 2 and 4 bytes. An unknown format is refused
        // because no key size could be worked out for it.
        const uint32_t format = animation.Quantization.u32(0);
        elementSize = format == 0 ? 1 : format == 1 ? 2 : format == 2 ? 4 : 0;
        if (!elementSize) return check.fail("quantization format %" PRIu32, format);
    }
    // What the handler reads of a key; without one, what the sampler declares.
    STrackKeyLayout layout;
    const bool known = getTrackKeyLayout(animation.Handler, layout);
    // The widest key of all channels decides how long the quantization arrays must be.
    uint32_t mostNumbers = 1;
    for (int32_t i = 0; i < channels; ++i) {
        const SAnimationSampler s = getSampler(animation, uint32_t(i));
        uint64_t bytes;
        // A known layout overrides the sampler's own component count, since the handler reads by
        // its layout whatever the file declares.
        if (known) {
            bytes = uint64_t(layout.NumbersPerKey) * layout.NumberBytes;
            mostNumbers = std::max(mostNumbers, layout.NumbersPerKey);
        } else {
            const uint32_t components = std::max<uint32_t>(1, s.components());
            if (components > 16) return check.fail("sampler %" PRId32 " has %" PRIu32 " components", i, components);
            mostNumbers = std::max(mostNumbers, components);
            // A quantized element size takes precedence; otherwise value kind 1 takes one byte per
            // component and other kinds four.
            bytes = uint64_t(components) * (elementSize ? elementSize : s.valueKind() == 1 ? 1 : 4);
        }
        const SAnimationKeyArray& values = keyData.Arrays[s.valueArray()];
        // The last key needs only its own bytes, not a full stride. With offset 8, stride 16 and
        // 10 keys of 12 bytes, the end is 8 + 144 + 12 = 164, where whole strides would demand
        // 168.
        const uint64_t end = uint64_t(s.valueOffset()) + (keys - 1) * s.valueStride() + bytes;
        if (!values.Data || end > values.Size)
            return check.fail("sampler %" PRId32 ": %" PRIu64 " keys of %" PRIu64 " bytes need %" PRIu64
                              " bytes of a value array of %" PRIu32,
                              i, keys, bytes, end, values.Size);
    }
    if (animation.Quantization) {
        // Scale and offset each hold 4 bytes per number, so keys of three numbers need 12 bytes in
        // both.
        const uint32_t need = 4 * mostNumbers;
        if (animation.QuantizationScale.Size < need || animation.QuantizationOffset.Size < need)
            return check.fail("quantization arrays of %" PRIu32 " and %" PRIu32 " bytes for %" PRIu32 " components",
                              animation.QuantizationScale.Size, animation.QuantizationOffset.Size, mostNumbers);
    }
    // Without a known layout nothing is required of the stored value, except for texture
    // transforms, which need 20 bytes whichever handler they have.
    const uint32_t stored = textureTransform ? 20 : known ? layout.DefaultValueBytes : 0;
    if (animation.DefaultValue.Size < stored)
        return check.fail("a stored value of %" PRIu32 " bytes where %" PRIu32 " are read", animation.DefaultValue.Size,
                          stored);
    return true;
}

} // namespace quarra
