/*
 * Gives each ModelState its display text, which the stream operator writes and ModelManager puts
 * into log lines and errors, and tells states with an operation under way from resting ones.
 */
#include "QuorbelCore/Models/ModelState.hpp"

namespace quorbel {

std::string description(ModelState state) {
    switch (state) {
    case ModelState::unloading: return "Unloading";
    case ModelState::unloaded: return "Unloaded";
    case ModelState::loading: return "Loading";
    case ModelState::loaded: return "Loaded";
    case ModelState::prewarming: return "Specializing";
    case ModelState::prewarmed: return "Specialized";
    case ModelState::downloading: return "Downloading";
    case ModelState::downloaded: return "Downloaded";
    }
    // Reached only by a value outside the enumerators, which then reads as unloaded.
    return "Unloaded";
}

bool isBusy(ModelState state) {
    return state == ModelState::unloading || state == ModelState::loading || state == ModelState::prewarming ||
           state == ModelState::downloading;
}

std::ostream& operator<<(std::ostream& stream, ModelState state) { return stream << description(state); }

} // namespace quorbel
