#pragma once
// The dictation folder on disk and its library file "library.json". Reading never fails: an
// absent or unreadable file gives the empty library, and a file that cannot be decoded is first
// moved aside (".unreadable-" and the Unix time) so the next save does not destroy it. Saving
// creates the folder owner-only (0700) and replaces the file atomically, owner-only (0600).

#include <filesystem>
#include <string_view>

#include "VellacordCore/Dictation/DictationLibrary.hpp"

namespace vellacord {

struct DictationStore {
    std::filesystem::path root;

    explicit DictationStore(std::filesystem::path root) : root(std::move(root)) {}

    /// "Vellacord/Dictation" in the user's application-support folder.
    static std::filesystem::path defaultRoot();

    DictationLibrary loadLibrary() const;
    /// Throws platform::FileError when the folder cannot be made or the file written.
    void save(const DictationLibrary& library) const;

    /// Adds the pair to the stored library and saves it when that changed it; returns whether
    /// it did. Throws what save() throws.
    bool addToWordList(std::string_view heard, std::string_view written) const;
};

} // namespace vellacord
