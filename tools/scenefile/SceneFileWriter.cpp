/*
 * Collects records, labels and field writes, then turns them into one byte image. The adding and
 * setting calls check almost nothing and just append to lists, so a place can be used before its
 * record exists. build() does the checking: it places records inside their regions, resolves
 * labels, counts the pointer fields, fixes the file offsets of the regions and finally writes the
 * bytes. That order matters, because the size of the relocation table moves everything behind it.
 * The resulting SSceneFile can then be patched and saved.
 */
#include "SceneFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace scenefile {

namespace {

// Rounds up to a multiple of align, which must not be zero: 5 with align 4 gives 8, and 8 stays 8.
uint32_t alignUp(uint32_t value, uint32_t align) {
    return (value + align - 1) / align * align;
}

// Little-endian store into existing bytes; the caller guarantees that at + 4 lies within the
// vector.
void put32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = uint8_t(value >> (8 * k));
}

} // namespace

// --- SSceneFile -------------------------------------------------------------------------------

uint32_t SSceneFile::get32(uint32_t offset) const {
    uint32_t v = 0;
    // Goes from the highest byte down to assemble a little-endian value, taking bytes past the end
    // as 0.
    for (int k = 3; k >= 0; --k) v = (v << 8) | (offset + k < Bytes.size() ? Bytes[offset + k] : 0);
    return v;
}

void SSceneFile::put32(uint32_t offset, uint32_t value) {
    // The sum is formed in size_t so that an offset near the top of the 32-bit range does not
    // wrap. Bytes added by the growth are zero.
    if (Bytes.size() < size_t(offset) + 4) Bytes.resize(size_t(offset) + 4);
    // The qualification is needed because the member function hides the free function of the same
    // name.
    scenefile::put32(Bytes, offset, value);
}

bool SSceneFile::saveReplacing(const std::string& path) const {
    const std::string partial = path + ".partial";
    // The partial file is in the same directory as the target, which keeps the rename within one
    // directory, where it replaces the old file in one step.
    if (save(partial) && std::rename(partial.c_str(), path.c_str()) == 0) return true;
    // remove() may change errno, so the cause of the failure is kept across it.
    const int saved = errno;
    std::remove(partial.c_str());
    errno = saved;
    return false;
}

