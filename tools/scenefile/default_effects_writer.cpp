// default_effects_writer OUT: writes the project's default effect library, the scene file the
// renderer registry opens as "./DefaultEffects.bdae" (see DefaultEffectLibrary.h).
#include "DefaultEffectLibrary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
        return 2;
    }
    scenefile::SSceneFile file;
    std::string error;
    if (!scenefile::buildDefaultEffectLibrary(file, &error)) {
        std::fprintf(stderr, "default effects: %s\n", error.c_str());
        return 1;
    }
    if (!file.saveReplacing(argv[1])) {
        std::fprintf(stderr, "%s: cannot write: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}
