/*
 * Tells the type of a file from its name, its leading bytes or both, and answers whether one type
 * is a kind of another. The data comes from shared MIME-info folders, parsed into an immutable
 * MimeDatabase that database() caches and hands to the FileType methods. Name lookups go through
 * glob patterns with a small built-in extension table behind them; content lookups go through
 * prioritised magic rules, then a plain text test. Types are compared as canonical lower-case MIME
 * strings, so aliases must be resolved before a comparison.
 */
#include "Platform/Foundation/FileType.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Log/Logger.hpp"

namespace platform {
namespace {

const Logger& logger() {
    static const Logger instance("llc.kestravine.vellacord", "FileType");
    return instance;
}

constexpr std::string_view octetStream = "application/octet-stream";
constexpr std::string_view textPlain = "text/plain";
constexpr std::string_view directoryType = "inode/directory";
/// No magic rule looks further than this into a file that is read for sniffing.
constexpr size_t maximumSniffLength = 65536;
/// Bytes looked at to tell text from binary data.
constexpr size_t textSniffLength = 512;

// Works byte by byte. The cast to unsigned char matters because std::tolower is undefined for the
// negative values a plain char can hold.
std::string lowercased(std::string_view text) {
    std::string result(text);
    for (auto& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

/// Extensions the system handles itself, known even where the database lacks them.
const std::unordered_map<std::string, std::string>& builtInExtensions() {
    // Keys are lower-case and have no dot, so callers lower-case an extension before the lookup.
    // They also pass the value through canonical(), since a loaded database may list it as an
    // alias.
    static const std::unordered_map<std::string, std::string> table = {
        {"m4a", "audio/mp4"},        {"mp3", "audio/mpeg"},         {"wav", "audio/x-wav"},
        {"aif", "audio/x-aiff"},     {"aiff", "audio/x-aiff"},      {"aifc", "audio/x-aifc"},
        {"caf", "audio/x-caf"},      {"aac", "audio/aac"},          {"flac", "audio/flac"},
        {"ogg", "audio/ogg"},        {"opus", "audio/ogg"},         {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},        {"mov", "video/quicktime"},    {"webm", "video/webm"},
        {"mkv", "video/x-matroska"}, {"3gp", "video/3gpp"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},      {"png", "image/png"},          {"heic", "image/heif"},
        {"heif", "image/heif"},      {"tif", "image/tiff"},         {"tiff", "image/tiff"},
        {"bmp", "image/bmp"},        {"gif", "image/gif"},          {"webp", "image/webp"},
        {"pdf", "application/pdf"},  {"json", "application/json"},  {"txt", "text/plain"},
        {"csv", "text/csv"},         {"tsv", "text/tab-separated-values"}, {"md", "text/markdown"},
    };
    return table;
}

// One name pattern. `literal` and `simpleSuffix` are worked out while loading, so that
// typesForName needs fnmatch just for patterns that are neither a plain name nor "*.ext".
struct Glob {
    int weight = 50;
    std::string mimeType;
    std::string pattern; // lower-cased unless case-sensitive
    bool caseSensitive = false;
    bool literal = false;       // no wildcard at all
    std::string simpleSuffix;   // for "*.ext" patterns: ".ext"
};

// One magic rule. Rules lie in a flat list in file order, and `indent` alone expresses the tree: a
// rule's children follow it with an indent one higher.
struct MagicMatch {
    int indent = 0;
    size_t offset = 0;
    // Number of start offsets to try: offset 4 with range 3 tests at 4, 5 and 6.
    size_t range = 1;
    std::string value;
    std::string mask; // empty: compare all bits
};

struct MagicSection {
    int priority = 50;
    std::string mimeType;
    std::vector<MagicMatch> matches;
};

// True when the sample is valid-looking UTF-8 without control characters that text rarely holds.
// An empty sample counts as text, so callers deal with empty input first.
bool looksLikeText(std::string_view bytes) {
    bytes = bytes.substr(0, textSniffLength);
    for (size_t index = 0; index < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[index]);
        if (c < 0x80) {
            // Tab, line feed, carriage return, form feed, backspace and escape are accepted; any
            // other control byte, NUL included, marks the data as binary.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\b' && c != 0x1B) return false;
            if (c == 0x7F) return false;
            ++index;
            continue;
        }
        // UTF-8 sequences; one cut off by the end of the sample is fine.
        const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        // Zero means a byte that cannot start a sequence: a stray continuation byte (0x80 to
        // 0xBF), 0xC0, 0xC1, or 0xF5 and above.
        if (length == 0) return false;
        for (size_t next = 1; next < length; ++next) {
            // The sample may end inside a character: if its last two bytes are E2 82, the third
            // byte of the sequence is missing and the text so far is accepted.
            if (index + next >= bytes.size()) return true;
            if ((static_cast<unsigned char>(bytes[index + next]) & 0xC0) != 0x80) return false;
        }
        index += length;
    }
    return true;
}

// The parsed contents of all database folders. Nothing changes after construction, and the public
// methods are const, so threads may share one instance.
class MimeDatabase {
public:
    // Folder order sets precedence. For aliases the first folder to name one wins, as emplace
    // leaves an existing key alone; globs, magic sections and parents add up across folders,
    // earlier folders first.
    explicit MimeDatabase(const std::vector<std::filesystem::path>& folders) {
        bool found = false;
        for (const auto& folder : folders) {
            std::error_code error;
            if (!std::filesystem::is_directory(folder, error)) continue;
            found |= loadGlobs(folder / "globs2");
            found |= loadMagic(folder / "magic");
            loadPairs(folder / "aliases", [this](std::string alias, std::string type) {
                aliases_.emplace(std::move(alias), std::move(type));
            });
            loadPairs(folder / "subclasses", [this](std::string type, std::string parent) {
                parents_[std::move(type)].push_back(std::move(parent));
            });
        }
        // Sorted once all folders are loaded, so that typeForMagic can stop at the first hit. The
        // sort must be stable: sections of equal priority keep their folder and file order.
        std::stable_sort(magic_.begin(), magic_.end(),
                         [](const MagicSection& a, const MagicSection& b) { return a.priority > b.priority; });
        // One readable globs2 or magic file in any folder is enough to count as found; aliases and
        // subclasses do not count.
        if (!found) {
            std::string list;
            for (const auto& folder : folders) list += (list.empty() ? "" : ", ") + folder.string();
            logger().error("No shared MIME-info database was found in %s; only the built-in file types are known.",
                           list.c_str());
        }
    }

    // Resolves a single alias step and returns an unknown type merely lower-cased. The lookup
    // works because loadPairs stores its names in lower case.
    std::string canonical(std::string_view type) const {
        std::string lowered = lowercased(type);
        if (const auto it = aliases_.find(lowered); it != aliases_.end()) return it->second;
        return lowered;
    }

    /// The direct parents of a canonical type, the implicit ones included.
    std::vector<std::string> parentsOf(const std::string& type) const {
        std::vector<std::string> result;
        if (const auto it = parents_.find(type); it != parents_.end())
            for (const auto& parent : it->second) result.push_back(canonical(parent));
        // rfind with position 0 is a prefix test. Any text type is also plain text, even where the
        // database does not say so.
        if (type.rfind("text/", 0) == 0 && type != textPlain) result.emplace_back(textPlain);
        // The "inode/" types are left out, which keeps folders from counting as data. A parent may
        // now appear twice in the result; lineage drops the repeat.
        if (type.rfind("inode/", 0) != 0 && type != octetStream) result.emplace_back(octetStream);
        return result;
    }

    /// The type and all its ancestors, the type first.
    std::vector<std::string> lineage(const std::string& type) const {
        // `seen` is both the queue and the set of visited types, giving a breadth-first walk that
        // ends even if the database has a cycle. It is walked by index because push_back may move
        // the elements. With no explicit parents, "text/csv" gives text/csv, text/plain,
        // application/octet-stream.
        std::vector<std::string> seen{type};
        for (size_t index = 0; index < seen.size(); ++index)
            for (auto& parent : parentsOf(seen[index]))
                if (std::find(seen.begin(), seen.end(), parent) == seen.end()) seen.push_back(std::move(parent));
        return seen;
    }

    // A type is its own ancestor here. `ancestor` is compared as it stands, so it must already be
    // canonical.
    bool isA(const std::string& type, const std::string& ancestor) const {
        const auto all = lineage(type);
        return std::find(all.begin(), all.end(), ancestor) != all.end();
    }

    // Takes the extension without its dot; "tar.gz" can match the pattern "*.tar.gz". The built-in
    // table is consulted when no suffix pattern fits.
    std::optional<std::string> typeForExtension(std::string_view extension) const {
        if (extension.empty()) return std::nullopt;
        const std::string suffix = "." + std::string(extension);
        const std::string loweredSuffix = lowercased(suffix);
        const Glob* best = nullptr;
        for (const auto& glob : globs_) {
            if (glob.simpleSuffix.empty()) continue;
            // Case-sensitive patterns are compared with the extension as given, the others with
            // its lower-case form, matching how loadGlobs stored them.
            if (glob.simpleSuffix != (glob.caseSensitive ? suffix : loweredSuffix)) continue;
            // The strict comparison keeps the earliest pattern among those of equal weight.
            if (!best || glob.weight > best->weight) best = &glob;
        }
        if (best) return canonical(best->mimeType);
        if (const auto it = builtInExtensions().find(lowercased(extension)); it != builtInExtensions().end())
            return canonical(it->second);
        return std::nullopt;
    }

    /// Every type the best-ranked matching name patterns give, in database order.
    std::vector<std::string> typesForName(std::string_view fileName) const {
        // Collects the matching patterns, then narrows them to the best. More than one type in the
        // result means the name alone is ambiguous, which forFile settles by content.
        const std::string name(fileName);
        const std::string lowered = lowercased(fileName);
        std::vector<const Glob*> matches;
        bool literalMatched = false;
        for (const auto& glob : globs_) {
            const std::string& candidate = glob.caseSensitive ? name : lowered;
            bool matched = false;
            // The suffix test asks for at least one character before the suffix, so a file named
            // just ".png" does not match "*.png".
            if (glob.literal)
                matched = candidate == glob.pattern;
            else if (!glob.simpleSuffix.empty())
                matched = candidate.size() > glob.simpleSuffix.size() &&
                          candidate.compare(candidate.size() - glob.simpleSuffix.size(), std::string::npos,
                                            glob.simpleSuffix) == 0;
            else
                matched = ::fnmatch(glob.pattern.c_str(), candidate.c_str(), glob.caseSensitive ? 0 : FNM_CASEFOLD) == 0;
            if (!matched) continue;
            // An exact name beats every wildcard whatever its weight: the first literal hit
            // discards the wildcard matches gathered so far, and the check below turns away later
            // ones.
            if (glob.literal && !literalMatched) {
                literalMatched = true;
                matches.clear();
            }
            if (literalMatched && !glob.literal) continue;
            matches.push_back(&glob);
        }
        std::vector<std::string> types;
        if (matches.empty()) {
            // Without a pattern match, the part after the last dot is looked up: "Take.MP3" gives
            // mp3. A dot in first place marks a hidden file and not an extension, so ".json"
            // yields nothing.
            const auto dot = name.rfind('.');
            if (dot != std::string::npos && dot > 0)
                if (const auto it = builtInExtensions().find(lowercased(name.substr(dot + 1)));
                    it != builtInExtensions().end())
                    types.push_back(canonical(it->second));
            return types;
        }
        // Highest weight first, then the longest pattern among those. For "a.tar.gz", with "*.gz"
        // and "*.tar.gz" both at weight 50, the lengths are 4 and 8, so the second wins. Patterns
        // still level all contribute their type.
        int bestWeight = 0;
        size_t bestLength = 0;
        for (const auto* glob : matches) bestWeight = std::max(bestWeight, glob->weight);
        for (const auto* glob : matches)
            if (glob->weight == bestWeight) bestLength = std::max(bestLength, glob->pattern.size());
        for (const auto* glob : matches) {
            if (glob->weight != bestWeight || glob->pattern.size() != bestLength) continue;
            auto type = canonical(glob->mimeType);
            // The same type often comes from two patterns or two folders. Dropping repeats lets
            // forFile take a result of size one as unambiguous.
            if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(std::move(type));
        }
        return types;
    }

    // `magic_` is sorted by falling priority, so the first section that matches is the best one.
    std::optional<std::string> typeForMagic(std::string_view bytes) const {
        for (const auto& section : magic_)
            if (sectionMatches(section, bytes)) return canonical(section.mimeType);
        return std::nullopt;
    }

    // How much of a file to read so that the loaded rules can be tested, within 512 and 65536
    // bytes. A rule at offset 257 with a 5-byte value reaches 262, so 512 bytes are still read for
    // the text test.
    size_t sniffLength() const { return std::clamp(magicExtent_, textSniffLength, maximumSniffLength); }

private:
    /// The file's contents, or nullopt when it cannot be read (a database folder may lack any file).
    static std::optional<std::string> contentsOf(const std::filesystem::path& file) {
        try {
            return readFileContents(file);
        } catch (const FileError&) {
            return std::nullopt;
        }
    }

    /// Calls `handler` with every line of the file that is neither empty nor a comment.
    template <typename Handler>
    static bool forEachLine(const std::filesystem::path& file, Handler handler) {
        // False means the file could not be read; an empty file still gives true. Each line is a
        // view into `text`, so a handler must copy what it wants to keep.
        const auto text = contentsOf(file);
        if (!text) return false;
        size_t start = 0;
        while (start < text->size()) {
            size_t end = text->find('\n', start);
            if (end == std::string::npos) end = text->size();
            const std::string_view line(text->data() + start, end - start);
            // For a last line without a newline, `end` is the size, and this steps past it and
            // ends the loop.
            start = end + 1;
            if (!line.empty() && line[0] != '#') handler(line);
        }
        return true;
    }

    bool loadGlobs(const std::filesystem::path& file) {
        // "50:image/png:*.png" has its colons at 2 and 12, giving weight 50, type "image/png" and
        // pattern "*.png". A line with fewer than two colons or an unreadable weight is dropped,
        // and loading goes on.
        return forEachLine(file, [this](std::string_view line) {
            // weight:type:pattern[:flags[:…]]
            const size_t first = line.find(':');
            const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
            if (second == std::string_view::npos) return;
            const size_t third = line.find(':', second + 1);
            Glob glob;
            try {
                glob.weight = std::stoi(std::string(line.substr(0, first)));
            } catch (const std::exception&) {
                return;
            }
            glob.mimeType = std::string(line.substr(first + 1, second - first - 1));
            glob.pattern = std::string(line.substr(second + 1, third == std::string_view::npos ? third : third - second - 1));
            if (third != std::string_view::npos) {
                const std::string_view flags = line.substr(third + 1);
                // Just the field up to the next colon is searched for "cs"; fields after it are
                // ignored.
                glob.caseSensitive = flags.substr(0, flags.find(':')).find("cs") != std::string_view::npos;
            }
            if (glob.mimeType == "__NOGLOBS__" || glob.pattern.empty()) return;
            // Lower-casing has to come before the suffix is cut out below, because both are
            // compared with a lower-cased name.
            if (!glob.caseSensitive) glob.pattern = lowercased(glob.pattern);
            glob.literal = glob.pattern.find_first_of("*?[") == std::string::npos;
            // The search starts at 1 to pass over the leading star. "*.tar.gz" gets the suffix
            // ".tar.gz", while "*.[ch]" has a further wildcard and is left to fnmatch.
            if (glob.pattern.size() > 2 && glob.pattern[0] == '*' && glob.pattern[1] == '.' &&
                glob.pattern.find_first_of("*?[", 1) == std::string::npos)
                glob.simpleSuffix = glob.pattern.substr(1);
            globs_.push_back(std::move(glob));
        });
    }

    // Parses the binary magic format with one cursor, `position`, that the two lambdas also move.
    // Values can contain newline bytes, so rules are stepped over by their stored length and not
    // by searching for line ends. Truncated data ends the parse, and the sections read until then
    // stay.
    bool loadMagic(const std::filesystem::path& file) {
        const auto contents = contentsOf(file);
        if (!contents) return false;
        const std::string& bytes = *contents;
        // The length is given explicitly because the header contains a NUL, at which a view made
        // from the literal alone would stop.
        static constexpr std::string_view header("MIME-Magic\0\n", 12);
        if (bytes.compare(0, header.size(), header) != 0) {
            logger().error("The MIME magic file \"%s\" has an unknown format; content types cannot be told from it.",
                           file.c_str());
            return false;
        }
        size_t position = header.size();
        MagicSection* section = nullptr;
        auto skipLine = [&] {
            const size_t end = bytes.find('\n', position);
            position = end == std::string::npos ? bytes.size() : end + 1;
        };
        // Returns false when there is no digit at the cursor, and `number` is then 0.
        auto readNumber = [&](size_t& number) {
            const size_t begin = position;
            number = 0;
            while (position < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[position])))
                number = number * 10 + static_cast<size_t>(bytes[position++] - '0');
            return position > begin;
        };
        while (position < bytes.size()) {
            if (bytes[position] == '[') {
                const size_t end = bytes.find(']', position);
                if (end == std::string::npos) break;
                const std::string title = bytes.substr(position + 1, end - position - 1);
                position = end + 1;
                skipLine();
                const size_t colon = title.find(':');
                // Cleared before the title is checked: the rules under a malformed title are still
                // parsed, to keep the cursor in step, but are dropped at the end of the loop.
                section = nullptr;
                if (colon == std::string::npos) continue;
                MagicSection next;
                try {
                    next.priority = std::stoi(title.substr(0, colon));
                } catch (const std::exception&) {
                    continue;
                }
                next.mimeType = title.substr(colon + 1);
                magic_.push_back(std::move(next));
                // The pointer stays valid until the next push_back on `magic_`, which happens at
                // the next section title, where it is taken anew.
                section = &magic_.back();
                continue;
            }
            // [indent]>offset=<2-byte length><value>[&mask][~word-size][+range-length]\n
            MagicMatch match;
            size_t indent = 0;
            if (std::isdigit(static_cast<unsigned char>(bytes[position]))) readNumber(indent);
            match.indent = static_cast<int>(indent);
            if (position >= bytes.size() || bytes[position] != '>') {
                skipLine();
                continue;
            }
            ++position;
            // The bound of three covers the "=" and the two length bytes read next.
            if (!readNumber(match.offset) || position + 3 > bytes.size() || bytes[position] != '=') {
                skipLine();
                continue;
            }
            ++position;
            // The length is big-endian: bytes 01 02 mean 258.
            const size_t length = static_cast<unsigned char>(bytes[position]) << 8 |
                                  static_cast<unsigned char>(bytes[position + 1]);
            position += 2;
            if (position + length > bytes.size()) break;
            match.value = bytes.substr(position, length);
            position += length;
            size_t wordSize = 1;
            bool valid = true;
            // Optional parts may come in any order until the newline. The mask has no length of
            // its own; it is as long as the value. An unknown marker or a missing number
            // invalidates the rule.
            while (position < bytes.size() && bytes[position] != '\n' && valid) {
                const char marker = bytes[position++];
                if (marker == '&') {
                    if (position + length > bytes.size()) break;
                    match.mask = bytes.substr(position, length);
                    position += length;
                } else if (marker == '~') {
                    valid = readNumber(wordSize);
                } else if (marker == '+') {
                    valid = readNumber(match.range);
                } else {
                    valid = false;
                }
            }
            if (!valid) {
                skipLine();
                continue;
            }
            ++position; // the line's end
            // matchesAt compares single bytes, so on a little-endian machine each word is turned
            // round once here. With word size 2 the value 12 34 becomes 34 12, and the mask is
            // turned the same way to stay aligned with it.
            if (wordSize > 1 && std::endian::native == std::endian::little && length % wordSize == 0) {
                // Values of host-order words are stored big-endian.
                for (size_t word = 0; word < length; word += wordSize) {
                    std::reverse(match.value.begin() + static_cast<long>(word),
                                 match.value.begin() + static_cast<long>(word + wordSize));
                    if (!match.mask.empty())
                        std::reverse(match.mask.begin() + static_cast<long>(word),
                                     match.mask.begin() + static_cast<long>(word + wordSize));
                }
            }
            // A range of zero would leave matchesAt with no offset to try.
            if (match.range == 0) match.range = 1;
            // Records the furthest byte a rule can touch, the value's end at the last start
            // offset; sniffLength is derived from it.
            magicExtent_ = std::max(magicExtent_, match.offset + match.range - 1 + match.value.size());
            if (section) section->matches.push_back(std::move(match));
        }
        return true;
    }

