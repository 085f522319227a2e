/*
 * Keeps one fixed table row for each character model file and turns a file's node names into model
 * records. SceneNodeNames flattens a loaded scene into a list of names, and
 * CollectCharacterModelNames groups that list into models and their levels with the help of
 * FindLodSuffix. The table is shared and writable: whoever fills a row's scene or instances must
 * empty them before the process ends, since the exit handler frees only records and locks and
 * passes over rows still in use.
 */
#include "Game/Varkon/CharacterModels.h"

#include "kzf/thread/Mutex.h"

#include "quarra/collada/SColladaRoot.h"
#include "quarra/core/Log.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// The story characters' files; their names are placeholders until the story data names them.
CharacterModelEntry g_table[kCharacterModelCount] = {
    {"char_pedestrians_male.bdae", 0, kCharacterModelDefaults[0].preloadCount, kCharacterModelDefaults[0].keepCount,
     nullptr, {}, {}, {}},
    {"char_pedestrians_female.bdae", 1, kCharacterModelDefaults[1].preloadCount, kCharacterModelDefaults[1].keepCount,
     nullptr, {}, {}, {}},
    {"char_maincharacter.bdae", 0, 1, 1, nullptr, {}, {}, {}},
    {"char_ingame_story01.bdae", 0, 0, 0, nullptr, {}, {}, {}},
    {"char_ingame_story02.bdae", 1, 0, 0, nullptr, {}, {}, {}},
    {"char_ingame_story03.bdae", 0, 0, 0, nullptr, {}, {}, {}},
    {"char_ingame_story04.bdae", 0, 0, 0, nullptr, {}, {}, {}},
    {"char_ingame_story05.bdae", 1, 0, 0, nullptr, {}, {}, {}},
    {"char_ingame_story06.bdae", 1, 0, 0, nullptr, {}, {}, {}},
    {"char_ingame_story07.bdae", 1, 0, 0, nullptr, {}, {}, {}},
    {"char_ingame_story08.bdae", 0, 0, 0, nullptr, {}, {}, {}},
    {"char_ingame_story09.bdae", 0, 0, 0, nullptr, {}, {}, {}},
    {"char_ingame_story10.bdae", 0, 0, 0, nullptr, {}, {}, {}},
    {"char_ingame_story11.bdae", 0, 0, 0, nullptr, {}, {}, {}},
    {"char_ingame_story12.bdae", 1, 0, 0, nullptr, {}, {}, {}},
    {"char_ingame_story13.bdae", 0, 0, 0, nullptr, {}, {}, {}},
};

void releaseAtExit() {
    ReleaseCharacterModelTableAtExit();
}
// Registered after g_table is constructed, as both stand in this order in one file, so the handler
// runs before the table's destructors and still finds live rows.
const bool g_exitHandlerRegistered = std::atexit(releaseAtExit) == 0;

// Compares only the first length characters of a, which need not end there. The length check keeps
// "char_a" from matching "char_ab".
bool equalNoCase(const char* a, size_t length, const std::string& b) {
    if (length != b.size()) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// A node without a name adds nothing, but its children are still visited.
void collectNames(const quarra::SColladaNode& node, std::vector<std::string>& out) {
    if (node.Name) out.emplace_back(node.Name);
    for (const quarra::SColladaNode& child : node.Children) collectNames(child, out);
}

} // namespace

// Each test stops at the terminator, so a name ending in "_l" is not read past its end. For
// "char_cop_LOD2" the answer points at "_LOD2", with the digit at index 4.
const char* FindLodSuffix(const char* name) {
    for (const char* p = name; *p; ++p)
        if (p[0] == '_' && std::tolower(static_cast<unsigned char>(p[1])) == 'l' &&
            std::tolower(static_cast<unsigned char>(p[2])) == 'o' &&
            std::tolower(static_cast<unsigned char>(p[3])) == 'd')
            return p;
    return nullptr;
}

CharacterModelEntry* GetCharacterModelTable() {
    return g_table;
}

int ReleaseCharacterModelTableAtExit() {
    (void)g_exitHandlerRegistered;
    int held = 0;
    for (int i = kCharacterModelCount - 1; i >= 0; --i) {
        CharacterModelEntry& entry = g_table[i];
        // The whole row is skipped, lock included, because its instances or file may still need
        // it.
        if (!entry.instances.empty() || entry.scene.isLoaded()) {
            quarra::printLogf(quarra::ELL_WARNING, "character models: %s still held at exit", entry.file);
            ++held;
            continue;
        }
        entry.models.clear();
        entry.models.shrink_to_fit();
        // Rows never built have a null lock, for which delete does nothing.
        delete entry.lock;
        entry.lock = nullptr;
    }
    return held;
}

// From "char_cop_lod1" and "char_cop" comes one record with slot 0 "char_cop" and slot 1
// "char_cop_lod1".
std::vector<CharacterModelNames> CollectCharacterModelNames(const std::vector<std::string>& nodeNames) {
    std::vector<CharacterModelNames> models;
    // Bases first: a level-of-detail node may come before its model's node in the file.
    for (const std::string& name : nodeNames) {
        if (name.find("char_") == std::string::npos || FindLodSuffix(name.c_str())) continue;
        CharacterModelNames record;
        record.base = name;
        record.levels[0] = name;
        models.push_back(std::move(record));
    }
    for (const std::string& name : nodeNames) {
        if (name.find("char_") == std::string::npos) continue;
        const char* lod = FindLodSuffix(name.c_str());
        // A name that ends right after "_lod" has the terminator here and is dropped too.
        if (!lod || lod[4] < '0' || lod[4] > '5') continue;
        const size_t baseLength = size_t(lod - name.c_str());
        for (CharacterModelNames& record : models)
            if (equalNoCase(name.c_str(), baseLength, record.base)) {
                // A "_lod0" node replaces the base name in slot 0. If two records share a base,
                // the first takes the levels.
                record.levels[size_t(lod[4] - '0')] = name;
                break;
            }
    }
    return models;
}

std::vector<std::string> SceneNodeNames(const quarra::CColladaDatabase& file) {
    std::vector<std::string> names;
    const quarra::SColladaVisualScene* scene = file.isLoaded() ? file.getScene(0) : nullptr;
    if (!scene) return names;
    for (const quarra::SColladaNode& node : scene->Nodes) collectNames(node, names);
    return names;
}
