/*
 * Carries the dictionary to and from a shareable file. encode() writes JSON; decode() takes that
 * JSON or, failing that, delimited text, and brings both to the same rows before one shared check
 * turns them into entries and counts the refused ones. merge() then adds those entries to an
 * existing dictionary without changing what is in it, continuing the count of skipped rows that
 * the caller passes on. A file that cannot be used at all is reported by throwing ImportError.
 */
#include "VellacordCore/Dictation/WordListFile.hpp"

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"
#include "VellacordCore/Transcript/JsonFields.hpp"

namespace vellacord {
namespace {

using jsonfields::Json;
using jsonfields::ObjectReader;

// heard may be empty: the row then gives a written form alone.
struct WordListRow {
    std::string heard;
    std::string written;
};

// The rows of a JSON word list, or none when the data is not one (any key missing or mistyped).
// A list with another format tag or a newer version is refused here, and nothing else is tried.
std::optional<std::vector<WordListRow>> wordListBody(std::string_view data) {
    std::optional<std::string> format;
    std::int64_t fileVersion = 0;
    std::vector<WordListRow> rows;
    try {
        const Json body = platform::decodeJson(data);
        const ObjectReader reader(body, "");
        format = reader.string("format");
        fileVersion = jsonfields::integerValue(reader.require("version"), reader.pathOf("version"));
        rows = reader.array("entries", [](const Json& value, const std::string& path) {
            const ObjectReader line(value, path);
            return WordListRow{line.string("heard"), line.string("written")};
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // These two throws stand outside the try block because ImportError is itself a std::exception:
    // inside it, the catch would turn them into "not a word list" and the data would go on to be
    // read as text.
    if (*format != WordListFile::formatName) throw WordListFile::ImportError::unreadable();
    if (fileVersion > WordListFile::version) throw WordListFile::ImportError::newerVersion(fileVersion);
    return rows;
}

// Whether the text's first character other than white space opens a JSON object or array.
bool looksLikeJSON(std::string_view text) {
    for (const char32_t scalar : scalars(text)) {
        if (isWhiteSpaceScalar(scalar)) continue;
        return scalar == U'{' || scalar == U'[';
    }
    return false;
}

// One CSV line: double quotes open a quoted column only at its start (blanks before them are
// dropped), "" inside quotes is one quote, and text after the closing quote joins the column.
std::vector<std::string> splitCSVLine(std::string_view line) {
    // The line ("a ""b"", c",d) gives the columns (a "b", c) and (d): the doubled quotes become
    // single ones, and the comma inside the quotes does not split.
    std::vector<std::string> columns;
    std::string column;
    bool inQuotes = false;
    const auto parts = characters(line);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view character = parts[i];
        if (inQuotes) {
            if (character != "\"") {
                column.append(character);
            } else if (i + 1 < parts.size() && parts[i + 1] == "\"") {
                column += '"';
                ++i;
            } else {
                // Back to plain reading, where the next comma ends the column. If no closing quote
                // comes, the rest of the line belongs to this column.
                inQuotes = false;
            }
        } else if (character == "\"" && platform::trimmingHorizontalWhitespace(column).empty()) {
            column.clear();
            inQuotes = true;
        } else if (character == ",") {
            columns.push_back(std::move(column));
            // A moved-from string has no specified content, so it is cleared before it is used
            // again.
            column.clear();
        } else {
            column.append(character);
        }
    }
    // There is one column more than there are separating commas, so "a," gives "a" and an empty
    // column.
    columns.push_back(std::move(column));
    return columns;
}

std::vector<std::string> splitAtTabs(std::string_view line) {
    std::vector<std::string> columns;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        // Quotes have no meaning here, and two tabs in a row give an empty column between them.
        columns.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return columns;
        start = tab + 1;
    }
}

bool isHeaderLine(const std::vector<std::string>& columns) {
    // Expects columns that are already trimmed, as parseText() passes them; columns after the
    // second are ignored.
    if (columns.size() < 2) return false;
    const std::string second = platform::lowercased(columns[1]);
    return platform::lowercased(columns[0]) == "heard" && (second == "written" || second == "replacement");
}

// The rows of delimited text: a line with a tab is tab-separated, any other CSV; a header is
// recognised on the first line only.
std::vector<WordListRow> parseText(std::string_view text) {
    std::vector<WordListRow> rows;
    std::size_t position = 0;
    for (const auto& line : platform::splitAtLineBreaks(text)) {
        if (line.empty()) continue;
        // Empty lines are passed over before this count, so a header may follow them.
        const bool first = position++ == 0;
        auto columns = line.find('\t') != std::string::npos ? splitAtTabs(line) : splitCSVLine(line);
        bool blank = true;
        for (auto& column : columns) {
            column = platform::trimmingHorizontalWhitespace(column);
            blank = blank && column.empty();
        }
        if (blank) continue;
        if (first && isHeaderLine(columns)) continue;
        // A line with one column holds just a written form: "Kubernetes" becomes a row with an
        // empty heard text. Columns after the second are dropped.
        if (columns.size() >= 2)
            rows.push_back({std::move(columns[0]), std::move(columns[1])});
        else
            rows.push_back({"", std::move(columns[0])});
    }
    return rows;
}

// Case-folded and composed, so that canonically equivalent keys are one key.
std::string mergeKey(const DictionaryEntry& entry) {
    // An entry without heard text is keyed by its replacement behind a "=", so the bare word
    // "Kestrel" ("=kestrel") stays apart from an entry that hears "kestrel".
    return canonicalComposition(platform::caseFolded(entry.heard.empty() ? "=" + entry.replacement : entry.heard));
}

} // namespace

// The message is chosen in a lambda because the base class needs it before kind_ is set.
WordListFile::ImportError::ImportError(Kind kind, std::int64_t fileVersion)
    : std::runtime_error([kind] {
          switch (kind) {
          case Kind::newerVersion:
              return "The word list was saved by a newer version of Vellacord. Update Vellacord, then import it again.";
          case Kind::tooLarge: return "The file is larger than 1 MB, which is too large for a word list.";
          case Kind::unreadable: return "The file is not a Vellacord word list, a CSV file or tab-separated text.";
          case Kind::empty: break;
          }
          return "The file holds no words.";
      }()),
      kind_(kind), fileVersion_(fileVersion) {}

WordListFile::ImportError WordListFile::ImportError::newerVersion(std::int64_t version) {
    return ImportError(Kind::newerVersion, version);
}
WordListFile::ImportError WordListFile::ImportError::tooLarge() { return ImportError(Kind::tooLarge, 0); }
WordListFile::ImportError WordListFile::ImportError::unreadable() { return ImportError(Kind::unreadable, 0); }
WordListFile::ImportError WordListFile::ImportError::empty() { return ImportError(Kind::empty, 0); }

std::string WordListFile::encode(const std::vector<DictionaryEntry>& dictionary) {
    Json entries = Json::array();
    // Only the two texts are written, under the keys that wordListBody() reads back; decode()
    // gives each entry a new UUID object.
    for (const auto& entry : dictionary) entries.push_back(Json{{"heard", entry.heard}, {"written", entry.replacement}});
    return platform::encodeJsonPretty(Json{{"entries", std::move(entries)}, {"format", formatName}, {"version", version}});
}

WordListFile::Decoded WordListFile::decode(std::string_view data) {
    // Measured in bytes and before any parsing; a file of exactly maxBytes is still accepted.
    if (data.size() > maxBytes) throw ImportError::tooLarge();
    auto rows = wordListBody(data);
    if (!rows) {
        if (!platform::isWellFormedUtf8(data)) throw ImportError::unreadable();
        // A byte-order mark would hide a header line behind it.
        std::string_view text = data;
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        // JSON that is not a word list must stop here, or parseText() would take its lines for
        // words.
        if (looksLikeJSON(text)) throw ImportError::unreadable();
        rows = parseText(text);
    }
    Decoded decoded;
    for (const auto& row : *rows) {
        std::string heard = trimmingWhitespaceAndNewlines(row.heard);
        std::string written = trimmingWhitespaceAndNewlines(row.written);
        // An empty heard text is allowed, an empty written one is not. Lengths are counted in
        // characters after trimming, and once maxEntries rows are in, each further row is counted
        // as skipped.
        const bool accepted = !written.empty() && characterCount(heard) <= maxFieldLength &&
                              characterCount(written) <= maxFieldLength && decoded.entries.size() < maxEntries;
        if (accepted)
            decoded.entries.emplace_back(platform::UUID(), std::move(heard), std::move(written));
        else
            ++decoded.skipped;
    }
    // Thrown only when there were no rows at all. If every row was refused, the result comes back
    // with no entries and the count of skipped ones.
    if (decoded.entries.empty() && decoded.skipped == 0) throw ImportError::empty();
    return decoded;
}

WordListFile::MergeResult WordListFile::merge(const std::vector<DictionaryEntry>& dictionary,
                                              const std::vector<DictionaryEntry>& importing, std::int64_t skipped) {
    MergeResult result;
    result.dictionary = dictionary;
    result.skipped = skipped;
    std::unordered_map<std::string, std::size_t> index;
    // emplace keeps the first position when two stored entries share a key, so an import is
    // compared with the earlier one.
    for (std::size_t i = 0; i < dictionary.size(); ++i) index.emplace(mergeKey(dictionary[i]), i);
    std::unordered_set<std::string> seen;
    for (const auto& entry : importing) {
        std::string key = mergeKey(entry);
        // A key repeated within the import is handled once; later copies appear in no count, even
        // when their replacement differs.
        if (!seen.insert(key).second) continue;
        if (const auto found = index.find(key); found != index.end()) {
            // The stored entry stays in either case. With "git hub" stored as "GitHub", an
            // imported "Git Hub" written "GitHub" is unchanged, while one written "Github" goes to
            // keptYours.
            if (canonicallyEqual(result.dictionary[found->second].replacement, entry.replacement))
                ++result.unchanged;
            else
                result.keptYours.push_back(entry);
        } else if (result.dictionary.size() >= maxEntries) {
            // The limit is tested after the lookup, so a full dictionary still reports matching
            // entries as unchanged or kept.
            ++result.skipped;
        } else {
            result.dictionary.emplace_back(platform::UUID(), entry.heard, entry.replacement);
            index.emplace(std::move(key), result.dictionary.size() - 1);
            ++result.added;
        }
    }
    return result;
}

} // namespace vellacord
