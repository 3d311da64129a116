// The window's shared object exports this function alone: everything else in it (the shell, the
// core and the libraries beneath, linked in whole) stays private to it.

#include "VellacordApp/WindowEntry.hpp"

#include <type_traits>

#include "Platform/Lifetime/ProcessServices.hpp"
#include "VellacordApp/Shell/Application.hpp"

extern "C" __attribute__((visibility("default"))) int vellacord_window_main(int argc, char** argv) {
    // First made, last gone: the background services stop before the application returns.
    const platform::ProcessLifetime lifetime;
    return vellacord::app::runApplication(argc, argv);
}

static_assert(std::is_same_v<decltype(vellacord_window_main), vellacord::app::WindowMain>);
