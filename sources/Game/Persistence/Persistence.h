#pragma once
// The game's own files (progress, missions, preferences, tracking parameters) are sequences of
// tagged records: a 32-bit tag, the payload size (total size - 8) and the payload, all
// little-endian with no padding. Tags are small negative numbers (file headers) or four
// characters read as a big-endian number, so their letters stand reversed in the file.
#include <cstdint>
#include <string>

class DataStream;

// The tag of four characters, first character most significant.
constexpr int32_t MakeTag(const char (&code)[5]) {
    return int32_t(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                   uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
}

// The version word of the progress, mission and preferences files: 1.4.1 with the letter c.
constexpr int32_t kPersistenceVersion = 0x01040163;

class PersistenceRecord {
public:
    explicit PersistenceRecord(int32_t tag = 0) : tag(tag) {}
    virtual ~PersistenceRecord() = default;

    // The tag, the stored size (kept, not compared) and the payload. False when the payload is
    // malformed in a way a short read would not show (a negative string length).
    virtual bool Read(DataStream& stream);
    // The tag, the total size - 8 and the payload.
    virtual void Write(DataStream& stream);
    // The total size including the 8-byte head.
    int32_t GetSize() const { return 8 + GetPayloadSize(); }

    int32_t tag;
    int32_t payloadSize = 0;

protected:
    virtual bool ReadPayload(DataStream&) { return true; }
    virtual void WritePayload(DataStream&) {}
    virtual int32_t GetPayloadSize() const { return 0; }
};

// The head alone: what readers peek at to learn the next tag.
class RecordHead : public PersistenceRecord {
public:
    using PersistenceRecord::PersistenceRecord;
};

class IntRecord : public PersistenceRecord {
public:
    explicit IntRecord(int32_t tag = 0, int32_t value = 0) : PersistenceRecord(tag), value(value) {}
    int32_t value;

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 4; }
};

// Eight bytes moved raw.
class Int64Record : public PersistenceRecord {
public:
    explicit Int64Record(int32_t tag = 0, int64_t value = 0) : PersistenceRecord(tag), value(value) {}
    int64_t value;

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 8; }
};

// One byte: written 0 or 1, read true when non-zero.
class BoolRecord : public PersistenceRecord {
public:
    explicit BoolRecord(int32_t tag = 0, bool value = false) : PersistenceRecord(tag), value(value) {}
    bool value;

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 1; }
};

class FloatRecord : public PersistenceRecord {
public:
    explicit FloatRecord(int32_t tag = 0, float value = 0.0f) : PersistenceRecord(tag), value(value) {}
    float value;

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 4; }
};

class IntPairRecord : public PersistenceRecord {
public:
    explicit IntPairRecord(int32_t tag = 0, int32_t first = 0, int32_t second = 0)
        : PersistenceRecord(tag), first(first), second(second) {}
    int32_t first;
    int32_t second;

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 8; }
};

// An int32 length L and L bytes. A negative length, or one beyond the bytes that are there,
// fails the read (the bytes that came are kept).
class StringRecord : public PersistenceRecord {
public:
    explicit StringRecord(int32_t tag = 0, std::string value = std::string())
        : PersistenceRecord(tag), value(std::move(value)) {}
    std::string value;

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 4 + int32_t(value.size()); }
};

// Version word, file kind and an 8-byte value.
class OldFileHeaderRecord : public PersistenceRecord {
public:
    explicit OldFileHeaderRecord(int32_t tag = -2) : PersistenceRecord(tag) {}
    int32_t version = 0;
    int32_t kind = 0;
    int64_t value = 0;

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 16; }
};

// Version word, file kind, an 8-byte value and 16 bytes.
class FileHeaderRecord : public PersistenceRecord {
public:
    explicit FileHeaderRecord(int32_t tag = -3) : PersistenceRecord(tag) {}
    int32_t version = 0;
    int32_t kind = 0;
    int64_t value = 0;
    uint8_t bytes[16] = {};

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 32; }
};

// The base of the file objects: the records of one load or save go through the bound stream.
class Persistence {
public:
    Persistence() = default;
    virtual ~Persistence() = default;
    Persistence(const Persistence&) = delete;
    Persistence& operator=(const Persistence&) = delete;

    // Binds the stream the next operations use (null unbinds).
    void SetStream(DataStream* stream) { stream_ = stream; }
    DataStream* GetStream() const { return stream_; }

    // False without a stream or with its source closed; otherwise true when the record moved
    // exactly its total size (after the read, for ReadRecord).
    bool WriteRecord(PersistenceRecord& record);
    bool ReadRecord(PersistenceRecord& record);
    // ReadRecord, then back to where it started: readers peek with a RecordHead to learn the
    // next tag (false when fewer than 8 bytes remain).
    bool PeekRecord(PersistenceRecord& record);

private:
    bool Usable() const;

    DataStream* stream_ = nullptr;
};
