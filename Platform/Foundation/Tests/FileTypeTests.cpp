/*
 * Builds small byte-exact sample files and checks how a type is found from a name, from contents,
 * and from a file on disk where both are available. The samples go through all three routes and
 * must agree on one MIME type. Further tests cover conformance between types, pattern matching on
 * names, aliases, and the order in which name and contents are trusted. The last test hides the
 * shared MIME database, so that only the built-in knowledge answers.
 */
#include "Platform/Foundation/FileType.hpp"

#include <gtest/gtest.h>

#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using platform::FileType;
namespace id = platform::TypeIdentifier;

// Appends one char per value, so zero bytes and values above 127 survive; a C string literal
// passed to std::string would end at the first zero.
std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (const int value : values) text += static_cast<char>(value);
    return text;
}

// Emits the lowest byte first, as RIFF fields require: 16000 is 0x3E80, so size 4 gives 80 3E 00
// 00. Bytes of the value beyond the given size are dropped.
std::string littleEndian(uint32_t value, int size) {
    std::string text;
    for (int index = 0; index < size; ++index) text += static_cast<char>((value >> (8 * index)) & 0xFF);
    return text;
}

/// A playable PCM WAV file: 16 kHz mono 16-bit, 0.01 s of silence.
std::string wavFile() {
    // 0.01 s at 16000 samples per second is 160 samples, and at 2 bytes each that makes 320.
    const uint32_t dataSize = 320;
    // The RIFF size counts everything after itself: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data chunk's header make 36, plus 320 gives 356.
    std::string file = "RIFF" + littleEndian(36 + dataSize, 4) + "WAVE";
    // In order: chunk length 16, format 1 (PCM), 1 channel, sample rate, bytes per second (16000 ×
    // 2 = 32000), bytes per sample frame, bits per sample. The derived fields must change together
    // with the rate or the sample width.
    file += "fmt " + littleEndian(16, 4) + littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(16000, 4) +
            littleEndian(32000, 4) + littleEndian(2, 2) + littleEndian(16, 2);
    file += "data" + littleEndian(dataSize, 4) + std::string(dataSize, '\0');
    return file;
}

std::string pdfFile() {
    return "%PDF-1.4\n%" + bytes({0xE2, 0xE3, 0xCF, 0xD3}) +
           "\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [] /Count 0 >> "
           "endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
}

std::string pngFile() {
    // The file stops after its header chunk and has no image data, so it can only be recognised by
    // how it begins.
    return bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}) + "IHDR" +
           bytes({0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0x1F, 0x15, 0xC4, 0x89});
}

/// An ID3v2.3 tag (one title frame) followed by an MPEG-1 Layer III frame header.
std::string mp3File() {
    // The frame's size field counts 6 bytes, one for the text encoding and five for "Hello", so a
    // different title needs a different number here.
    const std::string frame = "TIT2" + bytes({0, 0, 0, 6, 0, 0, 0}) + "Hello";
    // The tag size is the whole frame, 4 + 7 + 5 = 16 bytes. ID3v2 stores it with 7 bits per byte,
    // so this single-byte form holds only up to 127.
    std::string file = "ID3" + bytes({3, 0, 0, 0, 0, 0, static_cast<int>(frame.size())}) + frame;
    file += bytes({0xFF, 0xFB, 0x90, 0x64}) + std::string(413, '\0');
    return file;
}

// The dash and the accented letter are multi-byte UTF-8, so the sample also shows that text need
// not be ASCII.
const std::string textFile = "Interviewer: Thank you for joining.\nParticipant: Glad to — café at noon?\n";

// One file with the answers expected of it; the five flags are compared with the type's own
// predicates.
struct Sample {
    const char* name;
    std::string contents;
    const char* contentType;
    bool audio;
    bool movie;
    bool image;
    bool pdf;
    bool text;
};

std::vector<Sample> samples() {
    return {
        {"interview.wav", wavFile(), "audio/x-wav", true, false, false, false, false},
        {"scan.pdf", pdfFile(), "application/pdf", false, false, false, true, false},
        {"page.png", pngFile(), "image/png", false, false, true, false, false},
        {"call.mp3", mp3File(), "audio/mpeg", true, false, false, false, false},
        {"notes.txt", textFile, "text/plain", false, false, false, false, true},
    };
}

