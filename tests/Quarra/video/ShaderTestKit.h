#pragma once
// Helpers of the shader tests: a shader whose lists the test gives, a null driver that records
// destroyed shaders and lets the test set its cached binding, and an attribute container that
// logs what a dump writes.
#include "quarra/io/CAttributes.h"
#include "quarra/video/CGenericBaker.h"
#include "quarra/video/CNullShader.h"
#include "quarra/video/IShader.h"

#include "DriverTestKit.h"

#include <string>
#include <vector>

namespace shadertest {

using namespace quarra;

// A shader over lists the test owns. releaseDeviceObjects appends the name to `log`.
class ListShader : public IShader {
public:
    ListShader(uint16_t id, const char* name, IVideoDriver* driver, std::vector<SShaderVertexAttributeDef> attributes,
               std::vector<SShaderParameterDef> stage0, std::vector<SShaderParameterDef> stage1 = {},
               std::vector<std::string>* log = nullptr)
        : IShader(id, name, driver), attributes_(std::move(attributes)), log_(log) {
        lists_[0] = std::move(stage0);
        lists_[1] = std::move(stage1);
        VertexAttributes = attributes_.empty() ? nullptr : attributes_.data();
        VertexAttributeCount = uint8_t(attributes_.size());
        for (const SShaderVertexAttributeDef& a : attributes_) VertexAttributeMask |= 1u << a.Type;
        for (int s = 0; s < 2; ++s) {
            Stages[s].Parameters = lists_[s].empty() ? nullptr : lists_[s].data();
            Stages[s].ParameterCount = uint16_t(lists_[s].size());
        }
        updateLowestLightNumber();
    }

    void releaseDeviceObjects() override {
        if (log_) log_->push_back(Name.c_str());
    }
    void setUsesDiscard(bool on) { UsesDiscard = on ? 1 : 0; }
    void setMask(uint32_t mask) { VertexAttributeMask = mask; }
    std::vector<SShaderVertexAttributeDef>& attributes() { return attributes_; }
    std::vector<SShaderParameterDef>& parameters(int stage) { return lists_[stage]; }

private:
    std::vector<SShaderVertexAttributeDef> attributes_;
    std::vector<SShaderParameterDef> lists_[2];
    std::vector<std::string>* log_;
};

// A null shader whose id the test can change, as the manager's registration does.
class NullShaderWithID : public CNullShader {
public:
    using CNullShader::CNullShader;
    void setID(uint16_t id) { ID = id; }
};

// A recording null driver that also records the shaders it is told are going.
class ShaderDriver : public drivertest::RecordingDriver {
public:
    using RecordingDriver::RecordingDriver;

    void onShaderDestroyed(IShader* shader) override {
        destroyedShaders.push_back(shader);
        RecordingDriver::onShaderDestroyed(shader);
    }
    void setBaker(CGenericBaker* baker) { Baker = baker; }

    std::vector<IShader*> destroyedShaders;
};

// An attribute container that logs every group and value a writer adds: "+Group", "-" at the
// group's end, and "Key" (with " ro" when added read-only).
class LoggingAttributes : public CAttributes {
public:
    void beginGroup(const char* name) override {
        log.push_back(std::string("+") + name);
        CAttributes::beginGroup(name);
    }
    void endGroup() override {
        log.push_back("-");
        CAttributes::endGroup();
    }
    void addString(const char* name, const char* text, bool readOnly) override {
        note(name, readOnly);
        CAttributes::addString(name, text, readOnly);
    }
    void addInt(const char* name, int32_t value, bool readOnly) override {
        note(name, readOnly);
        CAttributes::addInt(name, value, readOnly);
    }
    void addBool(const char* name, bool value, bool readOnly) override {
        note(name, readOnly);
        CAttributes::addBool(name, value, readOnly);
    }
    void addEnum(const char* name, int32_t index, const char* const* literals, bool readOnly) override {
        note(name, readOnly);
        CAttributes::addEnum(name, index, literals, readOnly);
    }
    using CAttributes::addBool;
    using CAttributes::addEnum;
    using CAttributes::addInt;
    using CAttributes::addString;
    using CAttributes::beginGroup;

    std::vector<std::string> log;

private:
    void note(const char* name, bool readOnly) { log.push_back(std::string(name) + (readOnly ? " ro" : "")); }
};

// The names of the current group's sub-groups, in order.
inline std::vector<std::string> subGroupNames(CAttributes& attributes) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < attributes.getGroupCount(); ++i) {
        attributes.enterGroup(i);
        names.push_back(attributes.getGroupName());
        attributes.endGroup();
    }
    return names;
}

} // namespace shadertest
