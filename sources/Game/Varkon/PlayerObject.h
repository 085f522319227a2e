#pragma once
// STAND-IN: the player's level object as the object code meets it: null until a player object
// is set (tests set one). The player character class replaces this file and its source.
class LevelObject;

LevelObject* GetPlayerObject();
void SetPlayerObject(LevelObject* object);
