// How many identifiers the library's assistant road removes, measured as an assistant meets them:
// every sentence of a marked set becomes one review document in a library folder of its own, the
// MCP server answers "get_transcript" for it, and the words replaced by codes are compared with
// the identifiers marked by hand. Each set is read twice: as written, and lower-cased without
// punctuation as the PocketSphinx engine writes it.
//
//   vellacord_identifier_evaluation [--mistakes] FILE...
//
// A sentence line is "register kind<TAB>sentence", identifiers marked {kind:text}; lines starting
// with "#" are comments. --mistakes prints every missed identifier, every false code and every
// personal-name code over an identifier of another kind.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VellacordCore/Library/LibraryConfig.hpp"
#include "VellacordCore/Library/MCPServer.hpp"
#include "VellacordCore/Library/TranscriptLibrary.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using vellacord::Segment;

// One whitespace-separated word of a sentence and the marked identifier it belongs to (-1 none).
struct Token {
    std::string text;
    int identifier = -1;
    // For each byte of text, the identifier it belongs to (-1 for none).
    std::vector<int> owners;
};

struct Identifier {
    std::string kind;
    std::string text;
};

struct Sentence {
    std::string group;
    std::string line;
    std::vector<Token> tokens;
    std::vector<Identifier> identifiers;
};

std::optional<Sentence> parseSentence(const std::string& line) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    Sentence sentence;
    sentence.group = line.substr(0, tab);
    sentence.line = line.substr(tab + 1);
    // The plain text, and for each of its bytes the identifier it belongs to.
    std::string plain;
    std::vector<int> owner;
    const std::string& marked = sentence.line;
    for (std::size_t i = 0; i < marked.size();) {
        if (marked[i] == '{') {
            const auto colon = marked.find(':', i);
            const auto close = marked.find('}', i);
            if (colon == std::string::npos || close == std::string::npos || colon > close) return std::nullopt;
            const int index = static_cast<int>(sentence.identifiers.size());
            sentence.identifiers.push_back({marked.substr(i + 1, colon - i - 1), marked.substr(colon + 1, close - colon - 1)});
            for (std::size_t j = colon + 1; j < close; ++j) {
                plain += marked[j];
                owner.push_back(index);
            }
            i = close + 1;
            continue;
        }
        plain += marked[i];
        owner.push_back(-1);
        ++i;
    }
    for (std::size_t i = 0; i < plain.size();) {
        if (plain[i] == ' ') {
            ++i;
            continue;
        }
        Token token;
        for (; i < plain.size() && plain[i] != ' '; ++i) {
            token.text += plain[i];
            token.owners.push_back(owner[i]);
            if (owner[i] >= 0) token.identifier = owner[i];
        }
        sentence.tokens.push_back(std::move(token));
    }
    return sentence;
}

std::vector<Sentence> readSentences(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::vector<Sentence> sentences;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto sentence = parseSentence(line);
        if (!sentence) throw std::runtime_error("badly marked line: " + line);
        sentences.push_back(std::move(*sentence));
    }
    return sentences;
}

bool isEdgePunctuation(char c) {
    return c == ',' || c == '.' || c == '?' || c == '!' || c == ';' || c == ':' || c == '"' || c == '(' || c == ')';
}

// Lower case, punctuation gone from the ends of words, and words joined by a dash ("centre—sorry")
// apart: what a recogniser without casing or punctuation writes.
Sentence caseless(Sentence sentence) {
    static const std::string dash = "\u2014";
    std::vector<Token> kept;
    for (const auto& token : sentence.tokens) {
        for (std::size_t from = 0; from <= token.text.size();) {
            const auto at = std::min(token.text.find(dash, from), token.text.size());
            Token part;
            part.text = token.text.substr(from, at - from);
            part.owners.assign(token.owners.begin() + static_cast<std::ptrdiff_t>(from),
                               token.owners.begin() + static_cast<std::ptrdiff_t>(at));
            from = at + dash.size();
            std::string& text = part.text;
            for (auto& c : text)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            while (!text.empty() && isEdgePunctuation(text.back())) {
                text.pop_back();
                part.owners.pop_back();
            }
            std::size_t front = 0;
            while (front < text.size() && isEdgePunctuation(text[front])) ++front;
            text.erase(0, front);
            part.owners.erase(part.owners.begin(), part.owners.begin() + static_cast<std::ptrdiff_t>(front));
            for (const int owner : part.owners)
                if (owner >= 0) part.identifier = owner;
            if (!text.empty()) kept.push_back(std::move(part));
        }
    }
    sentence.tokens = std::move(kept);
    return sentence;
}