    /// Reads a file of "name other-name" lines (aliases, subclasses).
    template <typename Handler>
    static void loadPairs(const std::filesystem::path& file, Handler handler) {
        // Both names are lower-cased to suit canonical(). A missing file is simply no pairs, and
        // lines without a space are skipped.
        forEachLine(file, [&handler](std::string_view line) {
            const size_t space = line.find(' ');
            if (space != std::string_view::npos) handler(lowercased(line.substr(0, space)), lowercased(line.substr(space + 1)));
        });
    }

    static bool matchesAt(const MagicMatch& match, std::string_view bytes) {
        const size_t length = match.value.size();
        for (size_t offset = match.offset; offset < match.offset + match.range; ++offset) {
            // Later offsets reach even further, so once the value runs past the data no other
            // offset can fit.
            if (offset + length > bytes.size()) return false;
            bool equal = true;
            for (size_t index = 0; index < length && equal; ++index) {
                auto byte = static_cast<unsigned char>(bytes[offset + index]);
                auto wanted = static_cast<unsigned char>(match.value[index]);
                // The mask is applied to both sides, so bits it clears are ignored even if the
                // stored value has them set.
                if (!match.mask.empty()) {
                    const auto mask = static_cast<unsigned char>(match.mask[index]);
                    byte &= mask;
                    wanted &= mask;
                }
                equal = byte == wanted;
            }
            if (equal) return true;
        }
        return false;
    }