TEST(FileType, RealFilesAreToldByNameAndByContent) {
    testsupport::TemporaryDirectory root;
    for (const auto& sample : samples()) {
        SCOPED_TRACE(sample.name);
        const auto file = root.write(sample.name, sample.contents);
        const auto byName = FileType::forFileName(sample.name);
        const auto byContent = FileType::forContents(sample.contents);
        const auto byFile = FileType::forFile(file);
        // The results are optional, so this must stop the test before they are dereferenced below.
        ASSERT_TRUE(byName && byContent && byFile);
        EXPECT_EQ(byContent->mimeType(), sample.contentType);
        EXPECT_EQ(byName->mimeType(), sample.contentType);
        EXPECT_EQ(byFile->mimeType(), sample.contentType);
        EXPECT_EQ(byContent->isAudio(), sample.audio);
        EXPECT_EQ(byContent->isMovie(), sample.movie);
        EXPECT_EQ(byContent->isAudiovisual(), sample.audio || sample.movie);
        EXPECT_EQ(byContent->isImage(), sample.image);
        EXPECT_EQ(byContent->isPDF(), sample.pdf);
        EXPECT_EQ(byContent->isPlainText(), sample.text);

        // Without a telling name the contents decide.
        const auto unnamed = root.write(std::string("unnamed-") + std::to_string(sample.contents.size()), sample.contents);
        // The name has no extension, for example "unnamed-364" for the WAV sample (44 header bytes
        // + 320), so it cannot settle the type. The size in it also keeps the samples' files
        // apart.
        const auto sniffed = FileType::forFile(unnamed);
        ASSERT_TRUE(sniffed);
        EXPECT_EQ(sniffed->mimeType(), sample.contentType);
    }
}

TEST(FileType, ContentsWithoutAKnownSignatureAreTextOrData) {
    EXPECT_EQ(FileType::forContents("plain words\tand tabs\r\n")->mimeType(), "text/plain");
    EXPECT_EQ(FileType::forContents("Grüße aus Zürich")->mimeType(), "text/plain");
    // Control and zero bytes rule out text, and with no known signature the generic binary type is
    // left.
    EXPECT_EQ(FileType::forContents(bytes({0x01, 0x02, 0x00, 0x9C, 0xFF}))->mimeType(), "application/octet-stream");
    EXPECT_EQ(FileType::forContents(bytes({'a', 0xC3})) /* cut-off UTF-8 sequence */->mimeType(), "text/plain");
    // Empty contents give no type here, whereas forFile reports an empty, extensionless file on
    // disk as application/octet-stream.
    EXPECT_FALSE(FileType::forContents(""));
}

