#pragma once
// The dictation folder on disk: the library "library.json" and the history "history.json".
// Reading never fails: an absent or unreadable file gives the empty document, and a file that
// cannot be decoded is first moved aside (".unreadable-" and the Unix time) so the next save does
// not destroy it. Saving creates the folder owner-only (0700) and replaces the file atomically,
// owner-only (0600). A file that cannot be decoded and cannot be moved aside is never saved over.

#include <filesystem>
#include <functional>
#include <string_view>

#include "Platform/Foundation/Date.hpp"
#include "VellacordCore/Dictation/DictationHistory.hpp"
#include "VellacordCore/Dictation/DictationLibrary.hpp"

namespace vellacord {

struct DictationStore {
    std::filesystem::path root;
    /// The time that names a file set aside.
    std::function<platform::Date()> clock = platform::Date::now;

    explicit DictationStore(std::filesystem::path root) : root(std::move(root)) {}

    /// "Vellacord/Dictation" in the user's application-support folder.
    static std::filesystem::path defaultRoot();

    DictationLibrary loadLibrary() const;
    DictationHistory loadHistory() const;

    /// Throws platform::FileError when the folder cannot be made, the file cannot be written, or
    /// the file in place cannot be decoded and cannot be moved aside (it is then left as it is);
    /// platform::JsonError when the document cannot be encoded (a non-finite number).
    void save(const DictationLibrary& library) const;
    void save(const DictationHistory& history) const;

    /// Removes "history.json" when it exists; throws platform::FileError when that fails.
    void deleteHistory() const;

    /// Adds the pair to the stored library and saves it when that changed it; returns whether
    /// it did. Throws what save() throws.
    bool addToWordList(std::string_view heard, std::string_view written) const;
};

} // namespace vellacord
