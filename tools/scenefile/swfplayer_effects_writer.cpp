// swfplayer_effects_writer OUT: writes the movie player's effects file, which the render handler
// opens as "swfplayer_effects.bdae" (see SwfEffectsLibrary.h).
#include "SwfEffectsLibrary.h"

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
    if (!scenefile::buildSwfPlayerEffectsFile(file, &error)) {
        std::fprintf(stderr, "movie player effects: %s\n", error.c_str());
        return 1;
    }
    if (!file.saveReplacing(argv[1])) {
        std::fprintf(stderr, "%s: cannot write: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}