    /// A rule matches when it matches and it has no deeper rules or one of them matches.
    static bool subtreeMatches(const std::vector<MagicMatch>& matches, size_t index, std::string_view bytes) {
        if (!matchesAt(matches[index], bytes)) return false;
        const int childIndent = matches[index].indent + 1;
        bool hasChildren = false;
        // The loop ends at the first rule that is not deeper, where this subtree stops. With
        // indents 0, 1, 2, 1, the children of the first rule are the second and the fourth; the
        // third belongs to the second and is reached by recursion.
        for (size_t next = index + 1; next < matches.size() && matches[next].indent >= childIndent; ++next) {
            if (matches[next].indent != childIndent) continue;
            hasChildren = true;
            if (subtreeMatches(matches, next, bytes)) return true;
        }
        return !hasChildren;
    }

    static bool sectionMatches(const MagicSection& section, std::string_view bytes) {
        // Top-level rules are alternatives: one matching subtree is enough. A section without
        // rules never matches.
        for (size_t index = 0; index < section.matches.size(); ++index)
            if (section.matches[index].indent == 0 && subtreeMatches(section.matches, index, bytes)) return true;
        return false;
    }

    std::vector<Glob> globs_;
    std::vector<MagicSection> magic_;
    size_t magicExtent_ = 0;
    std::unordered_map<std::string, std::string> aliases_;
    std::unordered_map<std::string, std::vector<std::string>> parents_;
};

// The application's own folder comes first, so its aliases take precedence. An unset or empty
// XDG_DATA_DIRS falls back to the two usual folders; empty and relative entries are ignored.
std::vector<std::filesystem::path> databaseFolders() {
    std::vector<std::filesystem::path> folders{StandardFolders::applicationSupport() / "mime"};
    const char* value = std::getenv("XDG_DATA_DIRS");
    const std::string dirs = value && *value ? value : "/usr/local/share/:/usr/share/";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string folder = dirs.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') folders.push_back(std::filesystem::path(folder) / "mime");
        start = end + 1;
    }
    return folders;
}

