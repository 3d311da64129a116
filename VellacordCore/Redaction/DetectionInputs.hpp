#pragma once
// What identifier detection reads besides the text it looks at: the program itself, the name
// tagger's word lists, the identifier model's files and the region the data detector reads phone
// numbers for. A result kept between runs is good only while all of these are as they were.

#include <string>
#include <vector>

#include "VellacordCore/Redaction/Redactor.hpp"

namespace vellacord {

struct DetectionInputs {
    /// Changes whenever anything that can change a detection result changes: the build of the
    /// program and of every library it has loaded, and the size and time of each word list and
    /// model file (or that it is missing).
    std::string fingerprint;
    /// Detectors that cannot run because their files are missing; a result that lacks only
    /// these is what every run would give.
    std::vector<IdentifierDetector> missing;

    /// Worked out once per process.
    static const DetectionInputs& current();
    /// True when every detector that did not run in `report` is one of `missing`.
    bool explains(const DetectionReport& report) const;
};

} // namespace vellacord
