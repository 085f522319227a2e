#pragma once
// STAND-IN: the corona record of a scene file as far as the corona scene node reads it (name,
// spin per distance and spin offset, size). The scene database's own corona record, read from
// the file's corona instances, replaces this file.
namespace quarra {

struct SColladaCorona {
    const char* Name = nullptr;
    // Spin per unit of camera distance (times pi / 50) and the angle added, in radians.
    float SpinFactor = 0;
    float SpinOffset = 0;
    float Width = 1;
    float Height = 1;
};

} // namespace quarra
