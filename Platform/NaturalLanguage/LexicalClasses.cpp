/*
 * Gives each word of a sentence a part-of-speech tag from word and tag-transition statistics, then
 * maps that tag to a lexical class. Loading parses the text files into entries, numbers the tags
 * in order of first appearance, and builds tables indexed by those numbers. Tagging splits
 * contractions into pieces, scores the pieces against the tables in log space, and follows back
 * pointers from the best final tag. The tables are filled during loading and then read through
 * const methods; the process-wide model is created under a lock.
 */
#include "Platform/NaturalLanguage/LexicalClasses.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "Platform/NaturalLanguage/NLTagger.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace platform {

struct LexicalClassModel::Tables {
    std::vector<std::string> tags;
    // The inverse of tags: tags[tagIndex[x]] is x. The slot numbers also index the transition
    // matrix, the totals and the count lists.
    std::unordered_map<std::string, std::size_t> tagIndex;
    std::vector<std::vector<double>> logTransition; // [previous][next]
    // The sum of the word counts per tag, used as the divisor when a known word is scored.
    std::vector<double> tagTotals;
    std::unordered_map<std::string, std::vector<std::pair<std::size_t, double>>> wordCounts;
    // Keyed by shape names such as "-ing-" or "-cap-", not by words.
    std::unordered_map<std::string, std::vector<std::pair<std::size_t, double>>> unknownCounts;
    // The slot of "pp", which stands for the sentence boundary both before the first piece and
    // after the last.
    std::size_t startTag = 0;
};

