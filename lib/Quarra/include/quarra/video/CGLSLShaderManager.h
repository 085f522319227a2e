#pragma once
#include "quarra/core/IRefCounted.h"
#include "quarra/task/CCpuTask.h"
#include "quarra/video/CGLSLShader.h"
#include "quarra/video/CGLSLShaderCode.h"
#include "quarra/video/ICodeShaderManager.h"

#include <cstdint>

namespace quarra {

class IReadFile;

// The OpenGL ES driver's shader manager: a shader is a vertex and a fragment source file,
// each prefixed with the driver's precision and bias defines, "#define QUARRA_OPENGLES_2",
// the configuration text and the caller's defines, compiled, linked and registered under the
// caller's name. Shaders and stages are made only on the thread that owns the OpenGL ES
// context; a request from another thread is handed to that thread's frame queue and waited for.
class CGLSLShaderManager : public ICodeShaderManager {
public:
    CGLSLShaderManager() = default;

    // The shader registered under the name; otherwise one built from the two sources (files
    // already opened, when given, are read instead of the paths). Null when a source is missing
    // (nothing logged), cannot be read, or does not compile or link.
    RefPtr<CGLSLShader> createShader(const char* name, const char* vertexPath, const char* vertexDefines,
                                     const char* fragmentPath, const char* fragmentDefines,
                                     IReadFile* vertexFile = nullptr, IReadFile* fragmentFile = nullptr);
    // The stage of that source, profile and defines, compiled (shared when built before).
    RefPtr<CGLSLShaderCode> loadShaderCode(const char* path, uint32_t profile, const char* defines, IReadFile* file);
    // Links the stages into a shader and registers it; null when linking fails (in any way) or
    // the table is full. When the name was registered meanwhile, that shader is the answer.
    RefPtr<CGLSLShader> createShaderFromCode(const char* name, CGLSLShaderCode* vertexStage,
                                             CGLSLShaderCode* fragmentStage);

    // A new unnamed shader over the driver, to receive a dump.
    RefPtr<IShader> createEmptyShader() override;

private:
    // The registered shader of that name, looked up under the table's lock.
    RefPtr<CGLSLShader> findShader(const char* name);
};

// The work a task runs on the context thread for a createShader call made elsewhere: the
// call's arguments, the manager, and the caller's result slot.
class CCreateShaderFunctor : public CCpuFunctorTask::IFunctor {
public:
    CCreateShaderFunctor(CGLSLShaderManager* manager, RefPtr<CGLSLShader>* result, const char* name,
                         const char* vertexPath, const char* vertexDefines, const char* fragmentPath,
                         const char* fragmentDefines, IReadFile* vertexFile, IReadFile* fragmentFile)
        : Manager(manager), Result(result), Name(name), VertexPath(vertexPath), VertexDefines(vertexDefines),
          FragmentPath(fragmentPath), FragmentDefines(fragmentDefines), VertexFile(vertexFile),
          FragmentFile(fragmentFile) {}
    ~CCreateShaderFunctor() override {}

    void invoke() override {
        *Result = Manager->createShader(Name, VertexPath, VertexDefines, FragmentPath, FragmentDefines, VertexFile,
                                        FragmentFile);
    }

private:
    CGLSLShaderManager* Manager;
    RefPtr<CGLSLShader>* Result;
    const char* Name;
    const char* VertexPath;
    const char* VertexDefines;
    const char* FragmentPath;
    const char* FragmentDefines;
    IReadFile* VertexFile;
    IReadFile* FragmentFile;
};

} // namespace quarra