// Loads the database on first use and again when the folder list changes, for example through
// XDG_DATA_DIRS; edits inside the same folders go unnoticed. The lock is held while loading, so
// other threads wait for the result. Callers holding the old pointer keep a valid database after a
// reload.
std::shared_ptr<const MimeDatabase> database() {
    static std::mutex mutex;
    static std::vector<std::filesystem::path> loadedFolders;
    static std::shared_ptr<const MimeDatabase> loaded;
    auto folders = databaseFolders();
    std::lock_guard lock(mutex);
    if (!loaded || folders != loadedFolders) {
        loaded = std::make_shared<const MimeDatabase>(folders);
        // Set after the load, so if construction throws, the old pair stays in place and the next
        // call tries again.
        loadedFolders = std::move(folders);
    }
    return loaded;
}

} // namespace

// Resolves case and aliases. The factories below pass Canonical{} instead, with strings that are
// already in canonical form.
FileType::FileType(std::string_view mimeType) : mimeType_(database()->canonical(mimeType)) {}

FileType FileType::data() { return FileType(Canonical{}, std::string(octetStream)); }
FileType FileType::folder() { return FileType(Canonical{}, std::string(directoryType)); }

std::optional<FileType> FileType::forFilenameExtension(std::string_view extension) {
    if (auto type = database()->typeForExtension(extension)) return FileType(Canonical{}, std::move(*type));
    return std::nullopt;
}

