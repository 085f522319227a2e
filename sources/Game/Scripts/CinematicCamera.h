#pragma once
// The camera a cinematic scene is seen through.
namespace quarra {
class ISceneNode;
}

// The scene's first transform camera (type 'daeC', what scene files build) and, when it has none,
// its first target camera (type 'daec'); null for a scene without a camera or no scene.
quarra::ISceneNode* FindCinematicCamera(quarra::ISceneNode* scene);