// "[PERSON 1]," as one piece; words otherwise.
std::vector<std::string> outputPieces(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const auto end = text.find(' ', i);
        words.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
        if (end == std::string::npos) break;
        i = end + 1;
    }
    std::vector<std::string> pieces;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::string& word = words[k];
        bool label = word.size() > 1 && word[0] == '[';
        for (std::size_t c = 1; label && c < word.size(); ++c) label = word[c] >= 'A' && word[c] <= 'Z';
        if (label && k + 1 < words.size() && words[k + 1].find(']') != std::string::npos) {
            pieces.push_back(word + " " + words[k + 1]);
            ++k;
        } else {
            pieces.push_back(word);
        }
    }
    return pieces;
}

std::optional<std::string> codeLabelOf(const std::string& piece) {
    if (piece.size() < 4 || piece[0] != '[') return std::nullopt;
    const auto space = piece.find(' ');
    if (space == std::string::npos || piece.find(']') == std::string::npos) return std::nullopt;
    return piece.substr(1, space - 1);
}

// Where a code that the kept words `output[after…]` follow ends: at the first input word from
// which the words after it go on as the output does (up to four of them, or to the next code),
// so that a word said inside the identifier and again after it is passed.
std::size_t codeEnd(const std::vector<Token>& input, const std::vector<std::string>& output, std::size_t from,
                    std::size_t after) {
    if (after >= output.size()) return input.size();
    const auto continuesAt = [&](std::size_t k) {
        for (std::size_t t = 0; t < 4 && after + t < output.size() && !codeLabelOf(output[after + t]); ++t)
            if (k + t >= input.size() || input[k + t].text != output[after + t]) return false;
        return true;
    };
    std::size_t end = from + 1;
    while (end < input.size() && !continuesAt(end)) ++end;
    return end;
}

// For each input word, the label of the code that replaced it ("" when it stayed). Codes are
// placed by the words around them. In a run of adjacent codes, a code that keeps the punctuation
// of its last word ("[ORG 1], [PERSON 1]") ends at the first input word ending so. A run of codes
// without punctuation ("[EMAIL 1] [PERSON 1] with a k") shows nothing of where its codes meet:
// when the words it covers fall into as many stretches (marked identifiers and unmarked words)
// as it has codes, each code takes one stretch in turn; otherwise each takes one word but the
// last, which takes the rest.
std::vector<std::string> replacedLabels(const std::vector<Token>& input, const std::vector<std::string>& output) {
    std::vector<std::string> labels(input.size());
    std::size_t i = 0;
    for (std::size_t j = 0; j < output.size() && i < input.size(); ++j) {
        const auto label = codeLabelOf(output[j]);
        if (!label) {
            // A word left as it was; skip input words only when they cannot match (they never
            // should: every input word is either kept or inside a code).
            ++i;
            continue;
        }
        std::size_t run = 1;
        bool punctuated = false;
        while (j + run < output.size() && codeLabelOf(output[j + run])) ++run;
        for (std::size_t r = 0; r + 1 < run; ++r)
            punctuated = punctuated || output[j + r].rfind(']') + 1 < output[j + r].size();
        if (run > 1 && !punctuated) {
            const std::size_t runEnd = codeEnd(input, output, i + run - 1, j + run);
            std::vector<std::size_t> starts{i};
            for (std::size_t k = i + 1; k < runEnd; ++k)
                if (input[k].identifier != input[k - 1].identifier) starts.push_back(k);
            if (starts.size() == run) {
                starts.push_back(runEnd);
                for (std::size_t r = 0; r < run; ++r)
                    for (std::size_t k = starts[r]; k < starts[r + 1]; ++k) labels[k] = *codeLabelOf(output[j + r]);
                i = runEnd;
                j += run - 1;
                continue;
            }
        }
        std::size_t end = i + 1;
        if (j + 1 < output.size() && codeLabelOf(output[j + 1])) {
            end = i + 1;
            const std::string tail = output[j].substr(output[j].rfind(']') + 1);
            std::size_t following = 0;
            while (j + 1 + following < output.size() && codeLabelOf(output[j + 1 + following])) ++following;
            if (!tail.empty())
                for (std::size_t k = i; k + following < input.size(); ++k)
                    if (input[k].text.ends_with(tail)) {
                        end = k + 1;
                        break;
                    }
        } else {
            end = codeEnd(input, output, i, j + 1);
        }
        for (std::size_t k = i; k < end; ++k) labels[k] = *label;
        i = end;
    }
    return labels;
}

