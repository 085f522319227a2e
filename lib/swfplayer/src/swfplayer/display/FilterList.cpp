#include "swfplayer/display/FilterList.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/movie/SwfStream.h"

#include <cmath>
#include <cstring>

namespace swfplayer {

namespace {

// Filter kinds of the file; only BLUR, DROP_SHADOW, GLOW and COLOR_MATRIX are kept.
enum : int32_t { BEVEL = 3, GRADIENT_GLOW = 4, CONVOLUTION = 5, GRADIENT_BEVEL = 7 };

const CharacterEffect kDefaultEffect;

// An RGBA record kept in the order blue, green, red, alpha.
void readColor(SwfStream* in, uint8_t out[4]) {
    const uint8_t r = in->readU8(), g = in->readU8(), b = in->readU8(), a = in->readU8();
    out[0] = b;
    out[1] = g;
    out[2] = r;
    out[3] = a;
}

float readFixed8(SwfStream* in) {
    return float(int16_t(in->readU16())) / 256.0f;
}

// Moves past n bytes; false (at the tag's end) when the tag holds fewer.
bool skip(SwfStream* in, int64_t n) {
    const int32_t left = in->bytesLeftInTag();
    if (n > left) {
        in->setPosition(in->getPosition() + left);
        return false;
    }
    in->setPosition(in->getPosition() + int32_t(n));
    return true;
}

// The bytes a filter's fixed part takes after its type byte, or -1 for the kinds whose size
// depends on counts read first.
int32_t fixedSize(int32_t type) {
    switch (type) {
    case FilterRecord::DROP_SHADOW: return 23;
    case FilterRecord::BLUR: return 9;
    case FilterRecord::GLOW: return 15;
    case BEVEL: return 27;
    case FilterRecord::COLOR_MATRIX: return 80;
    default: return -1;
    }
}

// The normalised kernel of radius r (2r + 1 weights from -r).
void gaussianWeights(int32_t r, float* weights) {
    const float sigma = float(r) / 2.0f;
    float sum = 0;
    for (int32_t k = -r; k <= r; ++k) {
        const float w = std::exp(-float(k * k) / (2.0f * sigma * sigma)) / (sigma * 2.5066283f);
        weights[k + r] = w;
        sum += w;
    }
    for (int32_t i = 0; i <= 2 * r; ++i) weights[i] /= sum;
}

uint8_t toByte(float v) {
    // Truncated; the weights sum to 1, so only rounding can pass 255.
    return v >= 255.0f ? 255 : v <= 0.0f ? 0 : uint8_t(v);
}

// The radius a blur value gives: truncated, at most kMaxBlurRadius; 0 for none (also for a
// value that is not a number).
int32_t radiusOf(float blur) {
    if (!(blur >= 1.0f)) return 0;
    if (blur >= float(kMaxBlurRadius)) return kMaxBlurRadius;
    return int32_t(blur);
}

bool usableViews(const FilterContext& c) {
    const ImageView& s = c.source;
    const ImageView& d = c.destination;
    if (!s.data || !d.data || s.width <= 0 || s.height <= 0) return false;
    if ((s.bytesPerPixel != 1 && s.bytesPerPixel != 4) || d.bytesPerPixel != s.bytesPerPixel ||
        d.width < s.width || d.height < s.height) {
        swf_log("blur: views of %dx%d (%d bytes a pixel) and %dx%d (%d) do not match\n", int(s.width), int(s.height),
                int(s.bytesPerPixel), int(d.width), int(d.height), int(d.bytesPerPixel));
        return false;
    }
    return true;
}

// Source row y as premultiplied floats: colour × alpha / 255 and alpha for four-byte pixels,
// the byte itself for one-byte pixels.
template <int kBytes>
void premultiplyRow(const ImageView& s, int32_t y, float* q) {
    const uint8_t* in = s.row(y);
    if constexpr (kBytes == 4) {
        for (int32_t x = 0; x < s.width; ++x, in += 4, q += 4) {
            const float a = float(in[3]);
            const float f = a * (1.0f / 255.0f);
            q[0] = f * float(in[0]);
            q[1] = f * float(in[1]);
            q[2] = f * float(in[2]);
            q[3] = a;
        }
    } else {
        for (int32_t x = 0; x < s.width; ++x) q[x] = float(in[x]);
    }
}

// One pass along rows: out(x) = sum of w(k) in(x + k) over the taps inside the row.
template <int kBytes>
void blurRows(const FilterContext& c, const float* w, int32_t r) {
    const ImageView& s = c.source;
    const ImageView& d = c.destination;
    const int32_t width = s.width;
    float* pre = static_cast<float*>(swf_malloc(sizeof(float) * size_t(width) * kBytes));
    if (!pre) return;
    for (int32_t y = 0; y < s.height; ++y) {
        premultiplyRow<kBytes>(s, y, pre);
        uint8_t* out = d.row(y);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t from = x < r ? -x : -r;
            const int32_t to = width - 1 - x < r ? width - 1 - x : r;
            float acc[kBytes] = {};
            const float* q = pre + (x + from) * kBytes;
            for (int32_t k = from; k <= to; ++k, q += kBytes) {
                const float wk = w[k + r];
                for (int i = 0; i < kBytes; ++i) acc[i] += wk * q[i];
            }
            for (int i = 0; i < kBytes; ++i) out[x * kBytes + i] = toByte(acc[i]);
        }
    }
    swf_free(pre);
}

// The same along columns. The whole source is premultiplied first and summed a row of
// accumulators at a time, so that the pass walks memory row by row.
template <int kBytes>
void blurColumns(const FilterContext& c, const float* w, int32_t r) {
    const ImageView& s = c.source;
    const ImageView& d = c.destination;
    const int32_t height = s.height;
    const size_t lineFloats = size_t(s.width) * kBytes;
    float* pre = static_cast<float*>(swf_malloc(sizeof(float) * (lineFloats * size_t(height) + lineFloats)));
    if (!pre) return;
    float* acc = pre + lineFloats * size_t(height);
    for (int32_t y = 0; y < height; ++y) premultiplyRow<kBytes>(s, y, pre + lineFloats * size_t(y));
    for (int32_t y = 0; y < height; ++y) {
        const int32_t from = y < r ? -y : -r;
        const int32_t to = height - 1 - y < r ? height - 1 - y : r;
        std::memset(acc, 0, sizeof(float) * lineFloats);
        for (int32_t k = from; k <= to; ++k) {
            const float wk = w[k + r];
            const float* q = pre + lineFloats * size_t(y + k);
            for (size_t i = 0; i < lineFloats; ++i) acc[i] += wk * q[i];
        }
        uint8_t* out = d.row(y);
        for (size_t i = 0; i < lineFloats; ++i) out[i] = toByte(acc[i]);
    }
    swf_free(pre);
}

// One Gaussian pass of the given blur value, along rows or along columns.
void blurPass(const FilterContext& c, float blur, bool alongRows) {
    if (!usableViews(c)) return;
    const int32_t r = radiusOf(blur);
    if (r == 0) {
        copyImageView(c.source, c.destination);
        return;
    }
    float weights[2 * kMaxBlurRadius + 1];
    gaussianWeights(r, weights);
    const bool wide = c.source.bytesPerPixel == 4;
    if (alongRows)
        wide ? blurRows<4>(c, weights, r) : blurRows<1>(c, weights, r);
    else
        wide ? blurColumns<4>(c, weights, r) : blurColumns<1>(c, weights, r);
}

void swapViews(FilterContext* c) {
    const ImageView t = c->source;
    c->source = c->destination;
    c->destination = t;
}

} // namespace

