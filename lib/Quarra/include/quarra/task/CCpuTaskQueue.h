#pragma once
#include "quarra/task/Condition.h"

#include "kzf/thread/Mutex.h"

#include <cstddef>
#include <cstdint>

namespace quarra {

class CCpuTask;
class CWorkerTaskConsumer;

// A list of pending tasks under a mutex and a condition. Consumers take the first task whose
// consumer mask holds their id. Two queues exist, each made on first use and kept until the
// process ends: the worker queue and the frame queue.
class CCpuTaskQueue {
public:
    CCpuTaskQueue();
    // Deletes the tasks still queued that were marked delete-when-done; others belong to their
    // owners.
    ~CCpuTaskQueue();
    CCpuTaskQueue(const CCpuTaskQueue&) = delete;
    CCpuTaskQueue& operator=(const CCpuTaskQueue&) = delete;

    static CCpuTaskQueue& getWorkerQueue();
    static CCpuTaskQueue& getFrameQueue();

    // Appends at the tail and wakes one waiter. False (logged) when no node could be allocated.
    bool push(CCpuTask* task);
    // Takes the first task for the consumer, which becomes its current task. With wait, sleeps
    // while the queue is empty (and no stop was asked of the consumer), and once more when
    // nothing in it is for the consumer. Null when there was nothing to take.
    CCpuTask* pop(CWorkerTaskConsumer* consumer, bool wait);

    // Takes a task that no consumer has taken yet out of the queue, so that its owner may
    // delete it unrun; false when it is not queued here.
    bool remove(CCpuTask* task);

    bool isOpen() const { return Open; }
    bool isEmpty();
    size_t getSize();
    // Whether some queued task may be run by the consumer with that id.
    bool hasTaskFor(uint32_t consumerId);
    // Wakes every waiter (under the queue's mutex, so that none misses it).
    void wakeAll();

private:
    struct Node {
        Node* prev;
        Node* next;
        CCpuTask* task;
    };

    void unlink(Node* node);

    Node* Head = nullptr;
    Node* Tail = nullptr;
    size_t Size = 0;
    kzf::Mutex Mutex;
    Condition Cond;
    bool Open = true;
};

} // namespace quarra
