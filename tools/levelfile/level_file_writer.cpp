// Command line of the level file writer: writes a generated city as a level collision and
// navigation file, and optionally its JSON description.
//
//   level_file_writer [--seed N] [--triangles N] [--segments K] [--noise SEED] [--json FILE] OUT.bin
#include "CityGenerator.h"
#include "LevelFileWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Returns 2 so that main can pass it straight on as the exit code, distinct from the 1 it returns
// when writing fails.
int Usage() {
    std::fprintf(stderr,
                 "usage: level_file_writer [--seed N] [--triangles N] [--segments K] [--noise SEED] "
                 "[--json FILE] OUT.bin\n");
    return 2;
}

// Accepts the text only if strtoul consumed all of it: 12x stops at the x and is refused, and so
// is an empty argument, which strtoul would turn into 0. On failure out keeps its old value.
bool Number(const char* text, uint32_t& out) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (!text[0] || *end || value > 0xFFFFFFFFul) return false;
    out = uint32_t(value);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    levelfile::CityOptions city;
    levelfile::WriteOptions write;
    std::string out, json;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last has no value, matches none of the option branches and, as it starts
        // with a dash, ends in the usage message.
        const bool hasValue = i + 1 < argc;
        if (arg == "--seed" && hasValue) {
            if (!Number(argv[++i], city.seed)) return Usage();
        } else if (arg == "--triangles" && hasValue) {
            if (!Number(argv[++i], city.targetTriangles)) return Usage();
        } else if (arg == "--segments" && hasValue) {
            if (!Number(argv[++i], city.segments)) return Usage();
        } else if (arg == "--noise" && hasValue) {
            if (!Number(argv[++i], write.noiseSeed)) return Usage();
        } else if (arg == "--json" && hasValue) {
            json = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
            // Only the first plain argument is taken; a second one finds out already filled and
            // ends in the usage message.
            out = arg;
        } else {
            return Usage();
        }
    }
    if (out.empty()) return Usage();
    const levelfile::Level level = levelfile::GenerateCity(city);
    std::vector<uint8_t> bytes;
    std::string error;
    // The output path is touched only once the whole level has been encoded, and error holds the
    // message of whichever step failed.
    if (!levelfile::WriteLevel(level, write, bytes, &error) || !levelfile::SaveFile(out, bytes, &error)) {
        std::fprintf(stderr, "level_file_writer: %s\n", error.c_str());
        return 1;
    }
    if (!json.empty()) {
        const std::string text = levelfile::ToJson(level, write);
        // The level file is already on disk here, so a failure returns 1 but leaves it there.
        if (!levelfile::SaveFile(json, std::vector<uint8_t>(text.begin(), text.end()), &error)) {
            std::fprintf(stderr, "level_file_writer: %s\n", error.c_str());
            return 1;
        }
    }
    std::printf("%s: %zu sectors, %zu triangles, %zu kd nodes, %zu bytes\n", out.c_str(), level.sectors.size(),
                level.TriangleCount(), level.kd.size(), bytes.size());
    return 0;
}