namespace {

// Stands in for log(0). Between tags it is a heavy but finite penalty, about 1e-13 as a
// probability. As a word score it marks a tag the word cannot take, which the search then skips.
constexpr double lexicalFloorLog = -30.0;

struct LexicalYamlEntry {
    std::string key;
    std::vector<std::pair<std::string, double>> values;
};

// One line of the statistics: `key: { tag: number, … }`, the key optionally in double quotes.
std::optional<LexicalYamlEntry> parseLexicalYamlLine(std::string_view line) {
    LexicalYamlEntry entry;
    std::size_t position = 0;
    if (line.starts_with('"')) {
        // Searching for the closing quote together with the brace lets a quoted key contain
        // colons. In `":": { pps: 5 }` the match is at index 2 and the key is a single colon.
        const auto close = line.find("\": {", 1);
        if (close == std::string_view::npos) return std::nullopt;
        entry.key = std::string(line.substr(1, close - 1));
        position = close + 1;
    } else {
        const auto colon = line.find(": {");
        // Lines without this form, such as a document marker, are reported as no entry and the
        // reader skips them.
        if (colon == std::string_view::npos) return std::nullopt;
        entry.key = std::string(line.substr(0, colon));
        position = colon;
    }
    const auto open = line.find('{', position);
    const auto close = line.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    std::string_view body = line.substr(open + 1, close - open - 1);
    while (!body.empty()) {
        const auto comma = body.find(',');
        std::string_view item = body.substr(0, comma);
        body = comma == std::string_view::npos ? std::string_view() : body.substr(comma + 1);
        const auto colon = item.find(':');
        if (colon == std::string_view::npos) continue;
        std::string tag(item.substr(0, colon));
        // Items after a comma begin with a space, so " nn" has to become "nn" to match the same
        // tag elsewhere.
        std::erase(tag, ' ');
        const std::string number(item.substr(colon + 1));
        char* end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        // strtod leaves end at the start of the text when it finds no number; such an item is
        // dropped and the rest of the line is kept.
        if (end == number.c_str() || tag.empty()) continue;
        entry.values.emplace_back(std::move(tag), value);
    }
    return entry;
}

std::vector<LexicalYamlEntry> readLexicalYaml(const std::filesystem::path& path) {
    std::error_code error;
    // The overload with an error code gives false on a failed lookup instead of throwing a
    // filesystem error, so the caller sees the tagger's own error.
    if (!std::filesystem::is_regular_file(path, error)) throw NLTaggerError::wordListMissing(path);
    std::ifstream in(path);
    if (!in) throw NLTaggerError::wordListUnreadable(path);
    std::vector<LexicalYamlEntry> entries;
    std::string line;
    while (std::getline(in, line))
        if (auto entry = parseLexicalYamlLine(line)) entries.push_back(std::move(*entry));
    // A file that opens but yields no entry counts as unreadable, so loading does not go on with
    // an empty table.
    if (in.bad() || entries.empty()) throw NLTaggerError::wordListUnreadable(path);
    return entries;
}

// Returns the tag's slot, adding the tag if it is new. The next free number is the current size of
// tags, so the push must follow a successful insert at once: "det" gets 0, "nn" gets 1, and a
// second "det" gets 0 again.
std::size_t lexicalTagSlot(LexicalClassModel::Tables& tables, const std::string& tag) {
    const auto [found, added] = tables.tagIndex.emplace(tag, tables.tags.size());
    if (added) tables.tags.push_back(tag);
    return found->second;
}

bool endsWithText(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// The class of a word the statistics have never seen, by its shape.
std::string unknownWordClass(const std::string& word) {
    // The order of the tests decides the class. A hyphen wins over an ending, and an ending wins
    // over a capital, so "Running" is "-ing-". The endings are matched in lower case, so "RUNNING"
    // falls through to "-cap-".
    if (word.find('-') != std::string::npos) return "-hyp-";
    bool letters = false;
    // Bytes from 0x80 up belong to non-ASCII characters and count as letters, which keeps accented
    // words out of the symbol class. The cast is needed because isalpha is undefined for negative
    // values.
    for (const char c : word) letters = letters || std::isalpha(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) >= 0x80);
    // An empty word also leaves here, so the call to front() below has at least one character to
    // read.
    if (!letters) return "-sym-";
    if (endsWithText(word, "ing")) return "-ing-";
    if (endsWithText(word, "ed")) return "-ed-";
    if (endsWithText(word, "ly")) return "-ly-";
    if (endsWithText(word, "tion")) return "-tion-";
    if (endsWithText(word, "s")) return "-s-";
    if (std::isupper(static_cast<unsigned char>(word.front()))) return "-cap-";
    return "-unknown-";
}

// Accepts digits mixed with the listed signs, such as "1,000", "1/2" or "10%". At least one digit
// is required, so "..." is refused, and so is "3rd" because of its letters.
bool isNumberToken(const std::string& word) {
    bool digit = false;
    for (const char c : word) {
        if (std::isdigit(static_cast<unsigned char>(c))) digit = true;
        else if (c != '.' && c != ',' && c != '-' && c != '/' && c != '%') return false;
    }
    return digit;
}

// "that's" → "that", "'s"; "don't" → "do", "n't": the statistics count contractions apart.
std::vector<std::string> lexicalPieces(const std::string& word) {
    std::string plain = word;
    // The typographic apostrophe takes three bytes in UTF-8 and is replaced by the plain one, so
    // that both spellings match the suffixes below.
    for (std::size_t at = plain.find("\xE2\x80\x99"); at != std::string::npos; at = plain.find("\xE2\x80\x99"))
        plain.replace(at, 3, "'");
    const std::string lower = lowercased(plain);
    // The lowered copy serves the comparison alone; the pieces are cut from the text with its case
    // kept, so "Don't" gives "Do" and "n't". The size test prevents an empty first piece.
    if (lower.size() > 3 && lower.ends_with("n't")) return {plain.substr(0, plain.size() - 3), plain.substr(plain.size() - 3)};
    // At most one suffix is split off, so "shouldn't've" gives "shouldn't" and "'ve".
    for (const std::string_view suffix : {"'s", "'re", "'ll", "'ve", "'d", "'m"})
        if (lower.size() > suffix.size() && lower.ends_with(suffix))
            return {plain.substr(0, plain.size() - suffix.size()), plain.substr(plain.size() - suffix.size())};
    return {plain};
}

} // namespace

LexicalClassModel::LexicalClassModel(std::unique_ptr<Tables> tables) : tables_(std::move(tables)) {}
// Defined where Tables is a complete type, which unique_ptr needs in order to delete it.
LexicalClassModel::~LexicalClassModel() = default;

std::filesystem::path LexicalClassModel::defaultDataDirectory() {
    const char* configured = std::getenv("VELLACORD_LEXICON_DIR");
    // A variable that is set but empty counts as unset.
    if (configured != nullptr && *configured) return configured;
    return "/usr/share/perl5/Lingua/EN/Tagger";
}

std::shared_ptr<const LexicalClassModel> LexicalClassModel::shared() {
    // A failed load is retried on the next call, so installing the package later helps.
    static std::mutex lock;
    static std::shared_ptr<const LexicalClassModel> model;
    // The lock is held through the load, so threads that arrive together wait for one load instead
    // of each reading the files. If it throws, model stays null and the error reaches the caller.
    std::scoped_lock guard(lock);
    if (!model) model = load(defaultDataDirectory());
    return model;
}

