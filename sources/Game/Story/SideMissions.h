#pragma once
// STAND-IN: the side missions as the level objects meet them: the current side mission forgets
// an object that leaves the world when it is its target (recorded as "SideMission::Forget
// <name>"). The side-mission manager replaces this file and its source.
class LevelObject;

void SideMissionForgetTarget(LevelObject* object);
