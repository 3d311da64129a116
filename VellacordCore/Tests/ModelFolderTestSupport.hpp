#pragma once
// A private home and model download folder for the length of a test.

#include <gtest/gtest.h>

#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"

namespace vellacord::testing {

class ModelFolders : public ::testing::Test {
protected:
    ModelFolders() { ModelStore::setDownloadRootOverride(downloads.path()); }
    ~ModelFolders() override { ModelStore::setDownloadRootOverride(std::nullopt); }

    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    testsupport::TemporaryDirectory downloads;
};

} // namespace vellacord::testing
