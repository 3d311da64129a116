/*
 * Supplies one shared set of default settings, built on first use.
 */
#include "Halvenmoor/ASR/TDT/TdtConfig.hpp"

namespace halvenmoor {

const TdtConfig& TdtConfig::defaultConfig() {
    static const TdtConfig config{true, 10, {0, 1, 2, 3, 4}, 8192, 20, 150, 5};
    return config;
}

} // namespace halvenmoor
