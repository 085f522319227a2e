// scene_file_writer DESCRIPTION OUT: writes the scene file a text description gives (the
// language is in SceneDescription.h).
#include "SceneDescription.h"
#include "SceneFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

// Exit code 2 means a wrong argument count, 1 a failed step with its message on stderr, 0 a
// written file.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DESCRIPTION OUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only a failed read counts here. An empty description leaves this stream good and goes on to
    // the parser as an empty text.
    if (in.bad()) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    scenefile::CSceneFileWriter writer;
    scenefile::SSceneFile file;
    std::string error;
    // The writer is built only after the whole description was read; either step leaves its
    // message in the same string.
    if (!scenefile::readSceneDescription(text.str(), writer, &error) || !writer.build(file, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!file.save(argv[2])) {
        std::fprintf(stderr, "%s: cannot write: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}
