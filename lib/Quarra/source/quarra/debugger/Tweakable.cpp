// STAND-IN for the debugger's tweak pages: see the header.
#include "quarra/debugger/Tweakable.h"

#include "quarra/io/IWriteFile.h"

#include "kzf/thread/SpinLock.h"

#include <algorithm>
#include <cstring>

namespace quarra {

namespace {

kzf::SpinLock& pagesLock() {
    static kzf::SpinLock lock;
    return lock;
}

std::vector<Tweakable*>& pages() {
    static std::vector<Tweakable*> list;
    return list;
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

void Tweakable::AddBool(const char* name, bool* value) {
    if (!name || !value || findVariable(name)) return;
    Variables.push_back(Variable{EngineString(name), value, EngineString(), EngineString()});
}

const Tweakable::Variable* Tweakable::findVariable(const char* name) const {
    if (!name) return nullptr;
    for (const Variable& v : Variables)
        if (v.name == name) return &v;
    return nullptr;
}

bool Tweakable::SetRangeAndDesc(const char* name, const char* range, const char* description) {
    auto* v = const_cast<Variable*>(findVariable(name));
    if (!v) return false;
    v->range = range ? range : "";
    v->description = description ? description : "";
    return true;
}

bool Tweakable::setBool(const char* name, bool value) {
    const Variable* v = findVariable(name);
    if (!v) return false;
    *v->value = value;
    onValueChanged(name);
    return true;
}

bool Tweakable::getBool(const char* name) const {
    const Variable* v = findVariable(name);
    return v && *v->value;
}

const char* Tweakable::getDescription(const char* name) const {
    const Variable* v = findVariable(name);
    return v ? v->description.c_str() : nullptr;
}

const char* Tweakable::getRange(const char* name) const {
    const Variable* v = findVariable(name);
    return v ? v->range.c_str() : nullptr;
}

void Tweakable::sendValues(IWriteFile* stream) {
    if (!stream) return;
    for (const Variable& v : Variables) {
        EngineString line = v.name;
        line += *v.value ? "=1\n" : "=0\n";
        stream->write(line.data(), uint32_t(line.size()));
    }
}

} // namespace quarra
