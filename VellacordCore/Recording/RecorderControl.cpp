/*
 * Derives the two track paths of a call from the path of its mix and hands them back only as a
 * pair.
 */
#include "VellacordCore/Recording/RecorderControl.hpp"

#include <sys/stat.h>

namespace vellacord {

std::optional<std::pair<std::filesystem::path, std::filesystem::path>>
recordingTrackFiles(const std::filesystem::path& mix) {
    const auto base = mix.stem().string();
    const auto folder = mix.parent_path();
    auto you = folder / (base + " (you).wav");
    auto call = folder / (base + " (call).wav");
    struct stat info {};
    // stat follows links and is content with a folder too; one missing track is enough for none.
    const bool both = ::stat(you.c_str(), &info) == 0 && ::stat(call.c_str(), &info) == 0;
    if (!both) return std::nullopt;
    return std::make_pair(std::move(you), std::move(call));
}

} // namespace vellacord
