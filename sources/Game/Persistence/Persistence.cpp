/*
 * Records turn themselves into bytes and back: the base class handles the tag and size, and each
 * type's payload methods handle the rest. Persistence runs them on the bound stream and compares
 * the distance moved with GetSize, which is how short reads and writes show up. So a type's
 * ReadPayload, WritePayload and GetPayloadSize must agree on field order and byte count, and a
 * change to one needs the others changed too.
 */
#include "Game/Persistence/Persistence.h"

#include "IO/DataStream/DataStream.h"

#include <cstring>

bool PersistenceRecord::Read(DataStream& s) {
    // The stream's tag replaces the one the record was built with, and no mismatch is reported; a
    // caller that expects a certain tag must compare it afterwards.
    tag = s.ReadInt();
    payloadSize = s.ReadInt();
    return ReadPayload(s);
}

void PersistenceRecord::Write(DataStream& s) {
    s.WriteInt(tag);
    // Computed from the current value, not from payloadSize, which only Read sets. A StringRecord
    // holding "abc" has 15 bytes in total and stores 7.
    s.WriteInt(GetSize() - 8);
    WritePayload(s);
}

bool IntRecord::ReadPayload(DataStream& s) {
    value = s.ReadInt();
    return true;
}

void IntRecord::WritePayload(DataStream& s) {
    s.WriteInt(value);
}

bool Int64Record::ReadPayload(DataStream& s) {
    value = s.ReadInt64();
    return true;
}

void Int64Record::WritePayload(DataStream& s) {
    s.WriteInt64(value);
}

bool BoolRecord::ReadPayload(DataStream& s) {
    value = s.ReadBool();
    return true;
}

void BoolRecord::WritePayload(DataStream& s) {
    s.WriteBool(value);
}

bool FloatRecord::ReadPayload(DataStream& s) {
    value = s.ReadFloat();
    return true;
}

void FloatRecord::WritePayload(DataStream& s) {
    s.WriteFloat(value);
}

bool IntPairRecord::ReadPayload(DataStream& s) {
    first = s.ReadInt();
    second = s.ReadInt();
    return true;
}

void IntPairRecord::WritePayload(DataStream& s) {
    s.WriteInt(first);
    s.WriteInt(second);
}

bool StringRecord::ReadPayload(DataStream& s) {
    const int32_t length = s.ReadInt();
    if (length < 0) return false;
    value.clear();
    // Grows only by what comes, so a damaged length never asks for more memory than the
    // bytes that are there.
    int32_t left = length;
    while (left > 0) {
        // A length of 10000 is read as 4096, 4096 and 1808 bytes.
        const int32_t want = left < 4096 ? left : 4096;
        const size_t at = value.size();
        value.resize(at + size_t(want));
        const int32_t got = s.Read(&value[at], want);
        // Cuts off the part of the piece that didn't arrive, so value holds only bytes really
        // read.
        value.resize(at + size_t(got > 0 ? got : 0));
        if (got < want) return false;
        left -= got;
    }
    return true;
}

void StringRecord::WritePayload(DataStream& s) {
    s.WriteInt(int32_t(value.size()));
    s.Write(value.data(), int32_t(value.size()));
}

bool OldFileHeaderRecord::ReadPayload(DataStream& s) {
    version = s.ReadInt();
    kind = s.ReadInt();
    value = s.ReadInt64();
    return true;
}

void OldFileHeaderRecord::WritePayload(DataStream& s) {
    s.WriteInt(version);
    s.WriteInt(kind);
    s.WriteInt64(value);
}

bool FileHeaderRecord::ReadPayload(DataStream& s) {
    version = s.ReadInt();
    kind = s.ReadInt();
    value = s.ReadInt64();
    // Cleared first, so a short read doesn't leave bytes of an earlier record. The count isn't
    // checked here; ReadRecord's size comparison covers it.
    std::memset(bytes, 0, sizeof bytes);
    s.Read(bytes, int32_t(sizeof bytes));
    return true;
}

void FileHeaderRecord::WritePayload(DataStream& s) {
    s.WriteInt(version);
    s.WriteInt(kind);
    s.WriteInt64(value);
    s.Write(bytes, int32_t(sizeof bytes));
}

bool Persistence::Usable() const {
    return stream_ && stream_->GetSource() && stream_->GetSource()->IsOpen();
}

bool Persistence::WriteRecord(PersistenceRecord& record) {
    if (!Usable()) return false;
    const int32_t start = stream_->Tell();
    record.Write(*stream_);
    return stream_->Tell() - start == record.GetSize();
}

bool Persistence::ReadRecord(PersistenceRecord& record) {
    if (!Usable()) return false;
    const int32_t start = stream_->Tell();
    const bool wellFormed = record.Read(*stream_);
    // GetSize must be taken after the read, because a string's size depends on the value just
    // loaded: 5 characters make 8 + 4 + 5 = 17 bytes.
    return wellFormed && stream_->Tell() - start == record.GetSize();
}

bool Persistence::PeekRecord(PersistenceRecord& record) {
    if (!Usable()) return false;
    const int32_t start = stream_->Tell();
    const bool whole = ReadRecord(record);
    // The way back is the distance really moved, not GetSize, since a failed read may stop early.
    // The record keeps what was read.
    const int32_t consumed = stream_->Tell() - start;
    if (consumed != 0) stream_->Seek(-consumed, 1);
    return whole;
}
