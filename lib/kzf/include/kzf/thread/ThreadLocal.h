#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <pthread.h>

namespace kzf {

// Describes one thread-local variable. Descriptors link themselves into one process-wide
// list during static initialisation; every thread gets its own heap copy of the initial data
// when its start hooks run (or on first use).
struct ThreadLocalDesc {
    ThreadLocalDesc* next = nullptr;
    const void* initialData = nullptr;
    uint32_t size = 0;
    pthread_key_t key{};
    std::atomic<bool> keyCreated{false};

    ThreadLocalDesc(const void* initial, uint32_t bytes);
    ThreadLocalDesc(const ThreadLocalDesc&) = delete;
    ThreadLocalDesc& operator=(const ThreadLocalDesc&) = delete;

    // The calling thread's copy, made on first use.
    void* Get();
    // The calling thread's copy or null when it has none yet.
    void* Peek();
};

// Typed front of a descriptor. T must be trivially copyable: its copies are made with memcpy.
template <class T>
class ThreadLocal {
public:
    explicit ThreadLocal(const T& initial = T()) : initial_(initial), desc_(&initial_, sizeof(T)) {}
    T& Get() { return *static_cast<T*>(desc_.Get()); }
    T* Peek() { return static_cast<T*>(desc_.Peek()); }

private:
    T initial_;
    ThreadLocalDesc desc_;
};

// The head of the descriptor list and the key lifecycle used by the main-thread attachment.
ThreadLocalDesc* ThreadLocalList();
void CreateThreadLocalKeys();
void DeleteThreadLocalKeys();
void AllocateThreadLocals();
void FreeThreadLocals();

} // namespace kzf
