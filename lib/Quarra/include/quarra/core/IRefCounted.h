#pragma once
#include <atomic>
#include <cstdint>
#include <utility>

namespace quarra {

// The virtual base of engine objects shared through counted references. A new object starts
// at 0; the first counted reference raises it to 1 and the last drop destroys it. Counts change
// with sequentially consistent read-modify-writes, so objects may be grabbed and dropped on any
// thread; the object itself is not locked. An object held by counted references is never
// deleted directly.
class IRefCounted {
public:
    explicit IRefCounted(int32_t initialCount = 0) : useCount_(initialCount) {}
    virtual ~IRefCounted() = default;
    // Called when the last reference goes, before destruction. Empty in the engine.
    virtual void onLastRelease() {}

    void grab() const { useCount_.fetch_add(1); }
    // Returns true when this drop destroyed the object.
    bool drop() const {
        if (useCount_.fetch_sub(1) == 1) {
            IRefCounted* self = const_cast<IRefCounted*>(this);
            self->onLastRelease();
            delete self;
            return true;
        }
        return false;
    }
    int32_t getReferenceCount() const { return useCount_.load(std::memory_order_acquire); }

    IRefCounted(const IRefCounted&) = delete;
    IRefCounted& operator=(const IRefCounted&) = delete;

protected:
    // For classes with their own release rule: the count itself, to decide on a value and
    // change it in one step.
    std::atomic<int32_t>& referenceCounter() const { return useCount_; }

private:
    mutable std::atomic<int32_t> useCount_;
};

// The engine's intrusive pointer: copying grabs, destruction and reassignment drop the old
// object after taking the new one, so self-assignment is safe.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* p) : p_(p) {
        if (p_) p_->grab();
    }
    RefPtr(const RefPtr& o) : RefPtr(o.p_) {}
    RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    RefPtr(const RefPtr<U>& o) : RefPtr(o.get()) {}
    ~RefPtr() {
        if (p_) p_->drop();
    }

    RefPtr& operator=(const RefPtr& o) {
        reset(o.p_);
        return *this;
    }
    RefPtr& operator=(RefPtr&& o) noexcept {
        if (this != &o) {
            T* old = std::exchange(p_, std::exchange(o.p_, nullptr));
            if (old) old->drop();
        }
        return *this;
    }
    RefPtr& operator=(T* p) {
        reset(p);
        return *this;
    }

    void reset(T* p = nullptr) {
        if (p) p->grab();
        T* old = std::exchange(p_, p);
        if (old) old->drop();
    }
    // Gives up the pointer without dropping it.
    T* release() { return std::exchange(p_, nullptr); }
    // Takes over a pointer whose reference the caller already holds.
    static RefPtr adopt(T* p) {
        RefPtr r;
        r.p_ = p;
        return r;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const RefPtr& o) const { return p_ == o.p_; }
    bool operator==(const T* o) const { return p_ == o; }

private:
    T* p_ = nullptr;
};

} // namespace quarra
