// The entry point of every test executable. Each process runs with a temporary HOME and XDG
// folders of its own (removed at the end), so no test — nor a program a test starts, such as
// espeak-ng or onnxruntime — writes into the real home. After the tests the process's services
// are shut down, so nothing of ours runs while static objects are destroyed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "Platform/Lifetime/ProcessServices.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

int main(int argc, char** argv) {
    // A death-test child keeps the home of the process that started it (it never reaches the
    // end of main to remove one of its own).
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).find("internal_run_death_test") != std::string_view::npos) deathTestChild = true;
    testing::InitGoogleMock(&argc, argv);
    int result = 0;
    {
        std::unique_ptr<testsupport::TemporaryDirectory> home;
        std::unique_ptr<testsupport::ScopedHome> scopedHome;
        if (!deathTestChild) {
            home = std::make_unique<testsupport::TemporaryDirectory>("vellacord-home");
            scopedHome = std::make_unique<testsupport::ScopedHome>(home->path().string());
        }
        result = RUN_ALL_TESTS();
        platform::ProcessServices::shutDown();
    }
    return result;
}
