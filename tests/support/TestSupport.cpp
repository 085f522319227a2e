/*
 * Gives tests temporary folders, shell commands, Python tool runs, file helpers, polling and a
 * list of work to do when the tests are over. runTool sends its request over a socket to one
 * long-lived Python process and, when that fails, starts the script through the shell instead.
 * That process and other users of atEndOfTests register a function, and runEndOfTests calls them
 * in reverse order. Two mutexes guard the shared state, one for the runner's socket and one for
 * the list.
 */
#include "TestSupport.h"

#include <mutex>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kztest {

TempDir::TempDir(const std::string& base) {
    // Inside the test run's folder where there is one (TestMain), so that a folder of a process
    // that dies by design (a death test's) goes with the run's.
    const char* run = std::getenv("KZTEST_RUN_DIR");
    const char* system = std::getenv("TMPDIR");
    const std::string fallback = system && *system ? system : "/tmp";
    // The first folder that accepts a new directory wins, and empty names are skipped. With no
    // base and KZTEST_RUN_DIR set to "/tmp/r", the pattern is "/tmp/r/kztest.XXXXXX". If all fail,
    // path_ stays empty and the destructor removes nothing.
    for (const std::string& below : {base, std::string(run ? run : ""), fallback}) {
        if (below.empty()) continue;
        std::string pattern = below + "/kztest.XXXXXX";
        // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated copy.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) {
            path_ = buf.data();
            return;
        }
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

int run(const std::string& command) {
    int rc = std::system(command.c_str());
    if (rc == -1) return -1;
    // The exit code has to be unpacked from the wait status: a command ending with 3 gives 768
    // from system() on Linux and 3 here. An end by signal becomes -1.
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
    // Called only after reading to the end of the output; a command still writing to a full pipe
    // would otherwise never finish by itself.
    int rc = pclose(p);
    if (status) *status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
    return out;
}

const char* python3() {
    return KZ_PYTHON3;
}

namespace {

// The one python3 running tools/tool_runner.py for the process, started at the first tool run.
class ToolRunner {
public:
    static ToolRunner& get() {
        static ToolRunner runner;
        return runner;
    }
    // False when there is no runner (the caller runs the script itself).
    bool run(const std::vector<std::string>& fields, std::string* output, std::string* errors, int* status) {
        // Held for the request and its answer together, because answers carry no identifier and
        // are matched to requests by order alone.
        std::lock_guard<std::mutex> guard(mutex_);
        // The runner is started at most once. After a failed start or a stop, fd_ is -1 and every
        // later call returns false at once.
        if (!started_) start();
        if (fd_ < 0) return false;
        std::string request = std::to_string(fields.size()) + "\n";
        // Each field is preceded by its length, so it may hold newlines or be empty: {"ab", ""} is
        // sent as "2\n2\nab0\n".
        for (const std::string& f : fields) request += std::to_string(f.size()) + "\n" + f;
        // After a partial exchange the position in the stream is unknown, so the runner is dropped
        // rather than asked again.
        if (!sendAll(request) || !readAnswer(output, errors, status)) {
            stopLocked();
            return false;
        }
        return true;
    }
    static void stop() { get().stopUnlocked(); }

private:
    void start() {
        // Set before anything can fail, so a failed start is not repeated for each tool.
        started_ = true;
        int pair[2];
        // Close-on-exec keeps this end out of other child processes. A copy left open in one of
        // them would keep the runner from seeing the end of its input.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        // The runner's end goes to its descriptor 3; from a number above 3 so that the copy drops
        // the close-on-exec flag.
        const int child = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
        close(pair[1]);
        if (child < 0) {
            close(pair[0]);
            return;
        }
        const std::string script = sourceDir() + "/tools/tool_runner.py";
        std::string interpreter = python3();
        char* argv[] = {interpreter.data(), const_cast<char*>(script.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, child, 3);
        // Its own output goes nowhere: a test runner waits for every holder of the test's output
        // to close it, and what a script prints comes back through the socket.
        for (int fd = 0; fd <= 2; ++fd)
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        const int rc = posix_spawn(&pid_, interpreter.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops its copy of the runner's end; otherwise recv would not report the end
        // of the stream when the runner dies.
        close(child);
        if (rc != 0) {
            close(pair[0]);
            pid_ = -1;
            return;
        }
        fd_ = pair[0];
        // Registered only once there is a process to end. This takes the list's mutex while run()
        // holds mutex_, an order that runEndOfTests must not reverse.
        atEndOfTests(&ToolRunner::stop);
    }
    bool sendAll(const std::string& data) {
        for (size_t sent = 0; sent < data.size();) {
            // MSG_NOSIGNAL turns a write to a dead runner into an error return instead of a
            // SIGPIPE that would kill the test program. send may also take only part of the data,
            // hence the loop.
            const ssize_t n = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }
    bool readSome(char* buffer, size_t size, size_t* got) {
        const ssize_t n = recv(fd_, buffer, size, 0);
        if (n < 0 && errno == EINTR) return readSome(buffer, size, got);
        // Zero means that the runner closed its end, which counts as a failure since an answer is
        // still awaited.
        if (n <= 0) return false;
        *got = size_t(n);
        return true;
    }
    // For "0 5 3\nhelloerr", the header gives status 0 and lengths 5 and 3, so output becomes
    // "hello" and errors "err". The results are written only once the whole answer has arrived.
    bool readAnswer(std::string* output, std::string* errors, int* status) {
        // "STATUS OUT ERR\n" then the bytes; what was read past them is kept in pending_.
        size_t eol;
        while ((eol = pending_.find('\n')) == std::string::npos) {
            // A header is three short numbers, so 64 characters without a newline cannot be the
            // start of one.
            if (pending_.size() > 64) return false;
            char buffer[4096];
            size_t got = 0;
            if (!readSome(buffer, sizeof buffer, &got)) return false;
            pending_.append(buffer, got);
        }
        int code = 0;
        unsigned long long outLength = 0, errLength = 0;
        if (std::sscanf(pending_.substr(0, eol).c_str(), "%d %llu %llu", &code, &outLength, &errLength) != 3 ||
            outLength > (1ull << 31) || errLength > (1ull << 31))
            return false;
        pending_.erase(0, eol + 1);
        const size_t length = size_t(outLength + errLength);
        while (pending_.size() < length) {
            char buffer[65536];
            size_t got = 0;
            if (!readSome(buffer, sizeof buffer, &got)) return false;
            pending_.append(buffer, got);
        }
        output->assign(pending_, 0, size_t(outLength));
        errors->assign(pending_, size_t(outLength), size_t(errLength));
        pending_.erase(0, length);
        if (status) *status = code;
        return true;
    }
    // Takes the mutex itself, whereas stopLocked expects the caller to hold it, as run() does.
    void stopUnlocked() {
        std::lock_guard<std::mutex> guard(mutex_);
        stopLocked();
    }
    void stopLocked() {
        // The runner ends at the end of its input.
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        pending_.clear();
        // Has to follow the close: the runner waits for more input while the socket is open, and
        // this wait would never return.
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::mutex mutex_;
    bool started_ = false;
    int fd_ = -1;
    pid_t pid_ = -1;
    std::string pending_;
};

} // namespace

std::string runTool(const std::string& script, const std::vector<std::string>& args, int* status,
                    const std::string& input, bool errorsToo) {
    const std::string path = sourceDir() + "/tools/" + script;
    std::error_code error;
    // The current folder is sent with each request because the runner is a separate process, and a
    // later change of folder here does not reach it.
    std::vector<std::string> fields = {std::filesystem::current_path(error).string(), input,
                                       errorsToo ? "merged" : "split", path};
    fields.insert(fields.end(), args.begin(), args.end());
    std::string output, errors;
    if (!error && ToolRunner::get().run(fields, &output, &errors, status)) {
        if (errorsToo) return output + errors;
        // Passed on to this process's stderr, where the script's errors also go in the fallback
        // below.
        if (!errors.empty()) std::fwrite(errors.data(), 1, errors.size(), stderr);
        return output;
    }
    std::string command = std::string(python3()) + " " + shellQuote(path);
    for (const std::string& a : args) command += " " + shellQuote(a);
    if (!input.empty()) command += " < " + shellQuote(input);
    return runOutput(command + (errorsToo ? " 2>&1" : ""), status);
}

// A single quote cannot appear inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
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

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

// The predicate is tried before the clock is looked at, so a condition that already holds succeeds
// even with a limit of zero. It runs on the calling thread, and a slow one can overrun the limit.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string sourceDir() {
    // A variable that is set but empty counts as unset, here and in binaryPath.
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
// A local static is built on first use, so work can be registered even while other files' statics
// are being initialised. Callers hold g_endMutex.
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
        // The list is emptied under the lock and run outside it: ToolRunner::stop takes the
        // runner's mutex, which start() holds while registering, so keeping this lock could
        // deadlock. Work registered by a running function waits for another call.
        work.swap(EndWork());
    }
    // Last registered runs first, so work goes before whatever was set up earlier and may still be
    // needed by it.
    for (auto it = work.rbegin(); it != work.rend(); ++it) (*it)();
}

} // namespace kztest