bool SSceneFile::save(const std::string& path) const {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < Bytes.size()) {
        // write() may accept fewer bytes than asked, hence the loop; an interrupted call that
        // wrote nothing is simply repeated.
        const ssize_t n = ::write(fd, Bytes.data() + done, Bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return false;
        }
        done += size_t(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    return ::close(fd) == 0;
}

// --- CSceneFileWriter -------------------------------------------------------------------------

CSceneFileWriter::CSceneFileWriter() {
    // The resident region has to be element 0, because kResident is used directly as an index.
    Regions.push_back(SRegion{EKind::Resident, "", {}});
}

void CSceneFileWriter::setDependency(const std::string& name) {
    if (name.empty()) {
        HasDependency = false;
        return;
    }
    // The length counts the terminating zero: "ab" is stored with length 3, and build() pads the
    // three bytes to four.
    setDependencyRaw(uint32_t(name.size() + 1), name + std::string(1, '\0'));
}

void CSceneFileWriter::setDependencyRaw(uint32_t length, const std::string& bytes) {
    HasDependency = true;
    DependencyLength = length;
    DependencyBytes = bytes;
}

// Returns the existing label when the name is known, which joins a forward reference to its
// record: label("mesh") creates an id without a record, and a later addRecord named mesh fills in
// that same id. An empty name gets a fresh label on each call.
uint32_t CSceneFileWriter::newLabel(const std::string& name) {
    if (!name.empty()) {
        auto it = Names.find(name);
        if (it != Names.end()) return it->second;
    }
    Labels.push_back(SLabel{name, 0xFFFFFFFFu});
    const uint32_t id = uint32_t(Labels.size() - 1);
    if (!name.empty()) Names.emplace(name, id);
    return id;
}

SPlace CSceneFileWriter::label(const std::string& name, uint32_t offset) {
    return SPlace{newLabel(name), offset};
}

RegionId CSceneFileWriter::addBlock(const std::string& name) {
    Regions.push_back(SRegion{EKind::Block, name, {}});
    const RegionId region = RegionId(Regions.size() - 1);
    const uint32_t id = newLabel(name);
    // The high bit marks a region instead of a record index, so record indices have to stay below
    // 0x80000000.
    Labels[id].Record = kRegionStart | region;
    return region;
}

// Searches by region, so it also works for a block without a name. The result is an unset place
// when no label stands for the start of that region.
SPlace CSceneFileWriter::blockStart(RegionId block) const {
    for (uint32_t id = 0; id < Labels.size(); ++id)
        if (Labels[id].Record == (kRegionStart | block)) return SPlace{id, 0};
    return SPlace{};
}

// Creates no label: the name is kept in the region, where streamByName finds it.
RegionId CSceneFileWriter::addStream(const std::string& name) {
    Regions.push_back(SRegion{EKind::Stream, name, {}});
    return RegionId(Regions.size() - 1);
}

RegionId CSceneFileWriter::streamByName(const std::string& name) const {
    for (RegionId r = 0; r < Regions.size(); ++r)
        if (Regions[r].Kind == EKind::Stream && Regions[r].Name == name) return r;
    return kInvalidRegion;
}

SPlace CSceneFileWriter::addRecord(RegionId region, uint32_t size, uint32_t align, const std::string& name) {
    Records.push_back(SRecord{region, align, std::vector<uint8_t>(size, 0)});
    const uint32_t record = uint32_t(Records.size() - 1);
    // The region's list holds indices into Records, in layout order. A record with an unknown
    // region enters no list and makes build() fail.
    if (region < Regions.size()) Regions[region].Records.push_back(record);
    const uint32_t id = newLabel(name);
    Labels[id].Record = record;
    return SPlace{id, 0};
}

SPlace CSceneFileWriter::addBytes(RegionId region, const void* data, uint32_t size, uint32_t align,
                                  const std::string& name) {
    SPlace place = addRecord(region, size, align, name);
    // addRecord has just appended the record, so it is the last one. With size 0 the copy is
    // skipped, and data may then be null.
    if (size) std::memcpy(Records.back().Bytes.data(), data, size);
    return place;
}

SPlace CSceneFileWriter::addString(RegionId region, const std::string& text, const std::string& name) {
    return addBytes(region, text.c_str(), uint32_t(text.size() + 1), 1, name);
}

void CSceneFileWriter::setU16(SPlace at, uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    setBytes(at, b, 2);
}

void CSceneFileWriter::setU32(SPlace at, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    setBytes(at, b, 4);
}

void CSceneFileWriter::setF32(SPlace at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    setU32(at, bits);
}

void CSceneFileWriter::setBytes(SPlace at, const void* data, uint32_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The bytes are copied, so the caller's buffer may go away before build(). Writes are replayed
    // in call order, and a later one wins where two overlap.
    Writes.push_back(SWrite{at, std::vector<uint8_t>(p, p + size)});
}

void CSceneFileWriter::setPointer(SPlace slot, SPlace target) {
    Pointers.push_back(SPointer{slot, target});
}

void CSceneFileWriter::setOnDemand(SPlace record, RegionId stream, int32_t firstKey, int32_t lastKey) {
    OnDemandFields.push_back(SOnDemandField{record, stream, firstKey, lastKey});
}

// Works from the collected lists without changing them, so one writer can be built repeatedly. out
// is cleared first, and a failure can leave it partly filled.
bool CSceneFileWriter::build(SSceneFile& out, std::string* error) const {
    auto fail = [error](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    out = SSceneFile{};

    // Offsets of records inside their regions.
    const uint32_t regionCount = uint32_t(Regions.size());
    std::vector<uint32_t> inner(Records.size(), 0);
    std::vector<uint32_t> regionSize(regionCount, 0);
    for (RegionId r = 0; r < regionCount; ++r) {
        // A block starts at 4 to leave room for its lead word. With a 5-byte record and then a
        // 2-byte record of alignment 2, the first lies at 4, the second at 10, and the block is 12
        // bytes long.
        uint32_t cursor = Regions[r].Kind == EKind::Block ? 4 : 0;
        for (uint32_t record : Regions[r].Records) {
            const uint32_t align = Records[record].Align;
            // Checked before alignUp, which divides by this value.
            if (align != 1 && align != 2 && align != 4) return fail("a record's alignment is not 1, 2 or 4");
            cursor = alignUp(cursor, align);
            inner[record] = cursor;
            cursor += uint32_t(Records[record].Bytes.size());
        }
        regionSize[r] = alignUp(cursor, 4);
    }
    for (const SRecord& record : Records)
        if (record.Region >= regionCount) return fail("a record of an unknown region");

    // A place as (region, offset in the region), with the bytes its record has from there.
    struct SResolved {
        RegionId Region;
        uint32_t Inner;
        uint32_t Left;
    };
    // Turns a label and offset into a position within a region. An offset equal to the size is
    // accepted with Left 0: a pointer may target the end of a record, while a field there fails
    // its own check on Left.
    auto resolve = [&](SPlace place, SResolved& where, const char* what) -> bool {
        if (!place.isSet() || place.Label >= Labels.size()) return fail(std::string(what) + ": a place without a label");
        const SLabel& label = Labels[place.Label];
        // This test must precede the one for kRegionStart, because the value for no record has
        // that bit set as well.
        if (label.Record == 0xFFFFFFFFu)
            return fail(std::string(what) + ": the name \"" + label.Name + "\" names no record");
        uint32_t size;
        if (label.Record & kRegionStart) {
            where.Region = label.Record & ~kRegionStart;
            where.Inner = 0;
            size = regionSize[where.Region];
        } else {
            where.Region = Records[label.Record].Region;
            where.Inner = inner[label.Record];
            size = uint32_t(Records[label.Record].Bytes.size());
        }
        if (place.Offset > size) return fail(std::string(what) + ": offset beyond its record");
        where.Inner += place.Offset;
        where.Left = size - place.Offset;
        return true;
    };

    // Pointer fields: the last one set for a slot counts.
    struct SField {
        SResolved Slot;
        SResolved Target;
    };
    std::vector<SField> fields;
    {
        // Keyed by resolved position, not by label, since different labels can name the same byte.
        // A repeated slot replaces the field at its old index, so it is counted once.
        std::map<std::pair<RegionId, uint32_t>, size_t> bySlot;
        for (const SPointer& p : Pointers) {
            SField f;
            if (!resolve(p.Slot, f.Slot, "pointer slot") || !resolve(p.Target, f.Target, "pointer target")) return false;
            if (f.Slot.Left < 4) return fail("a pointer slot runs past the end of its record");
            if (Regions[f.Slot.Region].Kind == EKind::Stream && f.Target.Region != f.Slot.Region)
                return fail("a pointer of an on-demand record designates a place outside its data");
            auto [it, added] = bySlot.emplace(std::make_pair(f.Slot.Region, f.Slot.Inner), fields.size());
            if (added) fields.push_back(f);
            else fields[it->second] = f;
        }
    }
    std::vector<uint32_t> streamEntries(regionCount, 0);
    // Entry 0 is counted even when nothing else is. A root and three pointers outside the streams
    // give n = 5, so the table takes 20 bytes and L is 80.
    uint32_t n = 1 + (Root.isSet() ? 1 : 0);
    for (const SField& f : fields) {
        if (Regions[f.Slot.Region].Kind == EKind::Stream) ++streamEntries[f.Slot.Region];
        else ++n;
    }

    // File offsets of the regions.
    const uint32_t L = kHeaderSize + 4 * n;
    uint32_t dependencyAt = 40;
    uint32_t cursor = L;
    if (HasDependency) {
        dependencyAt = cursor;
        cursor += 4 + alignUp(uint32_t(DependencyBytes.size()), 4);
    }
    // L, the padded dependency and the region sizes are multiples of 4, so regions start at
    // multiples of 4 and the alignment worked out inside a region also holds in the file.
    std::vector<uint32_t> regionAt(regionCount, 0);
    regionAt[kResident] = cursor;
    cursor += regionSize[kResident];
    const uint32_t B = cursor;
    std::vector<RegionId> blocks, streams;
    for (RegionId r = 0; r < regionCount; ++r) {
        if (Regions[r].Kind == EKind::Block) blocks.push_back(r);
        if (Regions[r].Kind == EKind::Stream) streams.push_back(r);
    }
    if (!blocks.empty()) {
        // The table of 8 bytes per block comes before the first block; without blocks the area is
        // empty and B equals streamStart.
        cursor += 8 * uint32_t(blocks.size());
        for (RegionId r : blocks) {
            regionAt[r] = cursor;
            out.BlockOffsets.push_back(cursor);
            cursor += regionSize[r];
        }
    }
    const uint32_t blockArea = cursor - B;
    const uint32_t streamStart = cursor;
    for (RegionId r : streams) {
        out.StreamOffsets.push_back(cursor);
        // A stream's entries precede its data, so regionAt points past them, whereas StreamOffsets
        // keeps the start of the entries.
        regionAt[r] = cursor + 4 * streamEntries[r];
        cursor += 4 * streamEntries[r] + regionSize[r];
    }
    const uint32_t S = cursor;
    auto fileOffset = [&](const SResolved& where) { return regionAt[where.Region] + where.Inner; };

    // Bytes.
    std::vector<uint8_t> bytes(S, 0);
    std::memcpy(bytes.data(), "BRES", 4);
    bytes[6] = uint8_t(Flags);
    bytes[7] = uint8_t(Flags >> 8);
    put32(bytes, 8, kHeaderSize);
    put32(bytes, 12, S);
    put32(bytes, 16, n);
    put32(bytes, 20, Base);
    put32(bytes, 24, kHeaderSize);
    put32(bytes, 36, dependencyAt);
    put32(bytes, 44, blockArea);
    put32(bytes, 48, uint32_t(blocks.size()));
    put32(bytes, 52, BlockMode);
    put32(bytes, 56, S - streamStart);
    if (HasDependency) {
        put32(bytes, dependencyAt, DependencyLength);
        std::memcpy(bytes.data() + dependencyAt + 4, DependencyBytes.data(), DependencyBytes.size());
    }
    for (size_t j = 0; j < blocks.size(); ++j) {
        put32(bytes, B + 8 * uint32_t(j), regionSize[blocks[j]]);
        put32(bytes, B + 8 * uint32_t(j) + 4, regionAt[blocks[j]]);
    }
    // Record contents go in first, then the field writes, on-demand records and pointers, so that
    // later steps overwrite the placeholder zeros.
    for (uint32_t record = 0; record < Records.size(); ++record)
        if (!Records[record].Bytes.empty())
            std::memcpy(bytes.data() + regionAt[Records[record].Region] + inner[record], Records[record].Bytes.data(),
                        Records[record].Bytes.size());
    for (const SWrite& w : Writes) {
        SResolved where;
        if (!resolve(w.At, where, "field")) return false;
        if (w.Bytes.size() > where.Left) return fail("a field runs past the end of its record");
        std::memcpy(bytes.data() + fileOffset(where), w.Bytes.data(), w.Bytes.size());
    }
    for (const SOnDemandField& f : OnDemandFields) {
        SResolved where;
        if (!resolve(f.At, where, "on-demand record")) return false;
        if (where.Left < 28) return fail("an on-demand record needs 28 bytes");
        if (f.Stream >= regionCount || Regions[f.Stream].Kind != EKind::Stream)
            return fail("an on-demand record of a region that is not an on-demand data");
        const uint32_t at = fileOffset(where);
        put32(bytes, at, uint32_t(f.First));
        put32(bytes, at + 4, uint32_t(f.Last));
        put32(bytes, at + 8, 0);
        put32(bytes, at + 12, streamEntries[f.Stream]);
        // Steps back from the data to the first entry of the stream, the same value as in
        // StreamOffsets.
        put32(bytes, at + 16, regionAt[f.Stream] - 4 * streamEntries[f.Stream]);
        put32(bytes, at + 20, regionSize[f.Stream]);
        put32(bytes, at + 24, 0);
    }

    // Relocation tables.
    std::vector<uint32_t> slots; // file offsets of resident and block slots
    if (Root.isSet()) {
        SResolved root;
        if (!resolve(Root, root, "root")) return false;
        put32(bytes, 32, Base + fileOffset(root));
        // The root field is in the header, before any record, so 32 sorts to the front of the
        // slots.
        slots.push_back(32);
    }
    std::vector<std::vector<std::pair<uint32_t, int32_t>>> streamSlots(regionCount);
    for (const SField& f : fields) {
        if (Regions[f.Slot.Region].Kind == EKind::Stream) {
            // Relative to the slot and without Base: a slot at 12 with its target at 4 stores -8.
            // The unsigned difference wraps and becomes negative in the cast.
            streamSlots[f.Slot.Region].emplace_back(f.Slot.Inner, int32_t(f.Target.Inner - f.Slot.Inner));
        } else {
            const uint32_t at = fileOffset(f.Slot);
            put32(bytes, at, Base + fileOffset(f.Target));
            slots.push_back(at);
        }
    }
    std::sort(slots.begin(), slots.end());
    uint32_t entryZero = Base + 24;
    if (EntryZero.isSet()) {
        SResolved zero;
        if (!resolve(EntryZero, zero, "entry 0")) return false;
        entryZero = Base + fileOffset(zero);
    }
    put32(bytes, kHeaderSize, entryZero);
    // slots holds n - 1 elements, the same root and fields counted for n, so the entries exactly
    // fill the table up to L.
    for (size_t i = 0; i < slots.size(); ++i) put32(bytes, kHeaderSize + 4 * uint32_t(i + 1), Base + slots[i]);
    for (RegionId r : streams) {
        std::sort(streamSlots[r].begin(), streamSlots[r].end());
        const uint32_t count = streamEntries[r];
        const uint32_t table = regionAt[r] - 4 * count;
        for (uint32_t i = 0; i < count; ++i) {
            const auto [slot, relative] = streamSlots[r][i];
            // The value is the distance from the entry itself to its slot. With two slots at 0 and
            // 8 the entries are 8 and 12: the second entry lies at table + 4, and 12 further is
            // table + 16, which is data offset 8.
            put32(bytes, table + 4 * i, slot + 4 * count - 4 * i);
            put32(bytes, regionAt[r] + slot, uint32_t(relative));
        }
    }

    out.Bytes = std::move(bytes);
    out.Base = Base;
    out.RelocationCount = n;
    out.Boundary = B;
    out.BlockAreaSize = blockArea;
    out.StreamAreaOffset = streamStart;
    out.LabelOffsets.assign(Labels.size(), 0);
    for (uint32_t id = 0; id < Labels.size(); ++id) {
        SResolved where;
        // A name that was mentioned but never given a record keeps offset 0 in LabelOffsets and is
        // left out of Labels.
        if (Labels[id].Record == 0xFFFFFFFFu) continue;
        if (!resolve(SPlace{id, 0}, where, "label")) return false;
        out.LabelOffsets[id] = fileOffset(where);
        if (!Labels[id].Name.empty()) out.Labels[Labels[id].Name] = out.LabelOffsets[id];
    }
    return true;
}

} // namespace scenefile
