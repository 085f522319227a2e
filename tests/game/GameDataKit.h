#pragma once
// Fixture writers of the game data tests: the Python writers in tools/ run on JSON the test
// hands them.
#include "TestSupport.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace gametest {

using kztest::sourceDir;

// Splits a shell argument string as the tests build it (plain words and shellQuote's single
// quotes) into its words; false for anything a shell would read otherwise (double quotes,
// redirections, variables), which then goes through a shell.
inline bool SplitShellWords(const std::string& text, std::vector<std::string>* words) {
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            const size_t end = text.find('\'', i + 1);
            if (end == std::string::npos) return false;
            word.append(text, i + 1, end - i - 1);
            inWord = true;
            i = end;
        } else if (c == '\\') {
            if (i + 1 >= text.size()) return false;
            word += text[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words->push_back(word);
            word.clear();
            inWord = false;
        } else if (std::string_view("\"<>|;&$`*?~#(){}[]").find(c) != std::string_view::npos) {
            return false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words->push_back(word);
    return true;
}

// Runs tools/<tool> with the arguments, handing it json as its "-" input; true when it exited
// with 0. What it printed on standard output goes to out when given (its errors to the test's).
// The tools run in the test executable's one kept python3 (kztest::runTool), so a suite that
// writes a fixture per test does not start an interpreter and import the writers each time.
inline bool RunTool(const std::string& tool, const std::string& args, const std::string& json = "",
                    std::string* out = nullptr) {
    kztest::TempDir dir;
    const std::string input = dir.file("input.json");
    if (!kztest::writeFile(input, json)) return false;
    int status = -1;
    std::string printed;
    std::vector<std::string> words;
    if (SplitShellWords(args, &words)) {
        printed = kztest::runTool(tool, words, &status, input, false);
    } else {
        printed = kztest::runOutput(std::string(kztest::python3()) + " " +
                                        kztest::shellQuote(sourceDir() + "/tools/" + tool) + " " + args + " < " +
                                        kztest::shellQuote(input),
                                    &status);
    }
    if (out) *out = printed;
    return status == 0;
}

} // namespace gametest
