/*
 * Keeps CPU tasks in a doubly linked list that producers append to and consumers search from the
 * oldest entry. push wraps the task in a node and signals the condition; pop hands a consumer the
 * first task whose mask shares a bit with its id. The list, its count and the waits all rely on
 * one mutex, so unlink has to run with that mutex held.
 */
#include "quarra/task/CCpuTaskQueue.h"

#include "quarra/core/Log.h"
#include "quarra/task/CCpuTask.h"
#include "quarra/task/CCpuTaskConsumer.h"

#include "kzf/memory/Memory.h"

namespace quarra {

CCpuTaskQueue::CCpuTaskQueue() : Cond(&Mutex) {}

// Takes no lock, so no other thread may still be using the queue. A task left in the list is
// deleted only if it asks for that.
CCpuTaskQueue::~CCpuTaskQueue() {
    Node* n = Head;
    while (n) {
        Node* next = n->next;
        if (n->task && n->task->getDeleteWhenDone()) delete n->task;
        QuarraFree(n);
        n = next;
    }
}

CCpuTaskQueue& CCpuTaskQueue::getWorkerQueue() {
    static CCpuTaskQueue queue;
    return queue;
}

CCpuTaskQueue& CCpuTaskQueue::getFrameQueue() {
    static CCpuTaskQueue queue;
    return queue;
}

bool CCpuTaskQueue::push(CCpuTask* task) {
    if (!task) return false;
    Node* node = static_cast<Node*>(QuarraAlloc(sizeof(Node), 0));
    if (!node) {
        printLog("CPU task queue: out of memory, task not queued", ELL_ERROR);
        return false;
    }
    node->next = nullptr;
    node->task = task;
    Mutex.Lock();
    node->prev = Tail;
    if (Tail) Tail->next = node;
    else Head = node;
    Tail = node;
    ++Size;
    Cond.signal();
    Mutex.Unlock();
    return true;
}

void CCpuTaskQueue::unlink(Node* node) {
    if (node->prev) node->prev->next = node->next;
    else Head = node->next;
    if (node->next) node->next->prev = node->prev;
    else Tail = node->prev;
    --Size;
}

// Can return null even with wait set: after a sleep that follows a fruitless search it returns
// instead of searching again, so a waiting caller has to call it in a loop.
CCpuTask* CCpuTaskQueue::pop(CWorkerTaskConsumer* consumer, bool wait) {
    Mutex.Lock();
    if (!Open || (!Head && !wait)) {
        Mutex.Unlock();
        return nullptr;
    }
    if (wait) {
        while (!Head && !consumer->isStopRequested()) Cond.wait(0);
        if (!Open) {
            Mutex.Unlock();
            return nullptr;
        }
    }
    const uint32_t id = consumer->getId();
    for (Node* n = Head; n; n = n->next) {
        if (n->task->getConsumerMask() & id) {
            CCpuTask* task = n->task;
            unlink(n);
            // Done before the mutex is released, so no other thread can take the mutex and find
            // the task neither in the list nor set as current.
            consumer->setCurrentTask(task);
            Mutex.Unlock();
            QuarraFree(n);
            return task;
        }
    }
    // Nothing here is ours: sleep until the next append, unless we are being stopped, which
    // would make this wait outlast the wake-up that the stop request sent.
    if (wait && !consumer->isStopRequested()) Cond.wait(0);
    Mutex.Unlock();
    return nullptr;
}

bool CCpuTaskQueue::remove(CCpuTask* task) {
    Mutex.Lock();
    Node* n = Head;
    while (n && n->task != task) n = n->next;
    if (n) unlink(n);
    Mutex.Unlock();
    QuarraFree(n);
    return n != nullptr;
}

bool CCpuTaskQueue::isEmpty() {
    return getSize() == 0;
}

size_t CCpuTaskQueue::getSize() {
    Mutex.Lock();
    size_t n = Size;
    Mutex.Unlock();
    return n;
}

bool CCpuTaskQueue::hasTaskFor(uint32_t consumerId) {
    bool found = false;
    Mutex.Lock();
    for (Node* n = Head; n && !found; n = n->next) found = (n->task->getConsumerMask() & consumerId) != 0;
    Mutex.Unlock();
    return found;
}

void CCpuTaskQueue::wakeAll() {
    Mutex.Lock();
    Cond.broadcast();
    Mutex.Unlock();
}

} // namespace quarra