// Looks at the part after the last slash, so a name ending in "/" has no type. If several types
// rank equally, the first in database order is taken.
std::optional<FileType> FileType::forFileName(std::string_view fileName) {
    const auto slash = fileName.rfind('/');
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    if (fileName.empty()) return std::nullopt;
    auto types = database()->typesForName(fileName);
    if (types.empty()) return std::nullopt;
    return FileType(Canonical{}, std::move(types.front()));
}

// Gives no type for empty input alone; other bytes without a magic match become plain text or
// generic data.
std::optional<FileType> FileType::forContents(std::string_view leadingBytes) {
    if (leadingBytes.empty()) return std::nullopt;
    if (auto type = database()->typeForMagic(leadingBytes)) return FileType(Canonical{}, std::move(*type));
    return looksLikeText(leadingBytes) ? FileType(Canonical{}, std::string(textPlain)) : data();
}

// The name decides if it is unambiguous; content is read when the name gives no type or several.
// stat follows links, so a link to a folder counts as a folder.
std::optional<FileType> FileType::forFile(const std::filesystem::path& path) {
    const auto db = database();
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return folder();
    auto named = db->typesForName(path.filename().string());
    // Returns without opening the file, so a path that does not exist still gets a type from its
    // name.
    if (named.size() == 1) return FileType(Canonical{}, std::move(named.front()));

    std::string head;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool readable = fd >= 0;
    if (readable) {
        head.resize(db->sniffLength());
        size_t filled = 0;
        // read may deliver less than asked for, so it is repeated until the buffer is full or the
        // file ends; an interrupted call is retried. Any other error makes the file count as
        // unreadable, even if some bytes had arrived.
        while (filled < head.size()) {
            const ssize_t count = ::read(fd, head.data() + filled, head.size() - filled);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) readable = false;
            if (count <= 0) break;
            filled += static_cast<size_t>(count);
        }
        head.resize(filled);
        ::close(fd);
    }
    if (!readable) {
        if (named.empty()) return std::nullopt;
        return FileType(Canonical{}, std::move(named.front()));
    }
    const auto sniffed = db->typeForMagic(head);
    if (sniffed) {
        // A name candidate that is a kind of the sniffed type is preferred as the more exact
        // answer. If none fits, the content overrules the name.
        for (auto& type : named)
            if (db->isA(type, *sniffed)) return FileType(Canonical{}, std::move(type));
        return FileType(Canonical{}, *sniffed);
    }
    if (!named.empty()) return FileType(Canonical{}, std::move(named.front()));
    // forContents has no answer for empty input, so an empty file with an unknown name is settled
    // here.
    if (head.empty()) return data();
    return forContents(head);
}

