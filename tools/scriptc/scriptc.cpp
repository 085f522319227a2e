// The script compiler's command line:
//     scriptc SOURCE OUTFOLDER            compiles the source text into the folder's script files
//     scriptc --disassemble FOLDER        prints the folder's script files as source text
// A source error is printed as SOURCE:LINE: message, and nothing is written; the exit status is
// then 1 (2 for a wrong command line).
#include "ScriptCompiler.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    std::string error;
    if (argc == 3 && std::string(argv[1]) == "--disassemble") {
        scriptc::CompiledFiles files;
        std::string text;
        if (!scriptc::ReadFiles(argv[2], files, &error) || !scriptc::Disassemble(files, text, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc != 3 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s SOURCE OUTFOLDER | --disassemble FOLDER\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    scriptc::CompiledFiles files;
    if (!scriptc::Compile(text, argv[1], files, &error) || !scriptc::WriteFiles(files, argv[2], &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
