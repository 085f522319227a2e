/*
 * Builds GLSL shaders from a vertex and a fragment source file and shares the results.
 * createShader returns a shader already registered under the name, or loads both stages on the
 * context thread and joins them; other threads queue the request and block until it is done.
 * loadShaderCode puts defines in front of the file text, compiles it and keeps the stage in
 * Stages, so shaders with the same path and defines share it. createShaderFromCode registers the
 * finished shader in Shaders, where the next lookup finds it.
 */
#include "quarra/video/CGLSLShaderManager.h"

#include "quarra/core/Log.h"
#include "quarra/io/IReadFile.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/video/CLookUpTableManager.h"
#include "quarra/video/IShader.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/app/App.h"
#include "kzf/memory/Memory.h"

namespace quarra {

namespace {

constexpr const char* kSourceTag = "video/CGLSLShaderManager";

// Driver options that choose the defines every stage starts with.
constexpr uint32_t kOptionHighPrecision = 0x8;
constexpr uint32_t kOptionBias = 0x10;
constexpr uint32_t kOptionForceBias = 0x20;

} // namespace

RefPtr<CGLSLShader> CGLSLShaderManager::findShader(const char* name) {
    // The context thread may be registering a shader while another thread asks: the lookup
    // shares the table's lock with the insertion.
    RefPtr<IShader> found = Shaders.find(name);
    // The cast is unchecked: it relies on Shaders holding nothing but CGLSLShader objects.
    return RefPtr<CGLSLShader>(static_cast<CGLSLShader*>(found.get()));
}

RefPtr<CGLSLShader> CGLSLShaderManager::createShader(const char* name, const char* vertexPath,
                                                     const char* vertexDefines, const char* fragmentPath,
                                                     const char* fragmentDefines, IReadFile* vertexFile,
                                                     IReadFile* fragmentFile) {
    // A registered name wins over the other arguments: paths, defines and files are not compared
    // with those the shader was made from. A null name skips the lookup.
    if (name) {
        if (RefPtr<CGLSLShader> registered = findShader(name)) return registered;
    }
    if (kzf::App::IsContextThread()) {
        RefPtr<CGLSLShaderCode> vertex = loadShaderCode(vertexPath, ESP_GLSL_ES_VERTEX, vertexDefines, vertexFile);
        // A failed vertex stage ends the request before the fragment source is touched. If the
        // fragment stage fails instead, the vertex stage stays in Stages for later requests.
        if (!vertex) return nullptr;
        RefPtr<CGLSLShaderCode> fragment =
            loadShaderCode(fragmentPath, ESP_GLSL_ES_FRAGMENT, fragmentDefines, fragmentFile);
        if (!fragment) return nullptr;
        return createShaderFromCode(name, vertex.get(), fragment.get());
    }
    // Shaders are made only where the OpenGL ES context is current: hand the request over and
    // wait for it. The arguments stay valid meanwhile, as this thread waits.
    RefPtr<CGLSLShader> result;
    // The task and the result it fills live on this stack, so once the task is queued this
    // function must not return before wait does.
    CCpuFunctorTask task(getFrameConsumerMask(),
                         new (0, 0, kSourceTag, __LINE__) CCreateShaderFunctor(this, &result, name, vertexPath,
                                                                               vertexDefines, fragmentPath,
                                                                               fragmentDefines, vertexFile,
                                                                               fragmentFile));
    // A task that was not queued will never finish, so waiting for it would block forever.
    if (!CCpuFunctorTask::enqueue(&task)) return nullptr;
    task.wait(0);
    return result;
}

// Returns a compiled stage, from Stages if the key is known. A null path, an unreadable file or a
// failed compile gives null.
RefPtr<CGLSLShaderCode> CGLSLShaderManager::loadShaderCode(const char* path, uint32_t profile, const char* defines,
                                                           IReadFile* file) {
    if (!isConfigRead()) loadConfig("glsl.config");
    if (!path) return nullptr;

    // The defines are part of the key, so one file compiled with two sets of defines gives two
    // separate stages.
    CScratchText key = makeShaderCodeKey(path, "", defines);
    if (!key) return nullptr;
    if (RefPtr<IShaderCode> existing = findShaderCode(key.get()))
        return RefPtr<CGLSLShaderCode>(static_cast<CGLSLShaderCode*>(existing.get()));

    // A file passed in replaces opening the path, but the path still serves for the key, the pack
    // index and the error text.
    RefPtr<IReadFile> source = file ? RefPtr<IReadFile>(file) : openFile(path);
    if (!source) return nullptr;

    bool usesDiscard = false;
    // For a profile outside 7 to 16, or a path with no entry in the pack index, usesDiscard stays
    // false.
    if (profile >= 7 && profile <= 16) {
        if (!isPackIndexLoaded()) loadPackIndex("GLSL");
        if (const SShaderPackEntry* entry = findPackEntry(path, profile, "", defines)) usesDiscard = entry->Flag != 0;
    }

    const int32_t size = source->getSize();
    // One byte more than the file for the terminator: 10 bytes of source need 11. An empty file
    // still gets its one byte and passes the checks below as empty text.
    CScratchText text(size > 0 ? size_t(size) + 1 : 1);
    const int32_t read = text && size > 0 ? source->read(text.get(), uint32_t(size)) : 0;
    if (!text || size < 0 || read < size) {
        printLogf(ELL_ERROR, "error reading %s", path);
        return nullptr;
    }
    text.get()[size] = 0;
    source = nullptr;

    const uint32_t options = Driver ? Driver->getOptions() : 0;
    // Holds nine strings at most (four optional defines, the fixed one, config, caller's defines,
    // line break, file text) and the closing null. That fills all ten places, so another string
    // needs a larger array.
    const char* sources[10];
    int count = 0;
    // Look-up tables of a driver without float textures hold 8-bit encoded samples.
    if (CLookUpTableManager::getTableFormat(Driver) == video::EPF_R8G8B8A8) sources[count++] = "#define QUARRA_LUT_RGBA8\n";
    if (options & kOptionHighPrecision) sources[count++] = "#define QUARRA_USE_HIGHP\n";
    if (options & kOptionBias) sources[count++] = "#define QUARRA_USE_BIAS\n";
    if (options & kOptionForceBias) sources[count++] = "#define QUARRA_FORCE_USE_BIAS\n";
    sources[count++] = "#define QUARRA_OPENGLES_2\n";
    if (isConfigRead()) sources[count++] = getConfigText();
    if (defines) sources[count++] = defines;
    // Ends the last define's line. Without it, defines that lack a final line break would swallow
    // the first line of the file.
    sources[count++] = "\n";
    sources[count++] = text.get();
    sources[count] = nullptr;

    RefPtr<CGLSLShaderCode> stage(new (0, 0, kSourceTag, __LINE__)
                                      CGLSLShaderCode(key.get(), sources, profile, Driver, usesDiscard, true));
    // A stage that failed is not stored, so the next request for it reads and compiles the file
    // again.
    if (!stage->isCompiled()) return nullptr;
    Stages.add(stage->getName().c_str(), RefPtr<IShaderCode>(stage.get()), false);
    return stage;
}

RefPtr<CGLSLShader> CGLSLShaderManager::createShaderFromCode(const char* name, CGLSLShaderCode* vertexStage,
                                                             CGLSLShaderCode* fragmentStage) {
    if (!vertexStage || !fragmentStage) return nullptr;
    const uint16_t id = Shaders.getNextFreeID();
    RefPtr<CGLSLShader> shader(new (0, 0, kSourceTag, __LINE__)
                                   CGLSLShader(id, name, vertexStage, fragmentStage, Driver, true));
    // 0xFFFF is taken to mean that no id was free. Here, as with an invalid shader, nothing has
    // been registered yet, and the RefPtr drops the object on return.
    if (id == 0xFFFF || !shader->isValid()) return nullptr;
    if (!addShader(shader.get())) {
        // Another registration took the name meanwhile (that shader is the one to use), or the
        // table is full: an unregistered shader would share its id with the next one made.
        if (RefPtr<CGLSLShader> registered = findShader(name)) return registered;
        printLogf(ELL_ERROR, "%s : GLSL shader could not be registered", shader->getName().c_str());
        return nullptr;
    }
    return shader;
}

// The shader has no name, id or stages yet and is not entered in Shaders.
RefPtr<IShader> CGLSLShaderManager::createEmptyShader() {
    return RefPtr<IShader>(new (0, 0, kSourceTag, __LINE__) CGLSLShader(Driver));
}

} // namespace quarra