bool FileType::conformsTo(const FileType& other) const { return database()->isA(mimeType_, other.mimeType_); }

// Checks the ancestors as well, so a type outside the given family still counts if the database
// derives it from one inside.
bool FileType::descendsFromMedia(std::string_view mediaPrefix) const {
    for (const auto& type : database()->lineage(mimeType_))
        if (type.rfind(mediaPrefix, 0) == 0) return true;
    return false;
}

bool FileType::isAudio() const { return descendsFromMedia("audio/"); }
bool FileType::isMovie() const { return descendsFromMedia("video/"); }
bool FileType::isAudiovisual() const { return isAudio() || isMovie(); }
bool FileType::isImage() const { return descendsFromMedia("image/"); }
bool FileType::isPDF() const { return database()->isA(mimeType_, "application/pdf"); }
bool FileType::isJSON() const { return database()->isA(mimeType_, "application/json"); }
bool FileType::isPlainText() const { return database()->isA(mimeType_, std::string(textPlain)); }
// An exact comparison, unlike its neighbours: other "inode/" types are not folders.
bool FileType::isFolder() const { return mimeType_ == directoryType; }

bool FileType::conformsTo(std::string_view identifier) const {
    namespace id = TypeIdentifier;
    // A slash marks a MIME type, which is made canonical and compared by lineage. Anything else
    // must be one of the identifiers below; an unknown one gives false.
    if (identifier.find('/') != std::string_view::npos) return conformsTo(FileType(identifier));
    if (identifier == id::item) return true;
    if (identifier == id::data) return mimeType_.rfind("inode/", 0) != 0;
    if (identifier == id::folder || identifier == id::directory) return isFolder();
    if (identifier == id::audiovisualContent) return isAudiovisual();
    if (identifier == id::audio) return isAudio();
    if (identifier == id::movie || identifier == id::video) return isMovie();
    if (identifier == id::image) return isImage();
    if (identifier == id::pdf) return isPDF();
    if (identifier == id::json) return isJSON();
    if (identifier == id::text || identifier == id::plainText) return isPlainText();
    return false;
}

} // namespace platform
