#include "Core/tweak/TweakRegistry.h"

#include "kzf/console/Console.h"
#include "quarra/debugger/Tweakable.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Filled by static initialisers before main: constant-initialised storage, so that no
// registration depends on the order in which the files' initialisers run.
constinit TweakTable g_table;

struct StartValue {
    std::string page, name, value;
    // A page of that name was made and given the value (taken or refused, either logged), so
    // it waits for no owner.
    bool offered = false;
};
std::vector<StartValue>& StartValues() {
    static std::vector<StartValue> values;
    return values;
}

bool IsRegistered(const TweakTable& table, const std::string& name) {
    for (int32_t i = 0; i < table.GetCount(); ++i)
        if (table.GetName(i) && name == table.GetName(i)) return true;
    return false;
}

void Apply(quarra::Tweakable* page, StartValue& v) {
    if (page) v.offered = true;
    if (page && page->setValue(v.name.c_str(), v.value.c_str()))
        kzf::Println("TweakRegistry: %s: %s = %s", v.page.c_str(), v.name.c_str(), v.value.c_str());
    else
        kzf::Println("TweakRegistry: %s: no variable %s that takes %s", v.page.c_str(), v.name.c_str(), v.value.c_str());
}

} // namespace

bool TweakTable::Register(const char* name, Creator make) {
    if (count_ >= kMaxEntries) {
        kzf::Println("TweakRegistry: no room for the page %s", name ? name : "");
        return false;
    }
    entries_[count_++] = Entry{name, make, nullptr};
    return true;
}

void TweakTable::CreateAll(void* context) {
    for (int32_t i = 0; i < count_; ++i) {
        Entry& e = entries_[i];
        if (!e.page && e.make) e.page = e.make(context);
    }
    for (StartValue& v : StartValues()) {
        if (!IsRegistered(*this, v.page)) {
            // A page its owner makes outside the table (the zones', the sound manager's) may
            // have taken the value already.
            if (v.offered) continue;
            kzf::Println("TweakRegistry: %s is not a registered page: %s = %s waits for its owner to make it", v.page.c_str(),
                         v.name.c_str(), v.value.c_str());
            continue;
        }
        Apply(GetPage(v.page.c_str()), v);
    }
}

void TweakRegistry::ApplyOnCreation(quarra::Tweakable& page) {
    for (StartValue& v : StartValues())
        if (v.page == page.getName().c_str()) Apply(&page, v);
}

void TweakRegistry::SetOnCreation(const std::string& page, const std::string& name, const std::string& value) {
    StartValues().push_back(StartValue{page, name, value});
}

void TweakRegistry::ClearOnCreation() {
    StartValues().clear();
}

void TweakTable::DestroyAll() {
    for (int32_t i = 0; i < count_; ++i) {
        delete entries_[i].page;
        entries_[i].page = nullptr;
    }
}

quarra::Tweakable* TweakTable::GetPage(const char* name) const {
    if (!name) return nullptr;
    for (int32_t i = 0; i < count_; ++i)
        if (entries_[i].name && std::strcmp(entries_[i].name, name) == 0) return entries_[i].page;
    return nullptr;
}

bool TweakRegistry::Register(const char* name, Creator make) {
    return g_table.Register(name, make);
}

void TweakRegistry::CreateAll(void* context) {
    g_table.CreateAll(context);
}

void TweakRegistry::DestroyAll() {
    g_table.DestroyAll();
}

int32_t TweakRegistry::GetCount() {
    return g_table.GetCount();
}

quarra::Tweakable* TweakRegistry::GetPage(const char* name) {
    return g_table.GetPage(name);
}
