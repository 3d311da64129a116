// Fuzz target: word-list files. Decoding fails with WordListFile::ImportError or gives entries
// within the limits that, written as a word list and read back, give the same pairs; merging
// them never changes the entries already there.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "VellacordCore/Dictation/WordListFile.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

// A std::logic_error leaves this function uncaught, which stops the fuzzer and keeps the input as
// a finding. Only an ImportError from the first decode counts as a normal refusal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vellacord::WordListFile;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<WordListFile::Decoded> decoded;
    try {
        decoded.emplace(WordListFile::decode(bytes));
    } catch (const WordListFile::ImportError&) {
        return 0;
    }
    if (decoded->entries.size() > WordListFile::maxEntries) throw std::logic_error("too many entries read");
    // An empty `heard` is allowed, an empty `replacement` is not. The field limit counts
    // characters, not bytes.
    for (const auto& entry : decoded->entries)
        if (entry.replacement.empty() || vellacord::characterCount(entry.heard) > WordListFile::maxFieldLength ||
            vellacord::characterCount(entry.replacement) > WordListFile::maxFieldLength)
            throw std::logic_error("an entry past the limits was read");
    const std::string written = WordListFile::encode(decoded->entries);
    // Lists that are empty or whose written form exceeds maxBytes are exempt from the round trip.
    // For the others the second decode has to succeed: it stands outside the try, so an
    // ImportError there is a finding too.
    if (written.size() <= WordListFile::maxBytes && !decoded->entries.empty()) {
        const auto again = WordListFile::decode(written);
        if (again.entries.size() != decoded->entries.size() || again.skipped != 0)
            throw std::logic_error("a written word list reads back differently");
        for (std::size_t i = 0; i < again.entries.size(); ++i)
            if (again.entries[i].heard != decoded->entries[i].heard ||
                again.entries[i].replacement != decoded->entries[i].replacement)
                throw std::logic_error("a written word list reads back differently");
    }
    // The list is merged into itself, so each pair is already present: nothing may be added, and
    // the dictionary must come back equal.
    const auto merged = WordListFile::merge(decoded->entries, decoded->entries, decoded->skipped);
    if (merged.added != 0 || merged.dictionary != decoded->entries) throw std::logic_error("a merge changed the dictionary");
    return 0;
}
