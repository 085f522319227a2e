// effects_writer KIND OUT: writes one of the project's effect files that the build generates:
// "default", the default effect library the renderer registry opens as "./DefaultEffects.bdae"
// (see DefaultEffectLibrary.h), or "swfplayer", the movie player's effects file that its render
// handler opens as "swfplayer_effects.bdae" (see SwfEffectsLibrary.h).
#include "DefaultEffectLibrary.h"
#include "SwfEffectsLibrary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const std::string kind = argc == 3 ? argv[1] : "";
    if (kind != "default" && kind != "swfplayer") {
        std::fprintf(stderr, "usage: %s default|swfplayer OUT\n", argv[0]);
        return 2;
    }
    scenefile::SSceneFile file;
    std::string error;
    const bool built = kind == "default" ? scenefile::buildDefaultEffectLibrary(file, &error)
                                         : scenefile::buildSwfPlayerEffectsFile(file, &error);
    if (!built) {
        std::fprintf(stderr, "%s effects: %s\n", kind.c_str(), error.c_str());
        return 1;
    }
    if (!file.saveReplacing(argv[2])) {
        std::fprintf(stderr, "%s: cannot write: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}
