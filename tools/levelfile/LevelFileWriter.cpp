/*
 * Turns a level into the bytes of its file, saves bytes to disk and prints a level as JSON text.
 * WriteLevel first checks the counts that must fit 16 bits and adds up the links and leaf entries,
 * then appends the fields strictly in file order, noting the offsets of the main parts as it goes.
 * Nothing is aligned or padded, so an offset follows only from what was written before it.
 * SaveFile takes finished bytes and knows nothing of levels, while ToJson reads the level directly
 * without WriteLevel's checks.
 */
#include "LevelFileWriter.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>

namespace levelfile {

namespace {

// Appends to a vector owned by the caller. Here is the offset of the next byte, so it must be read
// just before the field it is meant to mark.
class Out {
public:
    explicit Out(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    size_t Here() const { return bytes_.size(); }
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void I16(int16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void I32(int32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }

private:
    // The file is little-endian, as the machines that write and read it are.
    void Raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    std::vector<uint8_t>& bytes_;
};

// Always returns false, so a caller can report and leave in one statement; the message is dropped
// when error is null.
bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

} // namespace

bool WriteLevel(const Level& level, const WriteOptions& options, std::vector<uint8_t>& bytes, std::string* error,
                FileOffsets* offsets) {
    // Bytes and offsets are cleared before the checks, and the checks all come before the first
    // write, so a failed call leaves both empty rather than half filled.
    bytes.clear();
    FileOffsets local;
    FileOffsets& at = offsets ? *offsets : local;
    at = FileOffsets{};
    if (level.areas.size() > 0xFFFF) return Fail(error, "more than 65535 areas");
    size_t linkTotal = 0, idTotal = 0;
    for (size_t s = 0; s < level.sectors.size(); ++s) {
        const Sector& sector = level.sectors[s];
        if (sector.vertices.size() > 0xFFFF) return Fail(error, "sector " + std::to_string(s) + " has more than 65535 vertices");
        for (const Layer& layer : sector.layers) {
            if (layer.triangles.size() > 0xFFFF)
                return Fail(error, "sector " + std::to_string(s) + " has a layer of more than 65535 triangles");
            // Each triangle's link count is stored in 16 bits, while the total goes into the
            // 32-bit header field and must therefore be known before any sector is written.
            for (const Triangle& t : layer.triangles) {
                if (t.links.size() > 0xFFFF) return Fail(error, "a triangle has more than 65535 links");
                linkTotal += t.links.size();
            }
        }
    }
    for (const KdNode& node : level.kd) {
        if (node.ids.size() > 0xFFFF) return Fail(error, "a kd leaf lists more than 65535 triangles");
        idTotal += node.ids.size();
    }

    std::mt19937 noise(options.noiseSeed);
    // Four bytes that carry no level data: zero for seed 0, otherwise the next number of a
    // generator started from the seed. The same seed gives the same file, and files of different
    // seeds differ only in these words. Each sector has eight of them.
    auto ignored = [&](Out& o) { o.U32(options.noiseSeed ? uint32_t(noise()) : 0u); };

    Out o(bytes);
    o.I32(int32_t(level.sectors.size()));
    // A capacity of zero or more is written as given, even when it differs from the real total; a
    // negative one asks for the exact count.
    o.I32(options.linkCapacity >= 0 ? options.linkCapacity : int32_t(linkTotal));
    at.areaCount = o.Here();
    o.U16(uint16_t(level.areas.size()));
    // All positions come first and all values after them, so two areas take 2 * 12 bytes and then
    // 2 * 4.
    for (const Area& a : level.areas) {
        o.F32(a.x);
        o.F32(a.y);
        o.F32(a.z);
    }
    for (const Area& a : level.areas) o.I32(a.value);

    for (const Sector& sector : level.sectors) {
        FileOffsets::SectorOffsets so;
        so.layerCount = o.Here();
        o.I32(int32_t(sector.layers.size()));
        // All triangle counts of the sector stand together ahead of the data, because the
        // per-layer arrays that follow do not repeat them.
        for (const Layer& layer : sector.layers) {
            so.triangleCount.push_back(o.Here());
            o.U16(uint16_t(layer.triangles.size()));
        }
        ignored(o);
        for (const Layer& layer : sector.layers) {
            // The offset marks the neighbours only. The layer's state words follow directly after
            // 12 bytes per triangle, so for 10 triangles they start 120 bytes later.
            so.neighbours.push_back(o.Here());
            for (const Triangle& t : layer.triangles)
                for (int32_t n : t.neighbour) o.I32(n);
            for (const Triangle& t : layer.triangles) o.U16(t.state);
        }
        ignored(o);
        for (const Layer& layer : sector.layers) {
            so.edgeFlag.push_back(o.Here());
            // The flag byte is written for every layer and the data only when it is set, so the
            // size of this part depends on the flags.
            o.U8(layer.hasEdgeBytes ? 1 : 0);
            if (layer.hasEdgeBytes)
                for (const Triangle& t : layer.triangles) o.U8(t.edgeByte);
        }
        ignored(o);
        for (const Layer& layer : sector.layers) {
            so.areaFlag.push_back(o.Here());
            o.U8(layer.hasAreas ? 1 : 0);
            if (layer.hasAreas)
                for (const Triangle& t : layer.triangles) o.U16(t.area);
        }
        ignored(o);
        so.categoryLayer = o.Here();
        // Eight bytes, one per category, with 254 for a category the sector lacks.
        for (uint8_t c : sector.categoryLayer) o.U8(c);
        ignored(o);
        ignored(o);
        for (const Layer& layer : sector.layers) {
            // Each triangle's count is followed at once by its ids, so records vary in length: 2
            // bytes without links, 10 with two. Only the first triangle's record has a noted
            // offset; the others are found by walking.
            so.linkCount.push_back(o.Here());
            for (const Triangle& t : layer.triangles) {
                o.U16(uint16_t(t.links.size()));
                for (uint32_t id : t.links) o.U32(id);
            }
        }
        ignored(o);
        so.vertexCount = o.Here();
        o.U16(uint16_t(sector.vertices.size()));
        for (const Vertex& v : sector.vertices) {
            o.I16(v.x);
            o.I16(v.y);
            o.I16(v.z);
        }
        ignored(o);
        for (const Layer& layer : sector.layers) {
            // Six bytes per triangle, indexing the sector's own vertex list just written. The
            // indices are not compared with the size of that list.
            so.vertexIndices.push_back(o.Here());
            for (const Triangle& t : layer.triangles)
                for (uint16_t v : t.v) o.U16(v);
        }
        at.sectors.push_back(std::move(so));
    }

    at.kdNodeCount = o.Here();
    o.I32(int32_t(level.kd.size()));
    // Follows the same rule as the link capacity, with the total over all leaves. A triangle
    // listed in several leaves counts once for each.
    o.I32(options.idCapacity >= 0 ? options.idCapacity : int32_t(idTotal));
    for (const KdNode& node : level.kd) {
        // A node takes 12 bytes plus 4 per id, so one with three ids takes 24. The length varies,
        // which is why each node's offset is kept.
        at.kdNodes.push_back(o.Here());
        o.U8(node.axis);
        o.F32(node.split);
        o.U8(node.side);
        o.I32(node.parent);
        o.U16(uint16_t(node.ids.size()));
        for (uint32_t id : node.ids) o.U32(id);
    }
    return true;
}

bool SaveFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    // Binary mode keeps bytes of value 10 from being expanded to line ends on Windows. An existing
    // file is emptied here, so a later failure leaves it incomplete.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return Fail(error, "cannot create " + path + ": " + std::strerror(errno));
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Flushing and closing may change errno, so the write's own value is saved for the message.
    // The file is closed even after a failed write.
    const int writeErrno = errno;
    // Output is buffered, so a full disk may show up only when flushing or closing; success needs
    // both.
    const bool flushed = std::fflush(f) == 0;
    const bool closed = std::fclose(f) == 0;
    if (!written) return Fail(error, "cannot write " + path + ": " + std::strerror(writeErrno));
    if (!flushed || !closed) return Fail(error, "cannot finish " + path + ": " + std::strerror(errno));
    return true;
}

namespace {

void AppendFloat(std::string& out, float v) {
    char text[40];
    // Nine significant digits are enough to read back the same float.
    std::snprintf(text, sizeof text, "%.9g", double(v));
    out += text;
}

// For integers only: std::to_string would cut a float to six decimals, which is why floats go
// through AppendFloat. An empty list gives a bare pair of brackets.
template <typename T>
void AppendList(std::string& out, const T& values) {
    out += '[';
    bool first = true;
    for (auto v : values) {
        if (!first) out += ',';
        first = false;
        out += std::to_string(v);
    }
    out += ']';
}

} // namespace

std::string ToJson(const Level& level, const WriteOptions& options) {
    // Capacities are printed as set, so a negative one stays negative here although WriteLevel
    // replaces it with the total. The noise seed is left out.
    std::string j = "{\"linkCapacity\":" + std::to_string(options.linkCapacity) +
                    ",\"idCapacity\":" + std::to_string(options.idCapacity) + ",\n\"areas\":[";
    for (size_t i = 0; i < level.areas.size(); ++i) {
        const Area& a = level.areas[i];
        j += i ? "," : "";
        j += '[';
        AppendFloat(j, a.x);
        j += ',';
        AppendFloat(j, a.y);
        j += ',';
        AppendFloat(j, a.z);
        j += "," + std::to_string(a.value) + "]";
    }
    j += "],\n\"sectors\":[";
    for (size_t s = 0; s < level.sectors.size(); ++s) {
        const Sector& sector = level.sectors[s];
        j += s ? ",\n" : "";
        j += "{\"categoryLayer\":";
        AppendList(j, std::vector<int>(std::begin(sector.categoryLayer), std::end(sector.categoryLayer)));
        j += ",\"vertices\":[";
        for (size_t v = 0; v < sector.vertices.size(); ++v) {
            j += v ? "," : "";
            AppendList(j, std::vector<int>{sector.vertices[v].x, sector.vertices[v].y, sector.vertices[v].z});
        }
        j += "],\"layers\":[";
        for (size_t l = 0; l < sector.layers.size(); ++l) {
            const Layer& layer = sector.layers[l];
            j += l ? "," : "";
            j += std::string("{\"edgeBytes\":") + (layer.hasEdgeBytes ? "true" : "false") +
                 ",\"areas\":" + (layer.hasAreas ? "true" : "false") + ",\"triangles\":[";
            for (size_t t = 0; t < layer.triangles.size(); ++t) {
                const Triangle& tri = layer.triangles[t];
                j += t ? "," : "";
                j += "{\"v\":";
                AppendList(j, std::vector<int>{tri.v[0], tri.v[1], tri.v[2]});
                // Edge byte and area are printed for every triangle, even where the layer's flags
                // make WriteLevel leave them out.
                j += ",\"state\":" + std::to_string(tri.state) + ",\"edge\":" + std::to_string(tri.edgeByte) +
                     ",\"area\":" + std::to_string(tri.area) + ",\"neighbours\":";
                // Neighbours print as signed numbers, so a missing one reads -1, while links print
                // as unsigned ids.
                AppendList(j, std::vector<int32_t>(std::begin(tri.neighbour), std::end(tri.neighbour)));
                j += ",\"links\":";
                AppendList(j, tri.links);
                j += '}';
            }
            j += "]}";
        }
        j += "]}";
    }
    j += "],\n\"kd\":[";
    for (size_t n = 0; n < level.kd.size(); ++n) {
        const KdNode& node = level.kd[n];
        j += n ? ",\n" : "";
        j += "{\"axis\":" + std::to_string(node.axis) + ",\"split\":";
        AppendFloat(j, node.split);
        j += ",\"side\":" + std::to_string(node.side) + ",\"parent\":" + std::to_string(node.parent) + ",\"ids\":";
        AppendList(j, node.ids);
        j += '}';
    }
    j += "]}\n";
    return j;
}

} // namespace levelfile
