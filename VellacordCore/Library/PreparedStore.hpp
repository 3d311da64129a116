#pragma once
// De-identified library entries kept between runs: one owner-only file per document in a folder of
// the application's cache folder (0700 folder, 0600 files, written whole under a temporary name
// and renamed). An entry is used only when the document is the same file with the same size,
// modification time and contents, and when everything else that shapes a preparation (the
// program, the detectors' word lists and model, whether identifiers are shown) is as it was. An
// entry that no longer matches is removed when it is met; entries of documents no longer in the
// library are removed by keepOnly(). Entries with identifiers shown are never written.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "VellacordCore/Library/TranscriptLibrary.hpp"

namespace vellacord {

struct PreparedEntryHeader;

class PreparedStore {
public:
    /// `settings` stands for everything outside the document that changes a preparation; by
    /// default the detection inputs of this process (DetectionInputs::current()).
    explicit PreparedStore(std::filesystem::path folder, std::optional<std::string> settings = std::nullopt);

    /// "prepared-transcripts" in the application's cache folder.
    static std::filesystem::path defaultFolder();
    /// The hash of a document's contents that its identity holds.
    static std::array<std::uint8_t, 16> contentHash(std::string_view contents);
    /// The name of the entry file for a document path.
    static std::string entryName(std::string_view documentPath);

    const std::filesystem::path& folder() const { return folder_; }

    /// How long before it is opened a document must have been last changed for its entry to
    /// serve without reading it again (loadUnchanged).
    static constexpr std::int64_t settleNanoseconds = 10'000'000'000;
    /// True when a document whose status last changed at `changedNanoseconds` is settled at
    /// `nowNanoseconds` (both since 1970, on the system clock).
    static bool isSettled(std::int64_t changedNanoseconds, std::int64_t nowNanoseconds) {
        return nowNanoseconds - changedNanoseconds >= settleNanoseconds;
    }

    /// Whether an entry read back holds its words, or leaves them here (LibraryEntry::storedAs
    /// then names the document), as a library scan keeps its entries.
    enum class Words { included, leftInStore };

    /// The stored entry, completed with what the path and modification time give (id, path,
    /// date and title); none when there is none or it does not match, in which case a stored one
    /// is removed. The content hash decides, whatever the change time. With `settled` (the
    /// document was settled when opened) a matching entry is marked to serve by loadUnchanged()
    /// from now on, for the document's current change time. A short entry file is read
    /// with one call and its texts copied once; a long one is mapped, not copied.
    std::shared_ptr<LibraryEntry> load(const std::string& path, const DocumentIdentity& identity, double modified,
                                       bool settled = false, Words words = Words::included) const;
    /// The stored entry without reading the document: only when the entry is marked settled for
    /// this very file (device, inode, size, modification and change time all equal), so that the
    /// document has not been written since its contents were last hashed. Every write sets the
    /// change time to the clock's time, which lies after the one recorded by more than any
    /// timestamp granularity: the contents are then the hashed ones. Fills in the content hash.
    /// None otherwise; nothing is removed (load() then decides by the contents).
    std::shared_ptr<LibraryEntry> loadUnchanged(const std::string& path, DocumentIdentity& identity,
                                                double modified, Words words = Words::included) const;
    /// Keeps a de-identified entry with its words; `titleDuration` is what its anonymous title was
    /// made from; `settled` as for load(). Does nothing for an entry with identifiers shown, and
    /// nothing (but log) when the folder cannot be made safe or the file cannot be written. True
    /// when the entry was kept.
    bool save(const std::string& path, const DocumentIdentity& identity, const LibraryEntry& entry,
              double titleDuration, bool settled = false) const;
    /// Removes the entries whose documents are not among `paths`, and leftovers of writes that
    /// were cut short.
    void keepOnly(const std::set<std::string>& paths) const;

private:
    /// Makes the folder (0700) when missing; false when it is not a folder of this user's that
    /// only this user can enter. Decided once.
    bool ready() const;
    bool makeReady() const;
    /// The entry in the payload of an entry file that matched, completed as load() says; its
    /// texts stay in `file`, which holds the payload.
    std::shared_ptr<LibraryEntry> entryFrom(const std::shared_ptr<const void>& file, std::string_view payload,
                                            const std::string& path, double modified,
                                            const DocumentIdentity& identity, Words words) const;
    /// Writes an entry file whole under a temporary name and renames it into place.
    bool writeEntry(const std::string& path, const PreparedEntryHeader& header, std::string_view payload) const;

    std::filesystem::path folder_;
    std::optional<std::string> settings_;
    mutable std::array<std::uint8_t, 16> settingsHash_{};
    mutable std::once_flag readyOnce_;
    mutable bool ready_ = false;
};

} // namespace vellacord
