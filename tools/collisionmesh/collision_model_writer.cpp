// Writes the model scene file of a prop or vehicle with its "collision-mesh" node:
//     collision_model_writer car|crate|bench out.bdae
#include "CollisionModelFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Both shapes are built and laid out in memory before anything is saved, so a bad argument or a
// layout error never reaches the output path. The exit code is 2 for a wrong call or an unknown
// model, and 1 when laying out or saving fails.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s car|crate|bench out.bdae\n", argv[0]);
        return 2;
    }
    std::vector<quarra::triangle3d> visible, collision;
    if (!collisionmesh::ModelShapes(argv[1], visible, collision)) {
        std::fprintf(stderr, "%s: unknown model \"%s\"\n", argv[0], argv[1]);
        return 2;
    }
    scenefile::SSceneFile file;
    std::string error;
    if (!collisionmesh::ModelFile(argv[1], visible, collision, file, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    if (!file.save(argv[2])) {
        std::fprintf(stderr, "%s: writing %s failed: %s\n", argv[0], argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}
