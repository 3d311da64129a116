#pragma once
// A folder made for one test and removed with everything in it when the test ends.

#include <filesystem>
#include <string>

namespace testsupport {

class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& prefix = "vellacord-test");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    /// Writes a file (parents created) and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& contents) const;

private:
    std::filesystem::path path_;
};

} // namespace testsupport