std::shared_ptr<const LexicalClassModel> LexicalClassModel::load(const std::filesystem::path& directory) {
    auto tables = std::make_unique<Tables>();
    const auto transitions = readLexicalYaml(directory / "tags.yml");
    const auto words = readLexicalYaml(directory / "words.yml");
    std::vector<LexicalYamlEntry> unknown;
    std::error_code error;
    // This file is optional, but once present it must be readable and hold an entry, or the whole
    // load fails.
    if (std::filesystem::is_regular_file(directory / "unknown.yml", error)) unknown = readLexicalYaml(directory / "unknown.yml");

    for (const auto& row : transitions) {
        lexicalTagSlot(*tables, row.key);
        for (const auto& [tag, value] : row.values) lexicalTagSlot(*tables, tag);
    }
    // Turns tag names into slots, adding tags that occur in the word lists but not in the
    // transitions.
    const auto slotsOf = [&](const LexicalYamlEntry& entry) {
        std::vector<std::pair<std::size_t, double>> slots;
        for (const auto& [tag, value] : entry.values) slots.emplace_back(lexicalTagSlot(*tables, tag), value);
        return slots;
    };
    // A repeated key replaces the earlier entry. The totals are summed from this map later, so
    // they count the surviving entry alone.
    for (const auto& entry : words) tables->wordCounts[entry.key] = slotsOf(entry);
    for (const auto& entry : unknown) tables->unknownCounts[entry.key] = slotsOf(entry);

    // Must come after the word lists have been converted, because they can still add tags and the
    // matrix and totals are sized from this count.
    const std::size_t count = tables->tags.size();
    tables->logTransition.assign(count, std::vector<double>(count, lexicalFloorLog));
    for (const auto& row : transitions) {
        const std::size_t from = tables->tagIndex.at(row.key);
        // A zero would give minus infinity, so it is left at the floor and the step stays possible
        // at a high cost.
        for (const auto& [tag, value] : row.values)
            if (value > 0) tables->logTransition[from][tables->tagIndex.at(tag)] = std::log(value);
    }
    tables->tagTotals.assign(count, 0.0);
    for (const auto& [word, slots] : tables->wordCounts)
        for (const auto& [slot, value] : slots) tables->tagTotals[slot] += value;
    const auto start = tables->tagIndex.find("pp");
    tables->startTag = start != tables->tagIndex.end() ? start->second : 0;
    return std::make_shared<const LexicalClassModel>(std::move(tables));
}

