#pragma once
// The game's audio table files (.gmap, .array) read from a block of bytes: little-endian ints,
// floats, one-byte flags, strings with an int length and lists with an int count. Every count is
// checked against the bytes left before anything is made of it; the first failure is logged with
// the table's name and ends the reading (ok() turns false and every later read answers nothing).
#include "kzf/console/Console.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class TableCursor {
public:
    TableCursor(const void* data, int32_t size, const char* name)
        : at_(static_cast<const uint8_t*>(data)), end_(at_ + (data && size > 0 ? size : 0)), name_(name) {}

    bool ok() const { return ok_; }
    int64_t left() const { return end_ - at_; }
    void fail(int32_t record, const char* what, int64_t value) {
        if (!ok_) return;
        ok_ = false;
        kzf::Println("%s: record %d: %s %lld does not fit the %lld bytes left: the table ends before it", name_,
                     int(record), what, static_cast<long long>(value), static_cast<long long>(left()));
    }
    int32_t i32(int32_t record, const char* what) {
        uint32_t v = 0;
        if (!take(&v, 4, record, what)) return 0;
        return int32_t(v);
    }
    float f32(int32_t record, const char* what) {
        float v = 0.0f;
        take(&v, 4, record, what);
        return v;
    }
    bool flag(int32_t record, const char* what) {
        uint8_t v = 0;
        take(&v, 1, record, what);
        return v != 0;
    }
    // A count whose elements, each at least minBytes long, fit the bytes left.
    int32_t count(int32_t record, const char* what, int32_t minBytes) {
        const int32_t n = i32(record, what);
        if (!ok_) return 0;
        if (n < 0 || int64_t(n) * minBytes > left()) {
            fail(record, what, n);
            return 0;
        }
        return n;
    }
    std::string str(int32_t record, const char* what) {
        const int32_t n = count(record, what, 1);
        if (!ok_ || n == 0) return {};
        std::string s(reinterpret_cast<const char*>(at_), size_t(n));
        at_ += n;
        return s;
    }
    std::vector<std::string> strs(int32_t record, const char* what) {
        std::vector<std::string> out;
        const int32_t n = count(record, what, 4);
        out.reserve(size_t(n));
        for (int32_t i = 0; i < n && ok_; ++i) out.push_back(str(record, what));
        return out;
    }
    std::vector<int32_t> ints(int32_t record, const char* what) {
        std::vector<int32_t> out;
        const int32_t n = count(record, what, 4);
        out.reserve(size_t(n));
        for (int32_t i = 0; i < n && ok_; ++i) out.push_back(i32(record, what));
        return out;
    }

private:
    bool take(void* out, int32_t bytes, int32_t record, const char* what) {
        if (!ok_) return false;
        if (left() < bytes) {
            fail(record, what, bytes);
            return false;
        }
        std::memcpy(out, at_, size_t(bytes));
        at_ += bytes;
        return true;
    }

    const uint8_t* at_;
    const uint8_t* end_;
    const char* name_;
    bool ok_ = true;
};

