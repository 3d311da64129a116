/*
 * Maps two sound names to event ids of the sound theme and plays them through one libcanberra
 * context, which is made on first use, kept for the process and guarded by a lock.
 */
#include "Platform/Notify/EventSound.hpp"

#include <mutex>

#include <canberra.h>

namespace platform {

std::string EventSound::themeSoundFor(const std::string& name) {
    if (name == "Tink") return "device-added";
    if (name == "Pop") return "device-removed";
    return "";
}

bool EventSound::play(const std::string& name) {
    const std::string id = themeSoundFor(name);
    if (id.empty()) return false;
    static std::mutex lock;
    static ca_context* context = nullptr;
    std::lock_guard guard(lock);
    if (!context) {
        if (ca_context_create(&context) != CA_SUCCESS) {
            // Back to null, so that the next call tries again to create the context.
            context = nullptr;
            return false;
        }
        ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Vellacord", CA_PROP_APPLICATION_ID,
                                "llc.kestravine.vellacord", nullptr);
    }
    return ca_context_play(context, 0, CA_PROP_EVENT_ID, id.c_str(), CA_PROP_EVENT_DESCRIPTION, name.c_str(),
                           nullptr) == CA_SUCCESS;
}

} // namespace platform
