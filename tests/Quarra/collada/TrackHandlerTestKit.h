#pragma once
// Keyed animations for the track handler tests: built in memory (samplers, channels, default
// value and key data tables as the loader and the streaming manager hand them over), or written
// into a scene file with its key data in an on-demand record.
#include "quarra/collada/IAnimationTrackHandler.h"

#include "ColladaFileBuilder.h"
#include "SceneFileWriter.h"

#include <array>
#include <cstring>
#include <deque>
#include <vector>

namespace tracktest {

using namespace quarra;

template <class T>
std::vector<uint8_t> bytesOf(const std::vector<T>& v) {
    std::vector<uint8_t> out(v.size() * sizeof(T));
    if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
    return out;
}

// The 32 stored bytes of a sampler.
inline std::array<uint8_t, 32> samplerBytes(uint32_t interpolation, uint32_t format, uint32_t timeArray,
                                            uint32_t valueArray, uint32_t valueKind = 6, uint32_t components = 1,
                                            uint16_t offset = 0, uint16_t stride = 4) {
    std::array<uint8_t, 32> s{};
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(s.data() + at, &v, 4); };
    put(0, interpolation);
    put(4, format);
    put(12, timeArray);
    put(16, valueKind);
    put(20, components);
    put(24, valueArray);
    std::memcpy(s.data() + 28, &offset, 2);
    std::memcpy(s.data() + 30, &stride, 2);
    return s;
}

// One keyed animation in memory with its own key data table.
class Track {
public:
    // A key array; answers its index in the table.
    uint32_t addArray(std::vector<uint8_t> bytes) {
        arrays_.push_back(std::move(bytes));
        return uint32_t(arrays_.size() - 1);
    }
    // A channel of `type` whose sampler has its own key times (in `format`) and float values.
    template <class T>
    void addChannel(int32_t type, uint32_t format, const std::vector<T>& times, const std::vector<float>& values,
                    uint32_t interpolation = 1) {
        const uint32_t t = addArray(bytesOf(times));
        const uint32_t v = addArray(bytesOf(values));
        addChannel(type, samplerBytes(interpolation, format, t, v));
    }
    void addChannel(int32_t type, const std::array<uint8_t, 32>& sampler) {
        samplers_.insert(samplers_.end(), sampler.begin(), sampler.end());
        SColladaAnimationChannel c;
        c.Type = type;
        channels_.push_back(c);
    }
    void setDefault(std::vector<float> value) { default_ = std::move(value); }
    void setDefaultBytes(const std::vector<uint8_t>& bytes) {
        default_.assign((bytes.size() + 3) / 4, 0.0f);
        std::memcpy(default_.data(), bytes.data(), bytes.size());
    }
    // The target info's component mask and count.
    void setTargetInfo(uint32_t mask, uint32_t count) {
        std::memcpy(targetInfo_.data(), &mask, 4);
        std::memcpy(targetInfo_.data() + 4, &count, 4);
        hasTargetInfo_ = true;
    }
    // A quantization record of `format` with per-component scales and offsets.
    void setQuantization(uint32_t format, std::vector<float> scales, std::vector<float> offsets) {
        std::memcpy(quantization_.data(), &format, 4);
        scales_ = std::move(scales);
        offsets_ = std::move(offsets);
        hasQuantization_ = true;
    }

    // The table and the record, once every array and channel is in.
    const SColladaAnimation& animation() {
        table_.clear();
        for (const auto& a : arrays_) table_.push_back(SAnimationKeyArray{uint32_t(a.size()), a.data()});
        keyData_.Count = uint32_t(table_.size());
        keyData_.Arrays = table_.data();
        animation_.Name = "track";
        animation_.Samplers = SResView{samplers_.data(), uint32_t(samplers_.size())};
        animation_.ChannelCount = int32_t(channels_.size());
        animation_.Channels.Items = channels_.data();
        animation_.Channels.Count = uint32_t(channels_.size());
        animation_.TargetInfo = hasTargetInfo_ ? SResView{targetInfo_.data(), 12} : SResView{};
        animation_.Quantization = hasQuantization_ ? SResView{quantization_.data(), 12} : SResView{};
        animation_.QuantizationScale = SResView{reinterpret_cast<const uint8_t*>(scales_.data()), uint32_t(4 * scales_.size())};
        animation_.QuantizationOffset = SResView{reinterpret_cast<const uint8_t*>(offsets_.data()), uint32_t(4 * offsets_.size())};
        animation_.DefaultValue = default_.empty()
                                      ? SResView{}
                                      : SResView{reinterpret_cast<const uint8_t*>(default_.data()),
                                                 uint32_t(4 * default_.size())};
        return animation_;
    }
    const SAnimationKeyData& keyData() {
        animation();
        return keyData_;
    }
    SAnimationTrackAccessor accessor(SAnimationTrackCache* cache) {
        animation();
        return SAnimationTrackAccessor{&animation_, &keyData_, cache};
    }
    std::vector<uint8_t>& array(uint32_t i) { return arrays_[i]; }

private:
    std::deque<std::vector<uint8_t>> arrays_;
    std::vector<SAnimationKeyArray> table_;
    SAnimationKeyData keyData_;
    std::vector<uint8_t> samplers_;
    std::vector<SColladaAnimationChannel> channels_;
    std::vector<float> default_;
    std::array<uint8_t, 12> targetInfo_{};
    std::array<uint8_t, 12> quantization_{};
    bool hasTargetInfo_ = false, hasQuantization_ = false;
    std::vector<float> scales_, offsets_;
    SColladaAnimation animation_;
};

inline SAnimationTrackCache enabledCache() {
    SAnimationTrackCache c;
    c.Enabled = 1;
    return c;
}

// Writes a key data table into a new on-demand record's data: the kind word, then a size and a
// slot per array, then the arrays. Answers the stream.
// Array `empty` (none by default) is stored with a size of 0, its bytes where they were.
inline scenefile::RegionId writeKeyData(scenefile::CSceneFileWriter& w, uint32_t kind,
                                        const std::vector<std::vector<uint8_t>>& arrays, uint32_t empty = UINT32_MAX) {
    const scenefile::RegionId stream = w.addStream();
    const scenefile::SPlace table = w.addRecord(stream, 4 + 8 * uint32_t(arrays.size()));
    w.setU32(table, kind);
    for (size_t j = 0; j < arrays.size(); ++j) {
        const scenefile::SPlace a = w.addBytes(stream, arrays[j].data(), uint32_t(arrays[j].size()));
        w.setU32(table + 4 + 8 * uint32_t(j), j == empty ? 0u : uint32_t(arrays[j].size()));
        w.setPointer(table + 8 + 8 * uint32_t(j), a);
    }
    return stream;
}

} // namespace tracktest