struct Tally {
    int found = 0;
    int total = 0;
    void add(bool removed) {
        ++total;
        found += removed ? 1 : 0;
    }
    std::string text() const {
        if (total == 0) return "–";
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%.3f (%d/%d)", static_cast<double>(found) / total, found, total);
        return buffer;
    }
};

struct Scores {
    std::map<std::string, Tally> removedByKind;
    Tally all;
    // Codes "[PERSON n]" over a marked personal name, of all such codes.
    Tally personPrecision;
    // Identifier-free sentences changed.
    Tally cleanChanged;
    // Codes over no marked identifier at all.
    int falseCodes = 0;
    int sentences = 0;
};

// The text of every turn in a get_transcript reply.
std::string turnText(const std::string& reply) {
    std::string text;
    std::size_t at = 0;
    while (at < reply.size()) {
        const auto end = reply.find('\n', at);
        const std::string line = reply.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? reply.size() : end + 1;
        if (line.size() < 4 || line[0] != '[' || line[1] < '0' || line[1] > '9') continue;
        const auto close = line.find("] ");
        if (close == std::string::npos) continue;
        const auto colon = line.find(": ", close);
        if (colon == std::string::npos) continue;
        if (!text.empty()) text += ' ';
        text += line.substr(colon + 2);
    }
    return text;
}

Scores evaluate(const std::vector<Sentence>& sentences, const fs::path& folder, bool showMistakes, const char* column) {
    fs::create_directories(folder);
    std::vector<std::string> ids;
    for (std::size_t n = 0; n < sentences.size(); ++n) {
        std::vector<Segment> words;
        double t = 0;
        for (const auto& token : sentences[n].tokens) {
            words.emplace_back(t, t + 0.4, token.text, "A");
            t += 0.5;
        }
        vellacord::Transcript transcript;
        transcript.words = words;
        transcript.segments = words;
        transcript.source = "sentence.m4a";
        transcript.engine = "evaluation";
        transcript.locale = "en-US";
        const fs::path file = folder / ("sentence-" + std::to_string(n) + ".vellacord.json");
        vellacord::ReviewDocument(std::move(transcript)).save(file);
        ids.push_back(vellacord::TranscriptLibrary::id(file.string()));
    }
    vellacord::MCPServer server(vellacord::TranscriptLibrary(vellacord::LibraryConfig({{folder.string()}}, false), std::nullopt),
                                "evaluation");
    (void)server.handle(Json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
                             {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
                                         {"clientInfo", {{"name", "evaluation"}, {"version", "1"}}}}}}
                            .dump());
    Scores scores;
    for (std::size_t n = 0; n < sentences.size(); ++n) {
        const Sentence& sentence = sentences[n];
        const Json request{{"jsonrpc", "2.0"}, {"id", n + 1}, {"method", "tools/call"},
                           {"params", {{"name", "get_transcript"}, {"arguments", {{"id", ids[n]}}}}}};
        const auto reply = server.handle(request.dump());
        if (!reply) throw std::runtime_error("no reply for sentence " + std::to_string(n));
        const Json answer = Json::parse(*reply);
        const std::string text = turnText(answer.at("result").at("content").at(0).at("text").get<std::string>());
        const auto pieces = outputPieces(text);
        const auto labels = replacedLabels(sentence.tokens, pieces);
        ++scores.sentences;

        std::vector<bool> removed(sentence.identifiers.size(), true);
        for (std::size_t k = 0; k < sentence.tokens.size(); ++k)
            if (sentence.tokens[k].identifier >= 0 && labels[k].empty()) removed[sentence.tokens[k].identifier] = false;
        // Identifiers whose words were all dropped from the lower-cased column do not count.
        std::vector<bool> present(sentence.identifiers.size(), false);
        for (const auto& token : sentence.tokens)
            if (token.identifier >= 0) present[token.identifier] = true;
        for (std::size_t m = 0; m < sentence.identifiers.size(); ++m) {
            if (!present[m]) continue;
            const auto& kind = sentence.identifiers[m].kind;
            scores.removedByKind[kind].add(removed[m]);
            scores.all.add(removed[m]);
            if (!removed[m] && showMistakes)
                std::printf("  [%s] missed %s '%s' in: %s\n        got: %s\n", column, kind.c_str(),
                            sentence.identifiers[m].text.c_str(), sentence.line.c_str(), text.c_str());
        }
        bool changed = false;
        for (std::size_t k = 0; k < sentence.tokens.size();) {
            if (labels[k].empty()) {
                ++k;
                continue;
            }
            changed = true;
            std::size_t end = k + 1;
            // One code: the words up to where the next code or kept word begins.
            while (end < sentence.tokens.size() && labels[end] == labels[k] &&
                   (sentence.tokens[end].identifier == sentence.tokens[k].identifier))
                ++end;
            bool overPerson = false;
            bool overAny = false;
            for (std::size_t q = k; q < end; ++q) {
                const int identifier = sentence.tokens[q].identifier;
                if (identifier < 0) continue;
                overAny = true;
                overPerson = overPerson || sentence.identifiers[identifier].kind == "person";
            }
            if (labels[k] == "PERSON") scores.personPrecision.add(overPerson);
            if (labels[k] == "PERSON" && overAny && !overPerson && showMistakes) {
                std::string covered;
                for (std::size_t q = k; q < end; ++q) covered += (q > k ? " " : "") + sentence.tokens[q].text;
                std::printf("  [%s] PERSON code over another kind '%s' in: %s\n", column, covered.c_str(),
                            sentence.line.c_str());
            }
            if (!overAny) {
                ++scores.falseCodes;
                if (showMistakes) {
                    std::string covered;
                    for (std::size_t q = k; q < end; ++q) covered += (q > k ? " " : "") + sentence.tokens[q].text;
                    std::printf("  [%s] false %s '%s' in: %s\n", column, labels[k].c_str(), covered.c_str(),
                                sentence.line.c_str());
                }
            }
            k = end;
        }
        if (sentence.identifiers.empty()) scores.cleanChanged.add(changed);
    }
    return scores;
}

