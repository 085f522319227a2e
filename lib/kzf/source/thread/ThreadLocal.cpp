#include "kzf/thread/ThreadLocal.h"

#include <cstdlib>
#include <mutex>

namespace kzf {

namespace {

// Constant-initialised so that descriptors may link themselves in during static
// initialisation, whatever the order of translation units.
constinit ThreadLocalDesc* g_head = nullptr;

std::mutex& KeyMutex() {
    static std::mutex m;
    return m;
}

void EnsureKey(ThreadLocalDesc* d) {
    if (d->keyCreated.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(KeyMutex());
    if (d->keyCreated.load(std::memory_order_relaxed)) return;
    // A thread that ends without its end hooks still gives its copy back.
    pthread_key_create(&d->key, &std::free);
    d->keyCreated.store(true, std::memory_order_release);
}

void* Materialize(ThreadLocalDesc* d) {
    // Plain malloc: the tagged allocator itself keeps per-thread state in these variables.
    void* copy = std::malloc(d->size ? d->size : 1);
    if (!copy) return nullptr;
    if (d->initialData && d->size) std::memcpy(copy, d->initialData, d->size);
    pthread_setspecific(d->key, copy);
    return copy;
}

} // namespace

ThreadLocalDesc::ThreadLocalDesc(const void* initial, uint32_t bytes) : initialData(initial), size(bytes) {
    next = g_head;
    g_head = this;
}

void* ThreadLocalDesc::Get() {
    EnsureKey(this);
    void* value = pthread_getspecific(key);
    return value ? value : Materialize(this);
}

void* ThreadLocalDesc::Peek() {
    if (!keyCreated.load(std::memory_order_acquire)) return nullptr;
    return pthread_getspecific(key);
}

ThreadLocalDesc* ThreadLocalList() {
    return g_head;
}

void CreateThreadLocalKeys() {
    for (ThreadLocalDesc* d = g_head; d; d = d->next) EnsureKey(d);
}

void DeleteThreadLocalKeys() {
    // Keys stay for the life of the process: other threads may still hold values under them,
    // and a deleted key could be handed to an unrelated variable.
}

void AllocateThreadLocals() {
    for (ThreadLocalDesc* d = g_head; d; d = d->next) {
        EnsureKey(d);
        if (!pthread_getspecific(d->key)) Materialize(d);
    }
}

void FreeThreadLocals() {
    for (ThreadLocalDesc* d = g_head; d; d = d->next) {
        if (!d->keyCreated.load(std::memory_order_acquire)) continue;
        if (void* value = pthread_getspecific(d->key)) {
            pthread_setspecific(d->key, nullptr);
            std::free(value);
        }
    }
}

} // namespace kzf