const CharacterEffect& sharedDefaultEffect() {
    return kDefaultEffect;
}

void readFilterList(SwfStream* in, CharacterEffect* effect) {
    if (!in || !effect) return;
    const int32_t count = in->readU8();
    SwfArray<FilterRecord>& filters = effect->filters;
    if (count == 0) {
        if (filters.empty()) filters.clear();
        return;
    }
    filters.reserve(filters.size() + count);
    for (int32_t i = 0; i < count; ++i) {
        if (in->bytesLeftInTag() < 1) {
            swf_log("error: filter list ends after %d of its %d filters\n", int(i), int(count));
            return;
        }
        FilterRecord f;
        f.type = in->readU8();
        const int32_t size = fixedSize(f.type);
        if (size > in->bytesLeftInTag()) {
            swf_log("error: filter %d of type %d runs past its tag\n", int(i), int(f.type));
            skip(in, size);
            return;
        }
        switch (f.type) {
        case FilterRecord::DROP_SHADOW: {
            readColor(in, f.color);
            f.blurX = in->readFixed();
            f.blurY = in->readFixed();
            f.angle = in->readFixed();
            f.distance = in->readFixed();
            f.strength = readFixed8(in);
            const uint8_t flags = in->readU8();
            f.inner = (flags >> 7) & 1;
            f.knockout = (flags >> 6) & 1;
            f.compositeSource = (flags >> 5) & 1;
            f.passes = flags & 31;
            filters.pushBack(f);
            break;
        }
        case FilterRecord::BLUR:
            f.blurX = in->readFixed();
            f.blurY = in->readFixed();
            f.blurPasses = in->readU8() >> 3;
            filters.pushBack(f);
            break;
        case FilterRecord::GLOW: {
            readColor(in, f.color);
            f.blurX = in->readFixed();
            f.blurY = in->readFixed();
            f.strength = readFixed8(in);
            const uint8_t flags = in->readU8();
            f.inner = (flags >> 7) & 1;
            f.knockout = (flags >> 6) & 1;
            f.compositeSource = (flags >> 5) & 1;
            f.passes = flags & 31;
            f.blurPasses = 1;
            filters.pushBack(f);
            break;
        }
        case BEVEL:
            skip(in, size);
            break;
        case GRADIENT_GLOW:
        case GRADIENT_BEVEL: {
            if (in->bytesLeftInTag() < 1) {
                swf_log("error: gradient filter %d runs past its tag\n", int(i));
                return;
            }
            const int32_t colors = in->readU8();
            // Colours, ratios, then blur x and y, angle, distance, strength and the flags.
            if (!skip(in, int64_t(colors) * 5 + 19)) {
                swf_log("error: gradient filter %d runs past its tag\n", int(i));
                return;
            }
            break;
        }
        case CONVOLUTION: {
            if (in->bytesLeftInTag() < 2) {
                skip(in, 2);
                swf_log("error: convolution filter %d runs past its tag\n", int(i));
                return;
            }
            const int32_t columns = in->readU8();
            const int32_t rows = in->readU8();
            // Divisor, bias, the matrix, the default colour and the flag byte.
            if (!skip(in, 8 + int64_t(columns) * rows * 4 + 4 + 1)) {
                swf_log("error: convolution filter %d runs past its tag\n", int(i));
                return;
            }
            break;
        }
        case FilterRecord::COLOR_MATRIX:
            // Rows of the file (red, green, blue, alpha: four multipliers and an adder each)
            // go into columns, so that element (row r, column c) is at r + 4c.
            for (int32_t row = 0; row < 4; ++row) {
                for (int32_t column = 0; column < 4; ++column) f.matrix[row + 4 * column] = in->readFloat();
                f.adders[row] = in->readFloat() / 256.0f;
            }
            filters.pushBack(f);
            break;
        default:
            // Nothing says how long an unknown filter is, so the bytes after its type cannot be
            // told from the next filter's: the list stops there rather than read its values as
            // filters.
            swf_log("error: unknown filter type %d in a filter list\n", int(f.type));
            return;
        }
    }
}

