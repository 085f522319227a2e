// STAND-IN for the debugger's tweak pages: see the header.
#include "quarra/debugger/Tweakable.h"

#include "quarra/io/IWriteFile.h"

#include "kzf/thread/SpinLock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarra {

namespace {

kzf::SpinLock& pagesLock() {
    static kzf::SpinLock lock;
    return lock;
}

// Never destroyed: pages owned by other process-wide objects (the day cycle's) leave the list
// from their destructors at exit, which may run after this list's would have.
std::vector<Tweakable*>& pages() {
    static auto* list = new std::vector<Tweakable*>();
    return *list;
}

} // namespace

Tweakable::Tweakable(const char* name) : Name(name ? name : "") {
    kzf::LockGuard<kzf::SpinLock> guard(pagesLock());
    pages().push_back(this);
}

Tweakable::~Tweakable() {
    kzf::LockGuard<kzf::SpinLock> guard(pagesLock());
    auto& list = pages();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

Tweakable* Tweakable::find(const char* name) {
    if (!name) return nullptr;
    kzf::LockGuard<kzf::SpinLock> guard(pagesLock());
    for (Tweakable* page : pages())
        if (page->Name == name) return page;
    return nullptr;
}

void Tweakable::BeginGroup(const char* name) {
    TweakGroup group;
    group.name = name ? name : "";
    group.parent = Current;
    Current->children.push_back(std::move(group));
    Current = &Current->children.back();
}

void Tweakable::EndGroup() {
    if (Current->parent) Current = Current->parent;
}

void Tweakable::AddVariableName(const char* name) {
    if (!name || findVariable(name)) return;
    Current->variableNames.emplace_back(name);
    Order.emplace_back(name);
}

EngineString Tweakable::AddColumn() {
    char name[kColumnNameSize];
    std::snprintf(name, sizeof name, "column_%d", int(Current->variableNames.size()));
    AddInt(name, &ColumnValue);
    return EngineString(name);
}

void Tweakable::bind(const char* name, EKind kind, void* value) {
    if (!name || !value) return;
    AddVariableName(name);
    // A rebinding starts afresh: SetRangeAndDesc follows every binding that wants them.
    Variables[EngineString(name)] = TweakVariable{kind, value, EngineString(), EngineString()};
}

void Tweakable::AddInt(const char* name, int32_t* value) {
    bind(name, EK_INT, value);
}

void Tweakable::AddFloat(const char* name, float* value) {
    bind(name, EK_FLOAT, value);
}

void Tweakable::AddBool(const char* name, bool* value) {
    bind(name, EK_BOOL, value);
}

void Tweakable::AddString(const char* name, EngineString* value) {
    bind(name, EK_STRING, value);
}

void Tweakable::AddButton(const char* name, EngineString* holder) {
    if (!holder) return;
    *holder = kButtonText;
    bind(name, EK_STRING, holder);
}

const Tweakable::Variable* Tweakable::findVariable(const char* name) const {
    if (!name) return nullptr;
    const auto it = Variables.find(EngineString(name));
    return it == Variables.end() ? nullptr : &*it;
}

const Tweakable::Variable* Tweakable::findVariable(const char* name, EKind kind) const {
    const Variable* v = findVariable(name);
    return v && v->second.kind == kind ? v : nullptr;
}

bool Tweakable::SetRangeAndDesc(const char* name, const char* range, const char* description) {
    auto* v = const_cast<Variable*>(findVariable(name));
    if (!v) return false;
    v->second.range = range ? range : "";
    v->second.description = description ? description : "";
    return true;
}

void Tweakable::NotifyChanged() {
    ++NotifyCount;
    // No debugger connection exists to carry the values; the page still refreshes them.
    sendValues(nullptr);
}

bool Tweakable::setBool(const char* name, bool value) {
    const Variable* v = findVariable(name, EK_BOOL);
    if (!v) return false;
    *static_cast<bool*>(v->second.value) = value;
    onValueChanged(v->first.c_str());
    return true;
}

bool Tweakable::setInt(const char* name, int32_t value) {
    const Variable* v = findVariable(name, EK_INT);
    if (!v) return false;
    *static_cast<int32_t*>(v->second.value) = value;
    onValueChanged(v->first.c_str());
    return true;
}

bool Tweakable::setFloat(const char* name, float value) {
    const Variable* v = findVariable(name, EK_FLOAT);
    if (!v) return false;
    *static_cast<float*>(v->second.value) = value;
    onValueChanged(v->first.c_str());
    return true;
}

bool Tweakable::setString(const char* name, const char* value) {
    const Variable* v = findVariable(name, EK_STRING);
    if (!v) return false;
    // A button's holder keeps its text: the client reports the press with whatever it sends.
    EngineString& text = *static_cast<EngineString*>(v->second.value);
    if (text != kButtonText) text = value ? value : "";
    onValueChanged(v->first.c_str());
    return true;
}

bool Tweakable::press(const char* name) {
    if (!isButton(name)) return false;
    onValueChanged(findVariable(name)->first.c_str());
    return true;
}

bool Tweakable::isButton(const char* name) const {
    const Variable* v = findVariable(name, EK_STRING);
    return v && *static_cast<const EngineString*>(v->second.value) == kButtonText;
}

bool Tweakable::setValue(const char* name, const char* text) {
    const Variable* v = findVariable(name);
    if (!v) return false;
    if (!text) text = "";
    switch (v->second.kind) {
    case EK_INT: return setInt(name, int32_t(std::strtol(text, nullptr, 10)));
    case EK_FLOAT: return setFloat(name, float(std::strtod(text, nullptr)));
    case EK_BOOL: return setBool(name, std::strcmp(text, "true") == 0);
    case EK_STRING: return setString(name, text);
    default: return false;
    }
}

bool Tweakable::getBool(const char* name) const {
    const Variable* v = findVariable(name, EK_BOOL);
    return v && *static_cast<const bool*>(v->second.value);
}

int32_t Tweakable::getInt(const char* name) const {
    const Variable* v = findVariable(name, EK_INT);
    return v ? *static_cast<const int32_t*>(v->second.value) : 0;
}

float Tweakable::getFloat(const char* name) const {
    const Variable* v = findVariable(name, EK_FLOAT);
    return v ? *static_cast<const float*>(v->second.value) : 0.0f;
}

const char* Tweakable::getString(const char* name) const {
    const Variable* v = findVariable(name, EK_STRING);
    return v ? static_cast<const EngineString*>(v->second.value)->c_str() : nullptr;
}

Tweakable::EKind Tweakable::getKind(const char* name) const {
    const Variable* v = findVariable(name);
    return v ? v->second.kind : EK_NONE;
}

const void* Tweakable::getBinding(const char* name) const {
    const Variable* v = findVariable(name);
    return v ? v->second.value : nullptr;
}

const char* Tweakable::getDescription(const char* name) const {
    const Variable* v = findVariable(name);
    return v ? v->second.description.c_str() : nullptr;
}

const char* Tweakable::getRange(const char* name) const {
    const Variable* v = findVariable(name);
    return v ? v->second.range.c_str() : nullptr;
}

std::vector<EngineString> Tweakable::getVariableNames() const {
    return Order;
}

void Tweakable::sendValues(IWriteFile* stream) {
    if (!stream) return;
    for (const EngineString& name : Order) {
        const TweakVariable& v = Variables.find(name)->second;
        char value[64] = "";
        switch (v.kind) {
        case EK_INT: std::snprintf(value, sizeof value, "%d", *static_cast<const int32_t*>(v.value)); break;
        case EK_FLOAT: std::snprintf(value, sizeof value, "%f", double(*static_cast<const float*>(v.value))); break;
        case EK_BOOL: std::snprintf(value, sizeof value, "%d", *static_cast<const bool*>(v.value) ? 1 : 0); break;
        default: break;
        }
        EngineString line = name;
        line += "=";
        if (v.kind == EK_STRING) {
            const EngineString& text = *static_cast<const EngineString*>(v.value);
            line.append(text, 0, text.find('\n'));
        } else {
            line += value;
        }
        line += "\n";
        stream->write(line.data(), uint32_t(line.size()));
    }
}

} // namespace quarra
