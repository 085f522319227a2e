// Writes the vehicles' model scene files into a folder:
//     vehicle_models FOLDER
// "car_sedan.bdae" (a car with every node the vehicle looks up), its doors' animations, its four
// flat-tire animations, its explode animation "anim_car_explode.bdae", every file of the
// vehicles' shared pools, the helicopters and their explode animation, the jetpack and its engine light, the boat with and without
// its propeller and the boats' clipping effect "CustomNonTextured.bdae".
#include "BoatModelFiles.h"
#include "VehicleModelFiles.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!vehiclemodels::WriteAll(argv[1], &error) || !vehiclemodels::WriteBoats(argv[1], &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
