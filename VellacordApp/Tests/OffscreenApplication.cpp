// One Qt application for the test process, on the offscreen platform, made after the test main
// has given the process its own home.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>

namespace {

class OffscreenApplication : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // No animations: a level bar jumps to its new width.
        setenv("VELLACORD_REDUCE_MOTION", "1", 1);
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[20] = "vellacord_app_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const offscreenApplication =
    ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

} // namespace