void copyFilterList(SwfArray<FilterRecord>& destination, const SwfArray<FilterRecord>& source) {
    if (&destination == &source) return;
    if (!destination.resize(source.size())) return;
    for (int32_t i = 0; i < source.size(); ++i) destination[i] = source[i];
}

void copyImageView(const ImageView& source, const ImageView& destination) {
    if (!source.data || !destination.data || source.width <= 0 || source.height <= 0) return;
    const size_t bytes = size_t(source.width) * size_t(source.bytesPerPixel);
    for (int32_t y = 0; y < source.height; ++y) std::memmove(destination.row(y), source.row(y), bytes);
}

void blurHorizontal(const FilterContext& c) {
    if (c.filter) blurPass(c, c.filter->blurX, true);
}

void blurVertical(const FilterContext& c) {
    if (c.filter) blurPass(c, c.filter->blurY, false);
}

void applyFilterToImage(FilterContext* c) {
    if (!c || !c->filter) return;
    switch (c->filter->type) {
    case FilterRecord::BLUR:
        if (c->filter->blurX > 0) {
            blurHorizontal(*c);
            swapViews(c);
        }
        if (c->filter->blurY > 0) {
            blurVertical(*c);
            swapViews(c);
        }
        swapViews(c);
        break;
    case FilterRecord::GLOW: {
        swapViews(c);
        const ImageView& d = c->destination;
        if (d.data && d.height > 0 && d.stride > 0) std::memset(d.row(0), 0, size_t(d.height) * size_t(d.stride));
        break;
    }
    case FilterRecord::DROP_SHADOW:
        copyImageView(c->source, c->destination);
        break;
    default:
        break;
    }
}

} // namespace swfplayer
