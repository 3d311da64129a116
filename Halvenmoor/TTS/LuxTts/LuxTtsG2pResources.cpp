// Reading the LuxTTS lexicon (raw DEFLATE of a tab-separated table) and its auxiliary JSON.

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "Halvenmoor/Host/SystemInfo.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsConstants.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsG2p.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsG2pText.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {

namespace {

// Loads the tables behind the English G2P. The lexicon file is read, inflated, checked as UTF-8
// and split into rows keyed by word; the JSON is checked for shape and spread into homograph,
// letter, word-set and phrase tables. The default constructor locates both files in the module
// bundle and passes them to loadTables, which hands the finished tables over as a shared pointer
// to const. Failures leave as exceptions, so a caller never receives partly filled tables.
std::string luxReadWholeFile(const fs::path& path) {
    std::ifstream input(path, std::ios::binary);
    std::string bytes;
    if (input) bytes.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    if (!input.is_open() || input.bad())
        throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::no_such_file_or_directory));
    return bytes;
}

// One raw DEFLATE stream (no zlib header or checksum).
std::string luxInflateRaw(const std::string& compressed) {
    // Zeroed fields matter: null allocator pointers make zlib use its own allocation functions.
    z_stream stream{};
    // Negative window bits select raw DEFLATE with a 32 KB window; a positive 15 would expect a
    // zlib header and reject this data.
    if (inflateInit2(&stream, -15) != Z_OK) throw LuxTtsError::tokenizerFailed("cannot decompress lexicon: zlib could not start");
    std::string output;
    std::vector<unsigned char> buffer(1 << 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    // The whole input is supplied at once, so the loop only has to renew the output buffer.
    stream.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&stream, Z_NO_FLUSH);
        // Appended before the status is examined, because the call that ends the stream usually
        // delivers bytes too. With 60000 of 65536 bytes still free, 5536 are kept.
        output.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    // Copied while the stream is still live; a null message becomes an empty string and selects
    // one of the fallback texts below.
    const std::string message = stream.msg ? stream.msg : "";
    inflateEnd(&stream);
    // Only a stream that reached its end marker is accepted. Otherwise a cut-off file would load
    // as a shorter lexicon; an empty file also fails here, as truncated.
    if (status != Z_STREAM_END)
        throw LuxTtsError::tokenizerFailed("cannot decompress lexicon: " +
                                           (message.empty() ? std::string(status == Z_BUF_ERROR ? "the stream is truncated"
                                                                                               : "the stream is not valid DEFLATE data")
                                                            : message));
    return output;
}

// Being noreturn, it lets the checks below carry on without a return value of their own.
[[noreturn]] void luxMalformedAux() { throw LuxTtsError::tokenizerFailed("malformed G2P aux JSON"); }

// A missing key and a value of the wrong type both give nullopt, so phrase variants are optional
// where the other tables throw.
std::optional<std::string> luxOptionalString(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

} // namespace

LuxTtsG2p::LuxTtsG2p(std::shared_ptr<const Tables> tables) : tables_(std::move(tables)) {}

// A missing bundle and a missing resource end in the same tokenizerFailed error. The paths are
// declared outside the try block so that they outlive it.
LuxTtsG2p::LuxTtsG2p() {
    std::optional<fs::path> lexicon, aux;
    try {
        const auto& bundle = ResourceBundle::module();
        lexicon = bundle.url("luxtts_en_us_lexicon.tsv", "zz");
        aux = bundle.url("luxtts_en_us_g2p_aux", "json");
    } catch (const std::runtime_error&) {
        // No bundle at all: the same as missing resources.
    }
    if (!lexicon || !aux) throw LuxTtsError::tokenizerFailed("bundled G2P resources missing");
    *this = loadTables(*lexicon, *aux);
}

