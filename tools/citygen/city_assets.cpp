// The generated city's textures and materials files:
//     city_assets textures FOLDER [SIZE] [SEED]      city_<kind>.tga of every kind
//     city_assets materials OUT.bdae TEXTURE...     material i samples TEXTURE i
//     city_assets effects OUT.bdae EFFECT...        an effect of each name ("NAME=BASE": the
//                                                   default library's effect BASE as NAME)
//     city_assets model OUT.bdae DESCRIPTION        a model file ("-": the description is read
//                                                   from the standard input)
#include "CityAssets.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    std::string error;
    if (command == "textures" && argc >= 3 && argc <= 5) {
        const uint32_t size = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 64;
        const uint32_t seed = argc > 4 ? uint32_t(std::strtoul(argv[4], nullptr, 10)) : 1;
        if (size < 8 || (size & (size - 1)) != 0) {
            std::fprintf(stderr, "%s: the size is a power of two of at least 8\n", argv[0]);
            return 2;
        }
        if (!citygen::WriteTextures(argv[2], size, seed, &error)) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
            return 1;
        }
        return 0;
    }
    if ((command == "materials" || command == "effects") && argc >= 4) {
        std::vector<std::string> names(argv + 3, argv + argc);
        scenefile::SSceneFile file;
        const bool built = command == "materials" ? citygen::MaterialsFile(names, file, &error)
                                                  : citygen::EffectsFile(names, file, &error);
        if (!built) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
            return 1;
        }
        if (!file.save(argv[2])) {
            std::fprintf(stderr, "%s: writing %s failed: %s\n", argv[0], argv[2], std::strerror(errno));
            return 1;
        }
        return 0;
    }
    if (command == "model" && argc == 4) {
        std::ostringstream text;
        if (std::string(argv[3]) == "-") {
            text << std::cin.rdbuf();
        } else {
            std::ifstream in(argv[3], std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[3], std::strerror(errno));
                return 1;
            }
            text << in.rdbuf();
        }
        scenefile::SSceneFile file;
        if (!citygen::ModelFile(text.str(), file, &error)) {
            std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[3], error.c_str());
            return 1;
        }
        if (!file.save(argv[2])) {
            std::fprintf(stderr, "%s: writing %s failed: %s\n", argv[0], argv[2], std::strerror(errno));
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s textures FOLDER [SIZE] [SEED] | materials OUT.bdae TEXTURE... | effects OUT.bdae EFFECT... | "
                 "model OUT.bdae DESCRIPTION\n",
                 argv[0]);
    return 2;
}
