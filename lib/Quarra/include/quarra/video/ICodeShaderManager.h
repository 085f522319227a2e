#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/IShaderCode.h"
#include "quarra/video/CNamedIDTable.h"
#include "quarra/video/IShaderManager.h"

#include <cstdint>
#include <cstring>
#include <map>

namespace quarra {

class IReadFile;

// One line of the shader pack index: the entry's name and its flag (the fragment stage's
// uses-discard flag), both inside the index text.
struct SShaderPackEntry {
    const char* Key;
    const char* Name;
    uint8_t Flag;
};

// A text in the calling thread's scratch heap, freed with the holder.
class CScratchText {
public:
    CScratchText() = default;
    explicit CScratchText(size_t capacity);
    ~CScratchText();
    CScratchText(CScratchText&& other) noexcept : Text(other.Text) { other.Text = nullptr; }
    CScratchText& operator=(CScratchText&&) = delete;
    CScratchText(const CScratchText&) = delete;

    char* get() const { return Text; }
    const char* c_str() const { return Text ? Text : ""; }
    explicit operator bool() const { return Text != nullptr; }

private:
    char* Text = nullptr;
};

// The shader manager of shaders built from source files. Besides the shaders it keeps the
// compiled stages, keyed by source path, options, defines and configuration text, so that
// shaders built from the same stage share it; the configuration snippet ("glsl.config",
// every "^" a newline) that follows the driver's defines in every stage; and the shader pack
// index ("<folder>/file.map", lines "name;flag;key") whose flag says whether a fragment stage
// may discard. The configuration and the index are read on the first stage that needs them;
// a missing file is warned about once per process and looked for again at every later stage.
class ICodeShaderManager : public IShaderManager {
public:
    // Compiled stages by key; the keys are the stages' own names.
    using StageTable = CNamedIDTable<RefPtr<IShaderCode>>;

    ICodeShaderManager();
    // Frees the index and the configuration, releases every stage, then the base goes.
    ~ICodeShaderManager() override;

    // The shaders nothing else holds, then the stages nothing else holds (those of the shaders
    // just removed included); returns the number of shaders removed.
    uint32_t removeUnreferencedShaders() override;

    // Reads the configuration file while none has been read.
    void loadConfig(const char* fileName);
    // Reads "<folder>/file.map" while no index is loaded. Lines that are not "name;flag;key"
    // are skipped with a warning naming the file and the line.
    void loadPackIndex(const char* folder);
    // The index entry of the stage, or null. The key is "<path>.<vert|frag>;<options>;<defines>
    // <configuration>" with every newline from the defines on written as "^"; profiles below 7
    // are vertex stages.
    const SShaderPackEntry* findPackEntry(const char* path, uint32_t profile, const char* options,
                                          const char* defines) const;
    // The stage key: path, options, defines and (once read) the configuration, back to back.
    CScratchText makeShaderCodeKey(const char* path, const char* options, const char* defines) const;
    // The stage registered under the key, or null.
    RefPtr<IShaderCode> findShaderCode(const char* key) const;
    // Removes the stage of that id (only when nothing else holds it, unless forced).
    bool removeShaderCode(uint16_t id, bool force);

    bool isConfigRead() const { return ConfigLength >= 0; }
    // The configuration text, empty before it is read.
    const char* getConfigText() const { return ConfigText && ConfigLength >= 0 ? ConfigText : ""; }
    bool isPackIndexLoaded() const { return PackIndexLoaded; }
    size_t getPackEntryCount() const { return PackIndex.size(); }
    StageTable& getStageTable() { return Stages; }
    const StageTable& getStageTable() const { return Stages; }

protected:
    // A file through the driver's file system (the plain file system without one).
    RefPtr<IReadFile> openFile(const char* path) const;

    StageTable Stages;

private:
    struct SKeyLess {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };
    using PackIndexMap = std::map<const char*, SShaderPackEntry, SKeyLess,
                                  EngineAllocator<std::pair<const char* const, SShaderPackEntry>>>;

    char* ConfigText = nullptr;
    char* PackIndexText = nullptr;
    int32_t ConfigLength = -1;
    PackIndexMap PackIndex;
    bool PackIndexLoaded = false;
};

namespace detail {
// Lets the next missing "glsl.config" and pack index warn again, as in a new process.
void resetCodeShaderManagerWarnings();
} // namespace detail

} // namespace quarra
