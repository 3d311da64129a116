#pragma once
// The personal dictionary as a file to share: the application's own JSON word list
// ("vellacord-word-list"), read back together with CSV and tab-separated text, and the merge of
// an imported list that never changes an entry the user already has. No file input or output
// here: callers read and write the bytes.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Dictation/DictationLibrary.hpp"

namespace vellacord {

struct WordListFile {
    static constexpr const char* formatName = "vellacord-word-list";
    static constexpr std::int64_t version = 1;
    /// The largest file read, in bytes (1 MB in thousands).
    static constexpr std::size_t maxBytes = 1000000;
    /// The most entries read from one file, and the size a merge lets the dictionary grow to.
    static constexpr std::size_t maxEntries = 5000;
    /// The longest heard or written form read, in characters after trimming.
    static constexpr std::size_t maxFieldLength = 200;

    class ImportError : public std::runtime_error {
    public:
        enum class Kind { newerVersion, tooLarge, unreadable, empty };

        static ImportError newerVersion(std::int64_t version);
        static ImportError tooLarge();
        static ImportError unreadable();
        static ImportError empty();

        Kind kind() const { return kind_; }
        /// The version a newer file carries (newerVersion only).
        std::int64_t fileVersion() const { return fileVersion_; }

        bool operator==(const ImportError& other) const { return kind_ == other.kind_ && fileVersion_ == other.fileVersion_; }

    private:
        ImportError(Kind kind, std::int64_t fileVersion);
        Kind kind_;
        std::int64_t fileVersion_;
    };

    struct Decoded {
        /// In file order, each with a new id.
        std::vector<DictionaryEntry> entries;
        /// Lines refused: an empty written form, a form too long, or past maxEntries.
        std::int64_t skipped = 0;
    };

    struct MergeResult {
        /// The user's entries unchanged and in order, then the added ones in file order.
        std::vector<DictionaryEntry> dictionary;
        std::int64_t added = 0;
        /// Imported entries the dictionary already had, written the same way.
        std::int64_t unchanged = 0;
        /// Imported entries not applied because the user's entry with the same key is written
        /// differently (the imported versions, in file order).
        std::vector<DictionaryEntry> keptYours;
        /// The reader's skipped lines plus the entries that did not fit under maxEntries.
        std::int64_t skipped = 0;

        bool operator==(const MergeResult&) const = default;
    };

    /// The JSON word list of the dictionary, pretty-printed with sorted keys, "/" not escaped.
    static std::string encode(const std::vector<DictionaryEntry>& dictionary);
    /// Reads a JSON word list, CSV or tab-separated text; throws ImportError.
    static Decoded decode(std::string_view data);
    /// Appends the imported entries whose key (heard form, or "=" and the written form of a plain
    /// word, case-folded) the dictionary lacks; the first imported entry of a key counts, later
    /// ones are ignored.
    static MergeResult merge(const std::vector<DictionaryEntry>& dictionary, const std::vector<DictionaryEntry>& importing,
                             std::int64_t skipped);
};

} // namespace vellacord
