#pragma once
// Counted player objects with their weak proxies, and the strong and weak references over
// them. An object starts at count 0; the first strong reference takes the first count, and the
// last one to go destroys it. A weak proxy outlives its object while weak references hold it,
// and its `alive` byte is all they read.
#include "swfplayer/base/SwfMemory.h"

#include <cstdint>

namespace swfplayer {

struct SwfWeakProxy : SwfAllocated {
    int32_t count = 1;   // holders, the object itself included
    uint8_t alive = 1;
    void addRef() { ++count; }
    void dropRef() {
        if (--count == 0) delete this;
    }
};

class SwfRefCounted : public SwfAllocated {
public:
    SwfRefCounted() = default;
    SwfRefCounted(const SwfRefCounted&) = delete;
    SwfRefCounted& operator=(const SwfRefCounted&) = delete;
    virtual ~SwfRefCounted();

    void addRef() const { ++refCount_; }
    // At 0 the object destroys itself and returns its memory through swf_free.
    void dropRef() const {
        if (--refCount_ == 0) delete this;
    }
    int32_t getRefCount() const { return refCount_; }
    // The object's proxy, made on first request.
    SwfWeakProxy* getWeakProxy() const;

private:
    mutable int32_t refCount_ = 0;
    mutable SwfWeakProxy* weakProxy_ = nullptr;
};

// A strong reference. Taking a new target counts it before the old one is dropped, so that a
// target reachable only through the old one survives the assignment.
template <typename T>
class SwfPtr {
public:
    SwfPtr() = default;
    SwfPtr(T* p) : p_(p) {   // NOLINT: adopting a raw pointer counts it
        if (p_) p_->addRef();
    }
    SwfPtr(const SwfPtr& other) : SwfPtr(other.p_) {}
    template <typename U>
    SwfPtr(const SwfPtr<U>& other) : SwfPtr(other.get()) {}
    SwfPtr(SwfPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ~SwfPtr() {
        if (p_) p_->dropRef();
    }
    SwfPtr& operator=(T* p) {
        if (p != p_) {
            if (p) p->addRef();
            T* old = p_;
            p_ = p;
            if (old) old->dropRef();
        }
        return *this;
    }
    SwfPtr& operator=(const SwfPtr& other) { return *this = other.p_; }
    SwfPtr& operator=(SwfPtr&& other) noexcept {
        if (this != &other) {
            T* old = p_;
            p_ = other.p_;
            other.p_ = nullptr;
            if (old) old->dropRef();
        }
        return *this;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const T* p) const { return p_ == p; }
    bool operator!=(const T* p) const { return p_ != p; }
    void reset() { *this = static_cast<T*>(nullptr); }

private:
    T* p_ = nullptr;
};

// A weak reference: the target's proxy and the raw pointer. Reading it after the target died
// lets go of the proxy and answers null.
template <typename T>
class SwfWeakPtr {
public:
    SwfWeakPtr() = default;
    SwfWeakPtr(T* p) { set(p); }   // NOLINT
    SwfWeakPtr(const SwfWeakPtr& other) { copyFrom(other); }
    SwfWeakPtr& operator=(const SwfWeakPtr& other) {
        if (this != &other) {
            reset();
            copyFrom(other);
        }
        return *this;
    }
    SwfWeakPtr& operator=(T* p) {
        set(p);
        return *this;
    }
    ~SwfWeakPtr() { reset(); }

    void set(T* p) {
        SwfWeakProxy* proxy = p ? p->getWeakProxy() : nullptr;
        if (proxy) proxy->addRef();
        if (proxy_) proxy_->dropRef();
        proxy_ = proxy;
        // Without a proxy (memory refused) the target could not be watched: hold nothing.
        p_ = proxy ? p : nullptr;
    }
    // The target, or null once it died (the proxy is then let go).
    T* get() const {
        if (p_ && proxy_ && !proxy_->alive) {
            proxy_->dropRef();
            proxy_ = nullptr;
            p_ = nullptr;
        }
        return p_;
    }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() {
        if (proxy_) proxy_->dropRef();
        proxy_ = nullptr;
        p_ = nullptr;
    }
    // The raw pointer without the liveness test (for identity comparisons only).
    T* rawPointer() const { return p_; }
    SwfWeakProxy* proxy() const { return proxy_; }

private:
    void copyFrom(const SwfWeakPtr& other) {
        proxy_ = other.proxy_;
        p_ = other.p_;
        if (proxy_) proxy_->addRef();
    }
    mutable SwfWeakProxy* proxy_ = nullptr;
    mutable T* p_ = nullptr;
};

} // namespace swfplayer
