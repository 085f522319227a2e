#pragma once
// The player's growable array. Its block comes from the player's hooks and grows by half its
// size; an array may instead run on a block its owner sized in advance (`fixed`), which it then
// never grows, shrinks or frees.
#include "swfplayer/base/SwfMemory.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace swfplayer {

template <typename T>
class SwfArray {
public:
    SwfArray() = default;
    // An array over a block the caller owns, holding room for capacity elements.
    SwfArray(T* block, int32_t capacity) : data_(block), capacity_(capacity), fixed_(1) {}
    SwfArray(const SwfArray& other) { copyFrom(other); }
    SwfArray(SwfArray&& other) noexcept
        : data_(other.data_), size_(other.size_), capacity_(other.capacity_), fixed_(other.fixed_) {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
        other.fixed_ = 0;
    }
    SwfArray& operator=(const SwfArray& other) {
        if (this != &other) {
            resize(0);
            copyFrom(other);
        }
        return *this;
    }
    SwfArray& operator=(SwfArray&& other) noexcept {
        if (this != &other) {
            clear();
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            fixed_ = other.fixed_;
            other.data_ = nullptr;
            other.size_ = other.capacity_ = 0;
            other.fixed_ = 0;
        }
        return *this;
    }
    ~SwfArray() { clear(); }

    int32_t size() const { return size_; }
    int32_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    bool isFixed() const { return fixed_ != 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](int32_t i) { return data_[i]; }
    const T& operator[](int32_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    bool inRange(int32_t i) const { return i >= 0 && i < size_; }

    // Destroys the elements from n on, grows the block when needed (to n + n / 2 slots) and
    // default-constructs the new elements. False when the block could not grow (a fixed array
    // too small, or memory refused); the array is then unchanged.
    bool resize(int32_t n) {
        if (n < 0) return false;
        if (n > capacity_) {
            if (fixed_) return false;
            int64_t grown = int64_t(n) + n / 2;
            if (grown > INT32_MAX / int64_t(sizeof(T))) return false;
            if (!reserveExactly(int32_t(grown))) return false;
        }
        for (int32_t i = n; i < size_; ++i) data_[i].~T();
        // Through a copy of the pointer: the elements' byte-sized fields could alias the
        // array's own, which the loop would read again for every element.
        T* const data = data_;
        for (int32_t i = size_; i < n; ++i) ::new (static_cast<void*>(data + i)) T();
        size_ = n;
        return true;
    }

    // Destroys the elements from n on; n at or above the size changes nothing. The stack of the
    // interpreter drops its operands this way, inline, many times an action.
    void truncate(int32_t n) {
        if (n < 0) n = 0;
        while (size_ > n) data_[--size_].~T();
    }

    // Appends a copy; when full the block grows to size + (size + 1) / 2 + 1 slots.
    bool pushBack(const T& element) {
        if (size_ == capacity_ && !growForPush()) return false;
        ::new (static_cast<void*>(data_ + size_)) T(element);
        ++size_;
        return true;
    }
    bool pushBack(T&& element) {
        if (size_ == capacity_ && !growForPush()) return false;
        ::new (static_cast<void*>(data_ + size_)) T(std::move(element));
        ++size_;
        return true;
    }
    // Appends an element built in its slot from the arguments (null when the block could not
    // grow): a value built aside and copied in is written in parts and then read whole, which
    // stalls the processor.
    template <typename... Args>
    T* emplaceBack(Args&&... args) {
        if (size_ == capacity_ && !growForPush()) return nullptr;
        T* slot = ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
        ++size_;
        return slot;
    }
    void popBack() {
        if (size_ > 0) data_[--size_].~T();
    }
    // Inserts at index (0..size), moving the later elements up.
    bool insert(int32_t index, const T& element) {
        if (index < 0 || index > size_) return false;
        T copy(element);
        if (size_ == capacity_ && !growForPush()) return false;
        ::new (static_cast<void*>(data_ + size_)) T();
        for (int32_t i = size_; i > index; --i) data_[i] = std::move(data_[i - 1]);
        data_[index] = std::move(copy);
        ++size_;
        return true;
    }
    // Removes the element at index, moving the later ones down.
    void removeAt(int32_t index) {
        if (!inRange(index)) return;
        for (int32_t i = index; i + 1 < size_; ++i) data_[i] = std::move(data_[i + 1]);
        data_[--size_].~T();
    }

    // Destroys every element; an array on its own block frees it.
    void clear() {
        for (int32_t i = 0; i < size_; ++i) data_[i].~T();
        size_ = 0;
        if (!fixed_) {
            // Most arrays of a call frame never hold an element: nothing to give back.
            if (data_) swf_free(data_);
            data_ = nullptr;
            capacity_ = 0;
        }
    }

    // Makes room for at least n elements without changing the size.
    bool reserve(int32_t n) {
        if (n <= capacity_) return true;
        if (fixed_) return false;
        return reserveExactly(n);
    }

private:
    bool growForPush() {
        if (fixed_) return false;
        int64_t grown = int64_t(size_) + (size_ + 1) / 2 + 1;
        if (grown > INT32_MAX / int64_t(sizeof(T))) return false;
        return reserveExactly(int32_t(grown));
    }

    bool reserveExactly(int32_t n) {
        size_t bytes = size_t(n) * sizeof(T);
        T* block;
        if constexpr (std::is_trivially_copyable_v<T>) {
            block = static_cast<T*>(swf_realloc(data_, bytes, size_t(capacity_) * sizeof(T)));
            if (!block) return false;
        } else {
            block = static_cast<T*>(swf_malloc(bytes));
            if (!block) return false;
            for (int32_t i = 0; i < size_; ++i) {
                ::new (static_cast<void*>(block + i)) T(std::move(data_[i]));
                data_[i].~T();
            }
            swf_free(data_);
        }
        data_ = block;
        capacity_ = n;
        return true;
    }

    void copyFrom(const SwfArray& other) {
        if (!reserve(other.size_)) return;
        for (int32_t i = 0; i < other.size_; ++i) ::new (static_cast<void*>(data_ + i)) T(other.data_[i]);
        size_ = other.size_;
    }

    T* data_ = nullptr;
    int32_t size_ = 0;
    int32_t capacity_ = 0;
    uint8_t fixed_ = 0;
};

} // namespace swfplayer