LuxTtsG2p LuxTtsG2p::loadTables(const fs::path& lexiconURL, const fs::path& auxURL) {
    auto tables = std::make_shared<Tables>();

    const auto text = luxInflateRaw(luxReadWholeFile(lexiconURL));
    // Checked once for the whole text. Cutting at tabs and line feeds afterwards can't split a
    // character, since both are single ASCII bytes.
    if (!platform::isWellFormedUtf8(text)) throw LuxTtsError::tokenizerFailed("lexicon is not UTF-8");
    // A sizing hint that saves rehashing, not a limit.
    tables->entries.reserve(140000);
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        // A line ends at a bare line feed: a carriage return with its line feed is one character.
        std::size_t lineEnd = lineStart;
        while (lineEnd < text.size() && !(text[lineEnd] == '\n' && (lineEnd == 0 || text[lineEnd - 1] != '\r'))) ++lineEnd;
        // For "a\r\nb\n" the line is "a\r\nb". A last line without a line feed is still read.
        const std::string_view line(text.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        const auto fields = luxg2p::splitKeepingEmpty(line, '\t');
        // Blank lines and lines without a tab are skipped silently.
        if (fields.size() < 2) continue;
        // Absent and empty columns both become nullopt: in "w\tx\t\ty" column 2 is nullopt and
        // column 3 is "y". Short rows are therefore accepted.
        const auto field = [&fields](std::size_t index) -> std::optional<std::string> {
            if (index >= fields.size() || fields[index].empty()) return std::nullopt;
            return std::string(fields[index]);
        };
        Row row{std::string(fields[1]), field(2), field(3), field(4), field(5), field(6), field(7)};
        // When a word occurs twice, the later row replaces the earlier one.
        tables->entries.insert_or_assign(std::string(fields[0]), std::move(row));
    }

    // Invalid JSON syntax leaves as the library's own parse error; luxMalformedAux covers only
    // valid JSON of the wrong shape.
    const auto aux = nlohmann::json::parse(luxReadWholeFile(auxURL));
    if (!aux.is_object()) luxMalformedAux();
    // Each of the four sections must exist and be an object. The returned references point into
    // aux, which has to stay alive while they are used.
    const auto member = [&aux](const char* key) -> const nlohmann::json& {
        const auto found = aux.find(key);
        if (found == aux.end() || !found->is_object()) luxMalformedAux();
        return *found;
    };
    const auto& phrases = member("phrases");
    const auto& homographs = member("homographs");
    const auto& flagSets = member("flag_sets");
    const auto& letters = member("letters");
    // Checking the phrase values here lets the filling loop further down treat each one as an
    // object.
    for (const auto& [key, value] : phrases.items())
        if (!value.is_object()) luxMalformedAux();
    for (const auto& [word, tags] : homographs.items()) {
        if (!tags.is_object()) luxMalformedAux();
        auto& byTag = tables->homographs[word];
        for (const auto& [tag, phonemes] : tags.items()) {
            if (!phonemes.is_string()) luxMalformedAux();
            byTag[tag] = phonemes.get<std::string>();
        }
    }
    std::unordered_map<std::string, std::unordered_set<std::string>> sets;
    for (const auto& [name, list] : flagSets.items()) {
        if (!list.is_array()) luxMalformedAux();
        for (const auto& word : list) {
            if (!word.is_string()) luxMalformedAux();
            sets[name].insert(word.get<std::string>());
        }
    }
    for (const auto& [letter, phonemes] : letters.items()) {
        if (!phonemes.is_string()) luxMalformedAux();
        tables->letters[letter] = phonemes.get<std::string>();
    }
    // Indexing creates an empty set for an absent name, so a missing flag set is no error. Names
    // that aren't picked up here are ignored.
    tables->verbf = sets["verbf"];
    tables->verbsf = sets["verbsf"];
    tables->nounf = sets["nounf"];
    tables->pastf = sets["pastf"];
    tables->verbextend = sets["verbextend"];
    tables->pauseWords = sets["pause"];
    // Two lists merge into one set here, and again for allcapsWords.
    tables->pauseWords.insert(sets["brk"].begin(), sets["brk"].end());
    tables->allcapsWords = sets["allcaps"];
    tables->allcapsWords.insert(sets["abbrev"].begin(), sets["abbrev"].end());

    for (const auto& [key, value] : phrases.items()) {
        PhraseEntry entry;
        entry.mid = luxOptionalString(value, "mid");
        entry.midcap = luxOptionalString(value, "midcap");
        entry.final = luxOptionalString(value, "final");
        entry.vowel = luxOptionalString(value, "vowel");
        entry.start = luxOptionalString(value, "start");
        entry.startcap = luxOptionalString(value, "startcap");
        entry.rvar = luxOptionalString(value, "r");
        // The list counts only if every element is a string: ["$atend", 3] leaves atEndOnly
        // unchanged.
        if (const auto flags = value.find("flags"); flags != value.end() && flags->is_array()) {
            bool allStrings = true;
            for (const auto& flag : *flags) allStrings = allStrings && flag.is_string();
            if (allStrings)
                for (const auto& flag : *flags) entry.atEndOnly = entry.atEndOnly || flag.get<std::string>() == "$atend";
        }
        // Empty pieces are dropped, so doubled spaces in a key don't count as words.
        for (const auto piece : luxg2p::splitKeepingEmpty(key, ' '))
            if (!piece.empty()) entry.flagWords.emplace_back(piece);
        // Tracks the longest key in words. The size must be read before entry is moved into the
        // map on the next line.
        tables->maxPhraseLength = std::max<std::int64_t>(tables->maxPhraseLength, static_cast<std::int64_t>(entry.flagWords.size()));
        tables->phrases[key] = std::move(entry);
    }
    return LuxTtsG2p(std::move(tables));
}

} // namespace halvenmoor
