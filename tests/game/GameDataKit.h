#pragma once
// Fixture writers of the game data tests: the Python writers in tools/ run on JSON the test
// hands them.
#include "TestSupport.h"

#include <cstdlib>
#include <string>

namespace gametest {

using kztest::sourceDir;

// Runs tools/<tool> with the arguments, handing it json as its "-" input; true when it exited
// with 0. What it printed goes to out when given.
inline bool RunTool(const std::string& tool, const std::string& args, const std::string& json = "",
                    std::string* out = nullptr) {
    kztest::TempDir dir;
    const std::string input = dir.file("input.json");
    if (!kztest::writeFile(input, json)) return false;
    int status = -1;
    std::string printed = kztest::runOutput(std::string(kztest::python3()) + " " +
                                                kztest::shellQuote(sourceDir() + "/tools/" + tool) + " " + args +
                                                " < " + kztest::shellQuote(input),
                                            &status);
    if (out) *out = printed;
    return status == 0;
}

} // namespace gametest