TEST(FileType, ExtensionsMapToTheTypesTheSystemChecks) {
    struct Case {
        const char* extension;
        const char* mimeType;
        // Entries may be TypeIdentifier constants or plain MIME names, since conformsTo takes
        // both.
        std::vector<std::string_view> conforms;
        std::vector<std::string_view> doesNot;
    };
    // "MP3" in capitals shows that letter case is ignored. JSON counts as text, and CSV as plain
    // text too, yet CSV is not JSON. A container such as mp4 is a movie and not audio, while m4a
    // is the reverse.
    const Case cases[] = {
        {"m4a", "audio/mp4", {id::audio, id::audiovisualContent, id::data, id::item}, {id::movie, id::image}},
        {"MP3", "audio/mpeg", {id::audio}, {id::movie}},
        {"wav", "audio/x-wav", {id::audio}, {id::text}},
        {"flac", "audio/flac", {id::audio}, {id::movie}},
        {"caf", "audio/x-caf", {id::audio, id::data}, {id::movie}},
        {"ogg", "audio/ogg", {id::audio}, {id::movie}},
        {"mov", "video/quicktime", {id::movie, id::audiovisualContent}, {id::audio}},
        {"mp4", "video/mp4", {id::movie}, {id::audio}},
        {"mkv", "video/x-matroska", {id::movie}, {id::audio}},
        {"pdf", "application/pdf", {id::pdf, id::data}, {id::image, id::text}},
        {"png", "image/png", {id::image}, {id::pdf}},
        {"heic", "image/heif", {id::image}, {id::movie}},
        {"tiff", "image/tiff", {id::image}, {id::audio}},
        {"json", "application/json", {id::json, id::text, "application/javascript"}, {id::audio, id::image}},
        {"txt", "text/plain", {id::plainText, id::text}, {id::json}},
        {"csv", "text/csv", {id::plainText, "text/plain", "application/octet-stream"}, {id::json}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        const auto type = FileType::forFilenameExtension(c.extension);
        ASSERT_TRUE(type);
        EXPECT_EQ(type->mimeType(), c.mimeType);
        for (const auto identifier : c.conforms) EXPECT_TRUE(type->conformsTo(identifier)) << identifier;
        for (const auto identifier : c.doesNot) EXPECT_FALSE(type->conformsTo(identifier)) << identifier;
        // None of the listed types is a folder, and an identifier nobody defines answers false
        // instead of failing.
        EXPECT_FALSE(type->conformsTo(id::folder));
        EXPECT_FALSE(type->conformsTo("public.no-such-type"));
    }
    EXPECT_FALSE(FileType::forFilenameExtension("xyzzy-unknown"));
    EXPECT_FALSE(FileType::forFilenameExtension(""));
}

TEST(FileType, NamesFollowTheDatabasesPatternRules) {
    // Only the last path component is matched, and the capital extension still finds its pattern.
    EXPECT_EQ(FileType::forFileName("/some/folder/Interview 3.M4A")->mimeType(), "audio/mp4");
    EXPECT_EQ(FileType::forFileName("archive.tar.gz")->mimeType(), "application/x-compressed-tar")
        << "the longest pattern wins over *.gz";
    EXPECT_EQ(FileType::forFileName("Makefile")->mimeType(), "text/x-makefile") << "a literal name";
    EXPECT_EQ(FileType::forFileName("interview.vellacord.json")->mimeType(), "application/json");
    EXPECT_FALSE(FileType::forFileName("no-extension"));
    // Nothing follows the last slash, so there is no name to judge.
    EXPECT_FALSE(FileType::forFileName("folder/"));
}

TEST(FileType, FilesOnDiskLetTheNameWinUnlessItIsAmbiguous) {
    testsupport::TemporaryDirectory root;
    // A single type from the name is taken as it is, like the system's own classification by extension.
    EXPECT_EQ(FileType::forFile(root.write("scan.pdf", pngFile()))->mimeType(), "application/pdf");
    // "ogg" names several types; the contents choose the one the file really is.
    const std::string vorbis = "OggS" + std::string(24, '\0') + bytes({0x01}) + "vorbis" + std::string(30, '\0');
    // The extension alone gives audio/ogg, as the table above shows. With the stream's header
    // readable, the answer becomes the narrower Vorbis type, which still conforms to audio/ogg.
    const auto ogg = FileType::forFile(root.write("talk.ogg", vorbis));
    ASSERT_TRUE(ogg);
    EXPECT_EQ(ogg->mimeType(), "audio/x-vorbis+ogg");
    EXPECT_TRUE(ogg->isAudio());
    EXPECT_TRUE(ogg->conformsTo("audio/ogg"));

    // An existing folder is typed as a directory, and that type stands outside the data branch
    // that regular files conform to.
    EXPECT_EQ(FileType::forFile(root.path())->mimeType(), "inode/directory");
    EXPECT_TRUE(FileType::forFile(root.path())->conformsTo(id::folder));
    EXPECT_FALSE(FileType::forFile(root.path())->conformsTo(id::data));
    EXPECT_EQ(FileType::forFile(root.write("empty", ""))->mimeType(), "application/octet-stream");
    EXPECT_EQ(FileType::forFile(root / "missing.wav")->mimeType(), "audio/x-wav") << "judged by name alone";
    // With neither a file to read nor an extension to match, there is no answer at all.
    EXPECT_FALSE(FileType::forFile(root / "missing"));
}

TEST(FileType, AliasesAndLetterCaseGiveTheCanonicalType) {
    // The constructor maps an alias to its canonical name at once, so mimeType() need not return
    // the text that was passed in.
    EXPECT_EQ(FileType("application/x-pdf").mimeType(), "application/pdf");
    EXPECT_EQ(FileType("AUDIO/WAV").mimeType(), "audio/x-wav");
    EXPECT_TRUE(FileType("audio/mp3").isAudio());
    EXPECT_TRUE(FileType("audio/x-vorbis+ogg").conformsTo(FileType("application/ogg")));
    // Conformance runs one way, from the narrower type to the wider.
    EXPECT_FALSE(FileType("application/ogg").conformsTo(FileType("audio/x-vorbis+ogg")));
    EXPECT_EQ(FileType::data(), FileType("application/octet-stream"));
}

TEST(FileType, WithoutTheDatabaseTheSystemsOwnExtensionsAreStillKnown) {
    testsupport::TemporaryDirectory empty;
    testsupport::ScopedEnvironment environment;
    // Both variables are redirected, because either one could still lead to an installed database.
    environment.set("XDG_DATA_HOME", (empty / "home").string()).set("XDG_DATA_DIRS", empty.path().string());
    EXPECT_EQ(FileType::forFilenameExtension("wav")->mimeType(), "audio/x-wav");
    EXPECT_TRUE(FileType::forFileName("Interview.MOV")->isMovie());
    EXPECT_TRUE(FileType::forFilenameExtension("pdf")->isPDF());
    // docx is known only through the database, so its absence proves that the redirection worked.
    EXPECT_FALSE(FileType::forFilenameExtension("docx"));
    // Signatures come from the database as well: without it the WAV's zero bytes make it generic
    // data, while the text check still works.
    EXPECT_EQ(FileType::forContents(wavFile())->mimeType(), "application/octet-stream");
    EXPECT_EQ(FileType::forContents(textFile)->mimeType(), "text/plain");
}

} // namespace
