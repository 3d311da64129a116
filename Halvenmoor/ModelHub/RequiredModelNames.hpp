#pragma once
// Which files must exist in a repository's local folder before its models count as downloaded
// and loadable.

#include <optional>
#include <string>

#include "Halvenmoor/ModelHub/ModelNames.hpp"

namespace halvenmoor::ModelNames {

/// The names, relative to the repository's local folder (and its remote sub-folder), of the
/// bundles, data files and data folders the repository's model family needs. The variant means
/// something different per repository (a precision, a placement, a bucket, a capacity or a file
/// name) and is compared exactly; an absent variant matches no selector text. Never fails and
/// never touches the file system.
NameSet getRequiredModelNames(Repo repo, const std::optional<std::string>& variant);

} // namespace halvenmoor::ModelNames
