#pragma once
// What language detection reports: the language a recording starts in, and the log probability
// of each language code.

#include <map>
#include <string>

namespace ostrivox {

struct LanguageDetection {
    std::string language;
    std::map<std::string, float> langProbs;
};

} // namespace ostrivox
