#pragma once
// The physics body of the winged vehicles (the airplanes and the winged helicopter model): a
// fuselage rectangle between the ends of the model's box, and, when the model has all eight
// wing points ("point_wingleft_00-node" .. "_03-node", "point_wingright_00-node" .. "_03-node"),
// one four-vertex wing polygon per side through them. The mass is the vehicle's mass value, its
// centre the body's origin, its inertia that of the fuselage and wing span.
class Vehicle;

// Builds the body into the vehicle (m_body, its physics attributes with one part per wheel plus
// the body's, the body size and resting pitch); nothing without a world, a scene node or a box,
// or when the vehicle has a body already. True when a body was made.
bool CreateWingedBody(Vehicle& vehicle);

// The wing polygons are made of the wing points only when all eight exist.
inline constexpr int kWingPointsPerSide = 4;
// The fuselage's half width (metres) of a model without wing points.
inline constexpr float kDefaultFuselageHalfWidth = 1.2f;
