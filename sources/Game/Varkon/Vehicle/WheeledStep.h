#pragma once
// The parts of the wheeled driving step that the car and the motorbike share: forces and
// velocity changes at a point of the body, the wheel smoke, the drift award clock, the drive on
// the ground (burnout, wall contact and normal driving), the free roll, the push off steep
// ground and from the map's edge, the stunt payout and the bookkeeping after the physics.
//
// Points are in metres on the world's plane. Game thread only.
#include "physics/Math.h"
#include "quarra/core/Vector.h"

class Character;
class Vehicle;
struct VehicleWheel;
namespace ph {
class phBody;
}

namespace wheeled {

// The body's velocity at a world point: linear velocity plus the spin about the centre.
ph::Vec2 velocityAt(const ph::phBody* body, const ph::Vec2& p);
// The vector at the length (zero for a zero vector).
ph::Vec2 scaledTo(const ph::Vec2& v, float length);
// A force at a world point, waking the body (a zero one does nothing).
void applyForce(ph::phBody* body, const ph::Vec2& f, const ph::Vec2& at);
// A velocity change at a world point (an impulse), waking the body (a zero one does nothing).
void applyImpulse(ph::phBody* body, const ph::Vec2& j, const ph::Vec2& at);

// The cap of a damaged vehicle: its top speed, cut to 2 x max(0.15, health ratio) of it at 30 %
// of its health or less.
float healthCap(const Vehicle& v);

// A wheel's smoke on (shown, played from the middle of its clip) or off (hidden, still).
void setSmoke(VehicleWheel& w, bool on);
// The smoke of each wheel with a smoke node for one step: it starts on a wheel that touches at
// speed (or in a burnout) when a skid starts, a burnout runs or the handbrake slides, and stays
// while the slide goes on. The first frontWheels wheels are left alone during a burnout.
void updateSmoke(Vehicle& v, bool skidStarted, bool handbrakeSlides, int32_t frontWheels);

// The drift award clock of one step: set to half a second when a skid above 0.6 has ended,
// then run down; the player's stunt ends when it runs out.
void runDriftClock(float& clock, float skidAtStart, float skid, bool airborne, float dt);

// The drive on the ground of one step (the vehicle on its wheels or in water): a burnout pushes
// the back sideways, a wall ahead stops the vehicle dead, else the drive force under the cap and
// the lateral impulses. Points in metres.
struct GroundDrive {
    ph::Vec2 frontPoint, backPoint;
    ph::Vec2 forward;
    ph::Vec2 drive;   // the drive force along the heading
    ph::Vec2 drag;
    ph::Vec2 jFront, jBack;
    float cap = 0.0f;
    bool slides = false;   // the handbrake slides forward
};
void driveOnGround(Vehicle& v, Character* driver, const GroundDrive& g, float dt);
// The same drive, first slowed by the water under the vehicle's part when the vehicle is below
// the surface at waterHeight: sunk by its depth over 1.5 m (wholly deeper, or when airborne and
// sinkWhenAirborne, which marks it in water), the drag five times the rolling drag at that share
// and the cap cut by it.
void driveThroughWater(Vehicle& v, Character* driver, GroundDrive g, float waterHeight, bool sinkWhenAirborne,
                       float dt);

// A freely rolling vehicle slows by 0.375 per second for each wheel down (or over no ground),
// and is reset once it has come to rest.
void dampFreeRolling(Vehicle& v, float dt);
// Touching wheels on ground steeper than 40 degrees (off the road and the deadly water) push the
// vehicle down the slope.
void pushOffSteepGround(Vehicle& v);
// Between 94000 and 98000 units from the centre on x (else on y) the vehicle is pushed back.
void pushBackFromMapEdge(Vehicle& v);

// An ended wheelie or stoppie: above 10 m the player gains share / 10 respect per whole metre,
// the text is shown in slot 11 and the statistic offered; the distance starts again at 0.
void payStunt(float& distance, int32_t share, int32_t textId, const char* stat);

// The player's distance statistics of a node placement (driven, drifting above skid 0.6, jumping
// above the water), and the new place remembered whoever drives.
void recordDrivenDistance(Vehicle& v, const quarra::vector3d& scenePos);

// The start of the bookkeeping after the physics, the same for every wheeled vehicle: the
// steering blend of a seated driver without a lean of its own, the player's wheel marks, the
// inputs cleared, and the velocity and heading read from the body. False without a body.
bool postPhysicsPreamble(Vehicle& v);

} // namespace wheeled