// Finds the best-scoring tag sequence for the whole sentence with the Viterbi algorithm, so a
// word's tag depends on its neighbours too. The result has one tag per word, in the same order.
std::vector<std::string> LexicalClassModel::pennTags(const std::vector<std::string>& words) const {
    const Tables& t = *tables_;
    const std::size_t tagCount = t.tags.size();
    // Each word may stand for two pieces; the word's tag is its first piece's.
    std::vector<std::string> pieces;
    // For "I", "don't", "know" the pieces are "I", "do", "n't", "know" and the entries here are 0,
    // 1 and 3.
    std::vector<std::size_t> firstPiece;
    for (const auto& word : words) {
        firstPiece.push_back(pieces.size());
        for (auto& piece : lexicalPieces(word)) pieces.push_back(std::move(piece));
    }
    // Without this return an empty sentence would read pieces[0] and make n - 1 wrap around.
    if (pieces.empty() || tagCount == 0) return std::vector<std::string>(words.size());

    // Returns the log score of the piece under each tag. The lookup tries the exact spelling, then
    // lower case, then the shared number entry, and after those the shape of the word.
    const auto emissions = [&](const std::string& piece) {
        std::vector<double> logs(tagCount, lexicalFloorLog);
        const std::vector<std::pair<std::size_t, double>>* counts = nullptr;
        bool known = true;
        if (auto found = t.wordCounts.find(piece); found != t.wordCounts.end()) counts = &found->second;
        else if (auto lower = t.wordCounts.find(lowercased(piece)); lower != t.wordCounts.end()) counts = &lower->second;
        else if (isNumberToken(piece)) {
            if (auto number = t.wordCounts.find("*NUM*"); number != t.wordCounts.end()) counts = &number->second;
        }
        if (counts == nullptr) {
            known = false;
            if (auto shape = t.unknownCounts.find(unknownWordClass(piece)); shape != t.unknownCounts.end()) counts = &shape->second;
        }
        if (counts == nullptr) {
            // With no statistics even for the shape, the piece is taken as a noun with probability
            // 1, whose log is 0.
            for (std::size_t k = 0; k < tagCount; ++k)
                if (t.tags[k] == "nn") logs[k] = 0;
            return logs;
        }
        double total = 0;
        for (const auto& [slot, value] : *counts) total += value;
        for (const auto& [slot, value] : *counts) {
            // Skipped because the logarithm needs a positive number; the tag stays at the floor.
            if (value <= 0) continue;
            // Seen words: how often the tag produced this word; unseen ones: the shape's share.
            const double p = known ? value / std::max(t.tagTotals[slot], 1.0) : value / std::max(total, 1.0);
            logs[slot] = std::log(p);
        }
        return logs;
    };

    const std::size_t n = pieces.size();
    // score[i][k] is the best log score of a tag path that ends with tag k at piece i, and
    // back[i][k] is the tag before it on that path. Adding logs replaces multiplying many small
    // probabilities, which could underflow.
    std::vector<std::vector<double>> score(n, std::vector<double>(tagCount, -std::numeric_limits<double>::infinity()));
    std::vector<std::vector<std::size_t>> back(n, std::vector<std::size_t>(tagCount, 0));
    auto first = emissions(pieces[0]);
    // The first piece is scored as if a sentence end came before it. Tags at the floor are not
    // skipped here, so the next piece has finite scores to build on.
    for (std::size_t k = 0; k < tagCount; ++k) score[0][k] = t.logTransition[t.startTag][k] + first[k];
    for (std::size_t i = 1; i < n; ++i) {
        const auto emit = emissions(pieces[i]);
        for (std::size_t k = 0; k < tagCount; ++k) {
            // The tag keeps its score of minus infinity and cannot win later, which also saves the
            // inner loop over the previous tags.
            if (emit[k] <= lexicalFloorLog) continue;
            double best = -std::numeric_limits<double>::infinity();
            std::size_t from = 0;
            for (std::size_t j = 0; j < tagCount; ++j) {
                const double candidate = score[i - 1][j] + t.logTransition[j][k];
                // With previous scores -2 and -3 and transitions -4 and -1 the candidates are -6
                // and -4, so the second tag is chosen. On a tie the lower slot stays.
                if (candidate > best) {
                    best = candidate;
                    from = j;
                }
            }
            score[i][k] = best + emit[k];
            back[i][k] = from;
        }
    }
    // A sentence ends as if a full stop followed it, so a last word is judged by what may end one.
    const auto closing = [&](std::size_t k) { return score[n - 1][k] + t.logTransition[k][t.startTag]; };
    std::size_t bestTag = 0;
    for (std::size_t k = 1; k < tagCount; ++k)
        if (closing(k) > closing(bestTag)) bestTag = k;
    std::vector<std::size_t> path(n);
    path[n - 1] = bestTag;
    // Runs backwards because back[i] is looked up with the tag already settled for piece i. A
    // single piece needs no step.
    for (std::size_t i = n - 1; i > 0; --i) path[i - 1] = back[i][path[i]];

    std::vector<std::string> result;
    for (std::size_t w = 0; w < words.size(); ++w) result.push_back(t.tags[path[firstPiece[w]]]);
    return result;
}

// Keeps the length and order of the input. An empty tag falls through the mapping to otherWord.
std::vector<NLTag> LexicalClassModel::classes(const std::vector<std::string>& words) const {
    std::vector<NLTag> result;
    for (const auto& tag : pennTags(words)) result.push_back(lexicalClassOfPennTag(tag));
    return result;
}

// The prefix tests take in whole families, such as "nn" and "nns". The "pp" test is exact because
// "ppl", "ppr" and "ppc" are other kinds of punctuation. Tags are compared in lower case, and an
// unlisted one becomes otherWord.
NLTag lexicalClassOfPennTag(std::string_view tag) {
    if (tag.starts_with("nn")) return NLTag::noun;
    if (tag.starts_with("vb") || tag == "md") return NLTag::verb;
    if (tag.starts_with("jj")) return NLTag::adjective;
    if (tag.starts_with("rb") || tag == "wrb") return NLTag::adverb;
    if (tag == "prp" || tag == "prps" || tag == "wp" || tag == "wps" || tag == "ex") return NLTag::pronoun;
    if (tag == "det" || tag == "pdt" || tag == "wdt") return NLTag::determiner;
    if (tag == "rp" || tag == "to" || tag == "pos") return NLTag::particle;
    if (tag == "in") return NLTag::preposition;
    if (tag == "cd" || tag == "ls") return NLTag::number;
    if (tag == "cc") return NLTag::conjunction;
    if (tag == "uh") return NLTag::interjection;
    if (tag == "pp") return NLTag::sentenceTerminator;
    if (tag == "lrb") return NLTag::openParenthesis;
    if (tag == "rrb") return NLTag::closeParenthesis;
    if (tag == "ppl") return NLTag::openQuote;
    if (tag == "ppr") return NLTag::closeQuote;
    if (tag == "ppc" || tag == "pps" || tag == "ppd") return NLTag::otherPunctuation;
    return NLTag::otherWord;
}

} // namespace platform
