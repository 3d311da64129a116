// Fuzz target: a recording journal left in "Recordings in progress" by a crash. Reading fails
// with platform::JsonError or gives a journal that writes and reads back as itself, and whose
// file names never lead out of its folder.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Recording/RecordingJournal.hpp"

namespace {

bool journalFileStaysInFolder(const vellacord::RecordingJournal& journal, const std::filesystem::path& file) {
    return file.parent_path() == std::filesystem::path(journal.folder) && file.filename() != ".." && file.filename() != ".";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<vellacord::RecordingJournal> read;
    try {
        read.emplace(vellacord::RecordingJournal::decode(bytes));
    } catch (const platform::JsonError&) {
        return 0;
    }
    const auto& journal = *read;
    {
        if (!(vellacord::RecordingJournal::decode(journal.encode()) == journal))
            throw std::logic_error("a recording journal changed on writing and reading back");
        for (const auto& track : journal.trackURLs())
            if (!journalFileStaysInFolder(journal, track)) throw std::logic_error("a track leads out of its folder");
        if (const auto output = journal.outputURL(); output && !journalFileStaysInFolder(journal, *output))
            throw std::logic_error("the output leads out of its folder");
    }
    return 0;
}
