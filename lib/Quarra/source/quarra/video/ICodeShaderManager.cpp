/*
 * Finds shader stages and packed shader entries by text keys built from a path, options, defines
 * and a configuration text. loadConfig belongs before the lookups, since findPackEntry and
 * makeShaderCodeKey both append the configuration to their keys. loadPackIndex parses its file in
 * place, so the index text has to stay allocated as long as the entries made from it are in use.
 * The flags for the two missing-file warnings are shared by the whole process, while the loaded
 * texts belong to one manager.
 */
#include "quarra/video/ICodeShaderManager.h"

#include "quarra/IDevice.h"
#include "quarra/core/Log.h"
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/memory/Memory.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace quarra {

namespace {

constexpr const char* kSourceTag = "video/ICodeShaderManager";

// Once per process, not per manager: a game without these files would otherwise repeat the
// warning at every stage it builds.
std::atomic<bool> g_configWarned{false};
std::atomic<bool> g_packIndexWarned{false};

// A text from the engine allocator holding the whole file, ended by a zero byte; the length
// is what could be read. Null when the buffer cannot be had.
char* readWholeFile(IReadFile* file, int32_t& length) {
    int32_t size = file->getSize();
    if (size < 0) size = 0;
    // One byte more than the file, so an empty file still gives a valid empty string instead of
    // null.
    char* text = static_cast<char*>(::operator new[](size_t(size) + 1, 0, 0, kSourceTag, __LINE__));
    if (!text) {
        length = 0;
        return nullptr;
    }
    int32_t read = size ? file->read(text, uint32_t(size)) : 0;
    if (read < 0) read = 0;
    // The count is held between 0 and size, which keeps the zero byte below inside the allocation.
    if (read > size) read = size;
    text[read] = 0;
    length = read;
    return text;
}

size_t lengthOf(const char* text) {
    return text ? std::strlen(text) : 0;
}

} // namespace

namespace detail {
void resetCodeShaderManagerWarnings() {
    g_configWarned.store(false);
    g_packIndexWarned.store(false);
}
} // namespace detail

// The heap fallback is switched on for this one allocation and then put back to what it was. The
// allocation can still fail, so users test the object before using it.
CScratchText::CScratchText(size_t capacity) {
    const bool fallback = getProcessBufferHeapFallback();
    setProcessBufferHeapFallback(true);
    // A capacity of 0 still gets one byte, because the zero byte is written at index 0.
    Text = static_cast<char*>(allocProcessBuffer(capacity ? capacity : 1));
    setProcessBufferHeapFallback(fallback);
    if (Text) Text[0] = 0;
}

CScratchText::~CScratchText() {
    if (Text) freeProcessBuffer(Text);
}

ICodeShaderManager::ICodeShaderManager() = default;

ICodeShaderManager::~ICodeShaderManager() {
    // The stages and the index go before the texts, since index entries are made from pointers
    // into PackIndexText.
    Stages.clear();
    PackIndex.clear();
    ::operator delete[](PackIndexText);
    PackIndexText = nullptr;
    ::operator delete[](ConfigText);
    ConfigText = nullptr;
}

RefPtr<IReadFile> ICodeShaderManager::openFile(const char* path) const {
    if (!path) return nullptr;
    // Without a driver, device or file system the path is opened directly through createReadFile.
    IFileSystem* fileSystem = Driver && Driver->getDevice() ? Driver->getDevice()->getFileSystem() : nullptr;
    return fileSystem ? fileSystem->createAndOpenFile(path) : createReadFile(path);
}

void ICodeShaderManager::loadConfig(const char* fileName) {
    // A length of -1 means nothing is loaded yet. A missing file leaves it so and a later call
    // tries again, while an empty file sets it to 0 and counts as loaded.
    if (ConfigLength != -1) return;
    RefPtr<IReadFile> file = openFile(fileName);
    if (!file) {
        if (!g_configWarned.exchange(true))
            printLogf(ELL_WARNING, "%s not found; if you do not need one, create an empty one", fileName);
        return;
    }
    int32_t length = 0;
    char* text = readWholeFile(file.get(), length);
    if (!text) return;
    ::operator delete[](ConfigText);
    ConfigText = text;
    // A configuration can be written on one line with "^" as the line break; "A^B" becomes two
    // lines here, and findPackEntry turns newlines back into "^" for its key.
    for (int32_t i = 0; i < length; ++i)
        if (ConfigText[i] == '^') ConfigText[i] = '\n';
    ConfigLength = length;
}

// A missing file or failed allocation leaves PackIndexLoaded false, so the next call tries again;
// the missing-file warning is not repeated.
void ICodeShaderManager::loadPackIndex(const char* folder) {
    if (PackIndexLoaded) return;
    char fileName[64];
    std::snprintf(fileName, sizeof fileName, "%s/file.map", folder ? folder : "");
    RefPtr<IReadFile> file = openFile(fileName);
    if (!file) {
        if (!g_packIndexWarned.exchange(true))
            printLogf(ELL_WARNING,
                      "%s not found; if you do not use a shader pak, provide an %s (which can be empty in some cases)",
                      fileName, fileName);
        return;
    }
    int32_t length = 0;
    char* text = readWholeFile(file.get(), length);
    if (!text) return;
    PackIndex.clear();
    ::operator delete[](PackIndexText);
    PackIndexText = text;
    PackIndexLoaded = true;

    // Parsed in place: the separators and line ends become zero bytes, so names and keys are
    // C strings inside the text.
    char* line = text;
    char* const end = text + length;
    uint32_t lineNumber = 0;
    while (line < end) {
        ++lineNumber;
        char* q = static_cast<char*>(std::memchr(line, '\n', size_t(end - line)));
        if (!q) q = end;
        char* next = q < end ? q + 1 : end;
        // Together with the test before the line end, this accepts both "\r\n" and "\n\r" line
        // ends.
        if (next < end && *next == '\r') ++next;
        char* lineEnd = q;
        if (lineEnd > line && lineEnd[-1] == '\r') --lineEnd;
        const size_t lineLength = size_t(lineEnd - line);
        if (lineLength == 0) {
            line = next;
            continue;
        }
        // The flag is a single character, so the second separator must sit two places after the
        // first. In "a;1;k" p is at index 1, p[2] is the other ";" and the key starts at index 4.
        char* p = static_cast<char*>(std::memchr(line, ';', lineLength));
        // name ";" flag ";" key, with no zero byte that would cut a name or key short.
        const bool valid = p && p + 2 < lineEnd && p[2] == ';' && !std::memchr(line, 0, lineLength);
        if (!valid) {
            printLogf(ELL_WARNING, "%s: line %u is not \"name;flag;key\", skipped", fileName, lineNumber);
            line = next;
            continue;
        }
        *p = 0;
        // The flag character is replaced by its value: '0' gives 0 and other characters give 1.
        p[1] = p[1] == '0' ? 0 : 1;
        *lineEnd = 0;
        // The key runs to the end of the line and may hold further semicolons, as the keys built
        // by findPackEntry do.
        const char* key = p + 3;
        PackIndex.emplace(key, SShaderPackEntry{key, line, uint8_t(p[1])});
        line = next;
    }
}

// The key has the form "path.vert;options;defines" with the configuration directly after the
// defines. The result points into PackIndex, so it must not be kept beyond the manager or a reload
// of the index.
const SShaderPackEntry* ICodeShaderManager::findPackEntry(const char* path, uint32_t profile, const char* options,
                                                          const char* defines) const {
    if (!path) return nullptr;
    if (!options) options = "";
    if (!defines) defines = "";
    const char* config = getConfigText();
    // A dot, four letters and two semicolons make 7 characters and the zero byte an eighth, so 9
    // leaves one spare. With path "a" and options "x" the key starts "a.vert;x;", and the defines
    // begin at index 1 + 7 + 1 = 9, where the newline replacement starts.
    CScratchText key(lengthOf(path) + lengthOf(options) + lengthOf(defines) + lengthOf(config) + 9);
    if (!key) return nullptr;
    const int written = std::snprintf(key.get(), lengthOf(path) + lengthOf(options) + lengthOf(defines) +
                                                     lengthOf(config) + 9,
                                      "%s.%s;%s;%s%s", path, profile < 7 ? "vert" : "frag", options, defines, config);
    if (written < 0) return nullptr;
    // Index lines cannot hold newlines, so the defines and configuration carry "^" instead.
    for (char* c = key.get() + lengthOf(path) + 7 + lengthOf(options); *c; ++c)
        if (*c == '\n') *c = '^';
    auto it = PackIndex.find(key.get());
    return it == PackIndex.end() ? nullptr : &it->second;
}

// Joins the four parts without separators and keeps newlines as they are, so these keys differ in
// form from those of the pack index. Null parts count as empty. If the scratch memory cannot be
// had, the returned object holds null, which findShaderCode answers with null.
CScratchText ICodeShaderManager::makeShaderCodeKey(const char* path, const char* options,
                                                   const char* defines) const {
    const char* config = getConfigText();
    const size_t lengths[4] = {lengthOf(path), lengthOf(options), lengthOf(defines), lengthOf(config)};
    CScratchText key(lengths[0] + lengths[1] + lengths[2] + lengths[3] + 1);
    if (!key) return key;
    char* out = key.get();
    const char* parts[4] = {path, options, defines, config};
    for (int i = 0; i < 4; ++i) {
        // An absent part may be a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (lengths[i]) std::memcpy(out, parts[i], lengths[i]);
        out += lengths[i];
    }
    *out = 0;
    return key;
}

RefPtr<IShaderCode> ICodeShaderManager::findShaderCode(const char* key) const {
    if (!key) return nullptr;
    return Stages.find(key);
}

bool ICodeShaderManager::removeShaderCode(uint16_t id, bool force) {
    return Stages.remove(id, force);
}

uint32_t ICodeShaderManager::removeUnreferencedShaders() {
    // Shaders are removed first, so stages they release can be dropped in the same call. The
    // result counts the shaders and leaves out the stages.
    const uint32_t removed = IShaderManager::removeUnreferencedShaders();
    Stages.removeUnreferenced(false);
    return removed;
}

} // namespace quarra
