#pragma once
// Holders of level objects they do not own (the mission's watchers, waiting commands) register
// themselves while they live; the object manager's removal of an object, or its deletion, reaches
// each of them through the script manager, and each lets go of it. Game thread only.

class LevelObject;

// A holder of level objects it does not own, told of each removal while it lives.
class HeldObjectWatch {
public:
    HeldObjectWatch();
    virtual ~HeldObjectWatch();
    HeldObjectWatch(const HeldObjectWatch&) = delete;
    HeldObjectWatch& operator=(const HeldObjectWatch&) = delete;

    // The object is leaving the world (or being deleted): drop every pointer to it. Only the
    // object's address and its level-object part may be used here.
    virtual void ForgetObject(const LevelObject* object) = 0;

    // Tells every live holder.
    static void NotifyRemoved(const LevelObject* object);

private:
    HeldObjectWatch* prev_ = nullptr;
    HeldObjectWatch* next_ = nullptr;
};
