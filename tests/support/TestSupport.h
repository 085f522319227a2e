#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kztest {

// A fresh folder below base when given, else below the test run's folder, else below the system
// temporary folder; removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& base = "");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a shell command; returns its exit status (-1 when it could not run).
int run(const std::string& command);
// Runs a command and returns what it printed on standard output.
std::string runOutput(const std::string& command, int* status = nullptr);
// The Debian python3 that the setup script provides with its modules.
const char* python3();
// Runs tools/<script> with these arguments in the current folder and returns what it printed on
// standard output and error together (with errorsToo false: its standard output, while its
// standard error goes to the test's). It reads the file input (relative to the current folder)
// as its standard input, or nothing. The scripts run one after another in one python3 that the
// test executable keeps (tools/tool_runner.py), so that a suite that makes a fixture a test does
// not start an interpreter and import its modules for each; when that runner cannot start or
// stops, the script runs in a python3 of its own.
std::string runTool(const std::string& script, const std::vector<std::string>& args, int* status = nullptr,
                    const std::string& input = "", bool errorsToo = true);
// Quotes a text for the shell.
std::string shellQuote(const std::string& text);

std::vector<uint8_t> readFile(const std::string& path);
bool writeFile(const std::string& path, const void* data, size_t size);
inline bool writeFile(const std::string& path, const std::string& text) {
    return writeFile(path, text.data(), text.size());
}

// The checkout the tests were built from: KZ_SOURCE_DIR (CTest sets it), else the checkout the
// build was configured from.
std::string sourceDir();
// Its "data" folder, which the program mounts at start.
inline std::string sourceDataDir() { return sourceDir() + "/data"; }
// A path below the build folder the tests were built in: KZ_BINARY_DIR (CTest sets it), else the
// folder the build was configured in.
std::string binaryPath(const std::string& relative);

// Polls until the predicate holds or the time runs out; true when it held.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit);

// Work the test executable's main runs once the tests are over, latest first: the helpers that
// start a GL driver end it there, since its threads still running into the process's exit race
// the leak check's stop of the world (which then crashes).
void atEndOfTests(void (*work)());
void runEndOfTests();

} // namespace kztest