void print(const std::string& name, const Scores& written, const Scores& lower) {
    std::printf("\n%s: %d sentences\n", name.c_str(), written.sentences);
    std::printf("  %-34s %-22s %-22s\n", "", "as written", "lower case, no punct.");
    const auto row = [](const char* label, const std::string& a, const std::string& b) {
        std::printf("  %-34s %-22s %-22s\n", label, a.c_str(), b.c_str());
    };
    const auto kind = [&](const char* label, const char* key) {
        const auto a = written.removedByKind.find(key);
        const auto b = lower.removedByKind.find(key);
        row(label, a == written.removedByKind.end() ? "–" : a->second.text(),
            b == lower.removedByKind.end() ? "–" : b->second.text());
    };
    kind("personal names removed (recall)", "person");
    row("personal-name codes right (prec.)", written.personPrecision.text(), lower.personPrecision.text());
    kind("phone numbers removed", "phone");
    kind("ID numbers removed", "id");
    kind("dates of birth removed", "dob");
    kind("e-mail addresses removed", "email");
    kind("links removed", "link");
    kind("addresses removed", "address");
    kind("places removed", "place");
    kind("organisations removed", "org");
    row("all identifiers removed", written.all.text(), lower.all.text());
    row("sentences without any changed", written.cleanChanged.text(), lower.cleanChanged.text());
    row("codes over no identifier", std::to_string(written.falseCodes), std::to_string(lower.falseCodes));
}

} // namespace

int main(int argc, char** argv) {
    bool showMistakes = false;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--mistakes")
            showMistakes = true;
        else
            files.emplace_back(argument);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: vellacord_identifier_evaluation [--mistakes] FILE...\n");
        return 2;
    }
    // A home of its own: the library keeps nothing of the user's and reads no settings of theirs.
    const fs::path home = fs::temp_directory_path() / ("vellacord-identifier-evaluation-" + std::to_string(::getpid()));
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    int status = 0;
    try {
        for (std::size_t f = 0; f < files.size(); ++f) {
            const auto sentences = readSentences(files[f]);
            std::vector<Sentence> lower;
            for (const auto& sentence : sentences) lower.push_back(caseless(sentence));
            const auto written = evaluate(sentences, home / ("written-" + std::to_string(f)), showMistakes, "written");
            const auto caseFree = evaluate(lower, home / ("lower-" + std::to_string(f)), showMistakes, "lower");
            print(files[f].filename().string(), written, caseFree);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return status;
}
