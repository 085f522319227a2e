#pragma once
// Drawn-picture tests: a shell whose screen 0 draws into a frame buffer of the test's on the test
// context's thread, and RGB pictures read from and written as binary PPM (the reference
// rasterisers' output).
#include "kzf/app/HeadlessShell.h"

#include "GLTestContext.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace gametest {

class OneScreenShell : public kzf::HeadlessShell {
public:
    OneScreenShell(int width, int height) : HeadlessShell(width, height) {}
    kzf::GraphicsContext* GetCurrentContext() override {
        return static_cast<kzf::GraphicsContext*>(kztest::GLTestContext::currentContext());
    }
    bool Prepare(int screen) override { return screen == 0; }
    int GetFrameBuffer(int screen) override { return screen == 0 ? framebuffer : -1; }
    void Present(int) override {}
    int framebuffer = 0;
};

// RGB rows, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

inline bool WritePpm(const std::string& path, const Picture& p) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << p.width << " " << p.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
    return bool(f.flush());
}

inline bool ReadPpm(const std::string& path, Picture& p) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int depth = 0;
    f >> magic >> p.width >> p.height >> depth;
    f.get();
    if (magic != "P6" || depth != 255 || p.width <= 0 || p.height <= 0) return false;
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    f.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
    return bool(f);
}

// Mean absolute difference per channel of 4 x 4 pixel blocks, and the share of blocks whose
// difference stays under `limit`.
struct Difference {
    double mean = 0, within = 0;
};
inline Difference Compare(const Picture& a, const Picture& b, double limit) {
    Difference d;
    int blocks = 0;
    for (int by = 0; by + 4 <= a.height; by += 4)
        for (int bx = 0; bx + 4 <= a.width; bx += 4) {
            double sum = 0;
            for (int c = 0; c < 3; ++c) {
                double sa = 0, sb = 0;
                for (int y = by; y < by + 4; ++y)
                    for (int x = bx; x < bx + 4; ++x) {
                        sa += a.at(x, y)[c];
                        sb += b.at(x, y)[c];
                    }
                sum += std::fabs(sa - sb) / 16.0;
            }
            d.mean += sum / 3.0;
            d.within += sum / 3.0 < limit ? 1 : 0;
            ++blocks;
        }
    d.mean /= blocks;
    d.within /= blocks;
    return d;
}

// Keeps a picture for a look when KZ_KEEP_FRAMES names a folder.
inline void KeepPicture(const Picture& p, const std::string& name) {
    if (const char* folder = std::getenv("KZ_KEEP_FRAMES")) WritePpm(std::string(folder) + "/" + name + ".ppm", p);
}

} // namespace gametest
