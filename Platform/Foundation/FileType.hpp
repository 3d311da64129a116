#pragma once
// File types: the MIME type of a file from its name or its leading bytes, and the type checks the
// system asks ("is it audio?", "does it conform to public.movie?").
//
// Types come from the shared MIME-info database (the "globs2", "magic", "subclasses" and "aliases"
// files in the "mime" folder of $XDG_DATA_HOME and of each $XDG_DATA_DIRS folder, by default
// ~/.local/share/mime, /usr/local/share/mime and /usr/share/mime). The database is read once and read
// again only when those variables change. A few extensions the system handles but the database may
// lack ("caf", and the media, image and document extensions it names) are known without it.
//
// Type identifiers. `conformsTo` takes either a MIME type ("audio/mpeg", "text/plain"), answered by
// the database's subclass relations, or one of the identifiers below, mapped onto MIME types:
//   public.item                 every type
//   public.data                 every type that is not a folder (not "inode/…")
//   public.folder, public.directory  inode/directory
//   public.audiovisual-content  audio or movie
//   public.audio                a type that is, or descends from, an "audio/…" type
//   public.movie, public.video  a type that is, or descends from, a "video/…" type
//   public.image                a type that is, or descends from, an "image/…" type
//   com.adobe.pdf               application/pdf and its subclasses
//   public.json                 application/json and its subclasses
//   public.text, public.plain-text  text/plain and its subclasses, which in the MIME database means
//                               every textual type (every "text/…" type, XML, scripts…)
// Any other identifier conforms to nothing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

namespace TypeIdentifier {
inline constexpr std::string_view item = "public.item";
inline constexpr std::string_view data = "public.data";
inline constexpr std::string_view folder = "public.folder";
inline constexpr std::string_view directory = "public.directory";
inline constexpr std::string_view audiovisualContent = "public.audiovisual-content";
inline constexpr std::string_view audio = "public.audio";
inline constexpr std::string_view movie = "public.movie";
inline constexpr std::string_view video = "public.video";
inline constexpr std::string_view image = "public.image";
inline constexpr std::string_view pdf = "com.adobe.pdf";
inline constexpr std::string_view json = "public.json";
inline constexpr std::string_view text = "public.text";
inline constexpr std::string_view plainText = "public.plain-text";
} // namespace TypeIdentifier

class FileType {
public:
    /// A type by MIME name; an alias ("application/x-pdf") is replaced by its canonical name and the
    /// name is lower-cased.
    explicit FileType(std::string_view mimeType);

    const std::string& mimeType() const { return mimeType_; }

    /// application/octet-stream: any data.
    static FileType data();
    /// inode/directory.
    static FileType folder();

    /// The type the database gives for a file name extension (without the dot, in any letter case
    /// unless the database marks it case-sensitive); when several types claim it, the one with the
    /// highest weight, first in the database's order ("ogg" gives audio/ogg). nullopt when unknown.
    static std::optional<FileType> forFilenameExtension(std::string_view extension);
    /// The type for a file name (or path: its last component), by the database's name patterns: a
    /// literal name first, then the highest weight, then the longest pattern. nullopt when no pattern
    /// matches.
    static std::optional<FileType> forFileName(std::string_view fileName);
    /// The type told by the leading bytes of a file, by the database's magic rules (the highest
    /// priority match); without a match, text/plain for bytes that read as text and
    /// application/octet-stream otherwise. nullopt for no bytes.
    static std::optional<FileType> forContents(std::string_view leadingBytes);
    /// The type of a file on disk: a folder is inode/directory; otherwise the name decides when it
    /// gives exactly one type, and the contents decide between several or when the name gives none
    /// (a name type that is the content type or one of its subclasses is kept). An empty file without
    /// a known name is application/octet-stream. A file that cannot be read is judged by name alone
    /// (nullopt when the name says nothing).
    static std::optional<FileType> forFile(const std::filesystem::path& path);

    /// See the table at the top of this file.
    bool conformsTo(std::string_view identifierOrMimeType) const;
    /// The type is `other` or one of its subclasses.
    bool conformsTo(const FileType& other) const;

    bool isAudio() const;
    bool isMovie() const;
    /// Audio or movie.
    bool isAudiovisual() const;
    bool isImage() const;
    bool isPDF() const;
    bool isJSON() const;
    bool isPlainText() const;
    bool isFolder() const;

    bool operator==(const FileType&) const = default;

private:
    struct Canonical {};
    FileType(Canonical, std::string mimeType) : mimeType_(std::move(mimeType)) {}
    bool descendsFromMedia(std::string_view mediaPrefix) const;

    std::string mimeType_;
};

} // namespace platform
