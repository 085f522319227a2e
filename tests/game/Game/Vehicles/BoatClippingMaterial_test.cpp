// The boats' shared clipping material belongs to the application whose driver made it.
#include "Game/Varkon/Vehicle/Boat.h"

#include "BoatModelFiles.h"
#include "../../DeviceApplication.h"

#include "kzf/app/App.h"
#include "quarra/io/IFileSystem.h"

#include <gtest/gtest.h>

// The application's end lets go of the material with its driver: kept past it, the material came
// back to the next caller from a driver gone, and the exit's release of it reached freed memory.
TEST(BoatClippingMaterial, GoesWithTheApplicationThatMadeIt) {
    kztest::TempDir folder;
    std::string error;
    ASSERT_TRUE(vehiclemodels::WriteBoats(folder.path(), &error)) << error;
    {
        gametest::DeviceApplication app(0);
        ASSERT_NE(Application::GetVideoDriver(), nullptr);
        ASSERT_TRUE(kzf::App::IsContextThread());
        ASSERT_TRUE(Application::GetDevice()->getFileSystem()->addFolderFileArchive((folder.path() + "/").c_str(), false,
                                                                                    false));
        ASSERT_NE(Boat::ClippingMaterial(), nullptr);
    }
    // No application and no driver: nothing is made, nothing is kept.
    EXPECT_EQ(Boat::ClippingMaterial(), nullptr);
}
