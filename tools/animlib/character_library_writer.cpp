// Writes the characters' three animation libraries and their model files into a folder:
//     character_library_writer FOLDER
#include "CharacterLibrary.h"

#include <cstdio>
#include <string>

// Saves the libraries first, then the models, and stops at the first failure with exit code 1,
// leaving the files already saved in place; a wrong argument count gives 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (int32_t kind = 0; kind < 3; ++kind) {
        // The same number picks the file name here and the contents below, so both functions must
        // agree on what 0 to 2 mean.
        const std::string path = std::string(argv[1]) + "/" + animlib::characterLibraryFileName(kind);
        std::string error;
        if (!animlib::saveLibrary(animlib::makeCharacterLibrary(kind), path, &error)) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
            return 1;
        }
    }
    for (const animlib::ModelFile& model : animlib::defaultModelFiles()) {
        std::string error;
        if (!animlib::saveModelFile(model.Nodes, std::string(argv[1]) + "/" + model.Name, &error)) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
            return 1;
        }
    }
    return 0;
}
