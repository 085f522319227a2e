#pragma once
// The base of what the application updates once a frame (the input dispatcher, the touch
// tracker, the tilt handler, the sound and HUD managers, the day cycle): the frame time in
// milliseconds, and whether the object wants its update this frame.
class Updatable {
public:
    virtual ~Updatable() = default;
    virtual void Update(double elapsedMs) = 0;
    // The application calls Update only on updatables that answer 1.
    virtual int IsActive() { return 1; }
};
