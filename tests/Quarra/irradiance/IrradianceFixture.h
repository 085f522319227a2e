#pragma once
// Irradiance files for the tests, written by tools/irradiance_file.py from a JSON spec.
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace irrtest {

using kztest::sourceDir;

inline std::string toolPath() {
    return sourceDir() + "/tools/irradiance_file.py";
}

inline std::string num(double v) {
    if (v != v) return "NaN";
    if (v > 1e300) return "Infinity";
    if (v < -1e300) return "-Infinity";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

inline std::string vec(double x, double y, double z) {
    return "[" + num(x) + ", " + num(y) + ", " + num(z) + "]";
}

inline std::string constantFill(const float* values) {
    std::string s = "{\"kind\": \"constant\", \"values\": [";
    for (int i = 0; i < 33; ++i) s += (i ? ", " : "") + num(values[i]);
    return s + "]}";
}

inline std::string randomFill(int seed) {
    return "{\"kind\": \"random\", \"seed\": " + std::to_string(seed) + "}";
}

// A volume object of the spec; extra is appended inside the object (", \"records\": 3").
inline std::string volume(const std::string& min, const std::string& max, double cell, double radius,
                          int layers, const std::string& fill, const std::string& extra = "") {
    return "{\"min\": " + min + ", \"max\": " + max + ", \"cell\": " + num(cell) +
           ", \"radius\": " + num(radius) + ", \"layers\": " + std::to_string(layers) +
           ", \"fill\": " + fill + extra + "}";
}

// A whole spec; header is extra top-level members ("\"version\": 1, ").
inline std::string spec(std::initializer_list<std::string> volumes, const std::string& header = "") {
    std::string s = "{" + header + "\"volumes\": [";
    bool first = true;
    for (const std::string& v : volumes) {
        s += (first ? "" : ", ") + v;
        first = false;
    }
    return s + "]}";
}

// Writes the file described by specJson as dir/name; returns its path, empty on failure.
inline std::string writeIrradiance(const kztest::TempDir& dir, const std::string& name,
                                   const std::string& specJson) {
    const std::string specPath = dir.file(name + ".json");
    const std::string out = dir.file(name);
    if (!kztest::writeFile(specPath, specJson)) return "";
    int rc = kztest::run(std::string(kztest::python3()) + " " + kztest::shellQuote(toolPath()) +
                         " write " + kztest::shellQuote(specPath) + " " + kztest::shellQuote(out));
    return rc == 0 ? out : "";
}

} // namespace irrtest
