#include "TestSupport.h"

#include <mutex>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>

namespace kztest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kztest.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
    if (!path_.empty()) run("rm -rf " + shellQuote(path_));
}

int run(const std::string& command) {
    int rc = std::system(command.c_str());
    if (rc == -1) return -1;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string runOutput(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
    return out;
}

const char* python3() {
    return KZ_PYTHON3;
}

std::string shellQuote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string sourceDir() {
    if (const char* dir = std::getenv("KZ_SOURCE_DIR"); dir && *dir) return dir;
    // A test program started by hand, outside ctest, still finds the tools and data it runs.
#ifdef KZ_BUILT_SOURCE_DIR
    return KZ_BUILT_SOURCE_DIR;
#else
    return ".";
#endif
}

std::string binaryPath(const std::string& relative) {
    if (const char* dir = std::getenv("KZ_BINARY_DIR"); dir && *dir) return std::string(dir) + "/" + relative;
#ifdef KZ_BUILT_BINARY_DIR
    return KZ_BUILT_BINARY_DIR "/" + relative;
#else
    return relative;
#endif
}

namespace {
std::mutex g_endMutex;
std::vector<void (*)()>& EndWork() {
    static std::vector<void (*)()> work;
    return work;
}
} // namespace

void atEndOfTests(void (*work)()) {
    std::lock_guard<std::mutex> guard(g_endMutex);
    EndWork().push_back(work);
}

void runEndOfTests() {
    std::vector<void (*)()> work;
    {
        std::lock_guard<std::mutex> guard(g_endMutex);
        work.swap(EndWork());
    }
    for (auto it = work.rbegin(); it != work.rend(); ++it) (*it)();
}

} // namespace kztest
