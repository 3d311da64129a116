/*
 * Gives the export tests one shared transcript with matching option sets, and two ways to judge
 * output. Text is compared whole with a stored file, while an archive is parsed by readZip into
 * entries that entryData then looks up by name. The checks are non-fatal, so a test goes on after
 * a mismatch and can report several.
 */
#pragma once
// Helpers of the export tests: the interview fixture, golden files, and a strict reader of the
// Word archives that checks every entry against zlib's CRC-32.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Platform/Foundation/FileIO.hpp"
#include "VellacordCore/Export/DOCXExport.hpp"
#include "VellacordCore/Export/ExportOptions.hpp"
#include "VellacordCore/Tests/CoreTestSupport.hpp"

namespace vellacord::testing {

inline Transcript interview(bool redacted = false) {
    return Transcript::decode(readFixture(redacted ? "Export/interview.redacted.json" : "Export/interview.json"));
}

/// The interview's speaker names: a name with markup characters, one with none, one unnamed.
inline TextMap<std::string> interviewNames() {
    // S3 gets no entry, so exports fall back to the label "Speaker S3". The quotes, angle brackets
    // and ampersand in S2 make each format's escaping visible.
    TextMap<std::string> names;
    names["S1"] = "Dr. Mara Quill";
    names["S2"] = "Ana \"Nan\" <R&D>";
    return names;
}

inline ConsentAppendix interviewAppendix() {
    return ConsentAppendix{{{"Consent", "Recorded verbally"}, {"Retention", "Delete after 2027_06 | review"}}};
}

inline ExportOptions interviewOptions(const TranscriptTheme& theme = TranscriptTheme::paper,
                                      std::optional<CaptionLayout> layout = std::nullopt) {
    // The missing title leaves the heading to the exporter. An empty layout means one cue per
    // segment instead of captions built from words.
    return ExportOptions(interviewNames(), theme, false, std::nullopt, interviewAppendix(), layout);
}

inline ExportOptions plainOptions(const TranscriptTheme& theme = TranscriptTheme::paper) {
    return ExportOptions({}, theme, false);
}

/// Compares with Fixtures/Export/golden/<name>; with VELLACORD_UPDATE_GOLDEN set, writes it.
inline void expectGolden(const std::string& name, const std::string& actual) {
    const auto path = fixture("Export/golden/" + name);
    // A variable that is set but empty counts as unset. In update mode nothing is compared, so the
    // test passes with whatever was just written.
    if (const char* update = std::getenv("VELLACORD_UPDATE_GOLDEN"); update && *update) {
        std::filesystem::create_directories(path.parent_path());
        platform::writeFileAtomically(path, actual);
        return;
    }
    EXPECT_EQ(actual, platform::readFileContents(path)) << "golden file " << name;
}

struct ZipEntry {
    std::string name;
    std::string data;
    std::uint16_t method = 0, flags = 0, time = 0, date = 0;
};

// Little-endian: the bytes 50 4B 05 06 read as 0x06054B50. The top byte is widened to unsigned
// first, because shifting 0x80 or more by 24 as an int would reach the sign bit. at() throws when
// a damaged offset points past the end.
inline std::uint32_t read32(const Bytes& b, std::size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}
inline std::uint16_t read16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

/// Reads the archive through its central directory; each entry's local header must agree with
/// its directory record and its data must match the recorded CRC-32 (computed by zlib).
inline std::vector<ZipEntry> readZip(const Bytes& archive) {
    std::vector<ZipEntry> entries;
    EXPECT_GE(archive.size(), 22u);
    // EXPECT_GE does not stop the function, and the subtraction below would wrap around for a
    // shorter archive.
    if (archive.size() < 22) return entries;
    // The end record is 22 bytes when it has no comment, so it is expected at the very end; an
    // archive with a comment fails the signature check.
    const std::size_t end = archive.size() - 22;
    EXPECT_EQ(read32(archive, end), 0x06054B50u) << "end of central directory";
    const std::uint16_t count = read16(archive, end + 10);
    EXPECT_EQ(read16(archive, end + 8), count);
    std::size_t record = read32(archive, end + 16);
    EXPECT_EQ(record + read32(archive, end + 12), end) << "directory size and offset";
    for (std::uint16_t i = 0; i < count; ++i) {
        EXPECT_EQ(read32(archive, record), 0x02014B50u);
        ZipEntry entry;
        entry.flags = read16(archive, record + 8);
        entry.method = read16(archive, record + 10);
        entry.time = read16(archive, record + 12);
        entry.date = read16(archive, record + 14);
        const std::uint32_t crc = read32(archive, record + 16);
        const std::uint32_t compressed = read32(archive, record + 20);
        const std::uint32_t size = read32(archive, record + 24);
        const std::uint16_t nameLength = read16(archive, record + 28);
        const std::size_t extra = read16(archive, record + 30) + read16(archive, record + 32);
        const std::size_t local = read32(archive, record + 42);
        entry.name.assign(archive.begin() + static_cast<std::ptrdiff_t>(record + 46),
                          archive.begin() + static_cast<std::ptrdiff_t>(record + 46 + nameLength));
        EXPECT_EQ(read32(archive, local), 0x04034B50u) << entry.name;
        EXPECT_EQ(read32(archive, local + 14), crc) << entry.name;
        EXPECT_EQ(read16(archive, local + 26), nameLength) << entry.name;
        // Equal sizes go with entries that are stored uncompressed, which is why the bytes below
        // are taken as they are, without inflating.
        EXPECT_EQ(compressed, size) << entry.name;
        // The local header is 30 bytes plus the name plus its own extra field, whose length may
        // differ from the one in the directory record.
        const std::size_t dataStart = local + 30 + nameLength + read16(archive, local + 28);
        entry.data.assign(archive.begin() + static_cast<std::ptrdiff_t>(dataStart),
                          archive.begin() + static_cast<std::ptrdiff_t>(dataStart + size));
        const auto zlibCrc = ::crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(size));
        EXPECT_EQ(zlibCrc, crc) << "CRC-32 of " << entry.name;
        entries.push_back(std::move(entry));
        record += 46 + nameLength + extra;
    }
    return entries;
}

inline std::string entryData(const std::vector<ZipEntry>& entries, const std::string& name) {
    for (const auto& entry : entries)
        if (entry.name == name) return entry.data;
    // Reports the missing name but returns an empty string, so the caller carries on.
    ADD_FAILURE() << "no entry " << name;
    return {};
}

} // namespace vellacord::testing
