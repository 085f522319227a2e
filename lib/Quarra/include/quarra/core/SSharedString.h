#pragma once
#include "quarra/core/detail/SSharedStringHeapEntry.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace quarra {

// A counted handle to an interned text. Two handles of equal texts hold the same entry, so
// comparing handles compares pointers. A default handle holds nothing.
class SSharedString {
public:
    SSharedString() = default;
    // Interns the text (or, with `create` false, only finds it). A null text gives a null handle.
    explicit SSharedString(const char* text, bool create = true)
        : entry_(SSharedStringHeapEntry::acquire(text, create)) {}
    SSharedString(const SSharedString& other) : entry_(other.entry_) {
        if (entry_) entry_->grab();
    }
    SSharedString(SSharedString&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}
    ~SSharedString() {
        if (entry_) SSharedStringHeapEntry::release(entry_);
    }

    // Takes the new entry before dropping the old one, so self-assignment is safe.
    SSharedString& operator=(const SSharedString& other) {
        if (other.entry_) other.entry_->grab();
        SSharedStringHeapEntry* old = std::exchange(entry_, other.entry_);
        if (old) SSharedStringHeapEntry::release(old);
        return *this;
    }
    SSharedString& operator=(SSharedString&& other) noexcept {
        if (this != &other) {
            SSharedStringHeapEntry* old = std::exchange(entry_, std::exchange(other.entry_, nullptr));
            if (old) SSharedStringHeapEntry::release(old);
        }
        return *this;
    }

    // The text, or null for a null handle.
    const char* c_str() const { return entry_ ? entry_->text() : nullptr; }
    SSharedStringHeapEntry* getEntry() const { return entry_; }
    explicit operator bool() const { return entry_ != nullptr; }

    bool operator==(const SSharedString& other) const { return entry_ == other.entry_; }

private:
    SSharedStringHeapEntry* entry_ = nullptr;
};

// The number of entries in the table (0 before the table exists).
size_t getSharedStringCount();
// The bytes dumpSharedStrings writes: the sum over all entries of (text length + 9).
size_t getSharedStringDumpSize();
// For every entry in table order: int32 (length + 1), the text with its NUL, int32 use count.
// The buffer must hold getSharedStringDumpSize() bytes; returns the bytes written, which is
// never more than `capacity` (entries that do not fit whole are left out).
size_t dumpSharedStrings(void* buffer, size_t capacity);
// Registers the table's engine start hook once. Modules whose own hooks use shared strings
// call it from their static initialisation, ahead of registering their hooks.
void registerSharedStringHeap();

} // namespace quarra
