#include "Normavel/tn/en/Electronic.hpp"

#include <unordered_set>
#include <vector>

#include "Normavel/Text.hpp"
#include "Normavel/tn/en/NumberWords.hpp"

namespace normavel::tn::en::electronic {
namespace {

using WordSet = std::unordered_set<std::string_view>;

// Built on the first call and shared by later ones. The stored views point at string literals,
// which live as long as the program; a view of a temporary string would dangle.
const WordSet& scheme_words() {
    static const WordSet set = {"http", "https", "www", "ftp"};
    return set;
}
const WordSet& generic_tlds() {
    static const WordSet set = {"com", "org", "net", "edu", "gov", "mil", "int", "info", "biz", "io"};
    return set;
}
// Some codes are also common words, such as "it", "no" and "us", so verbalize_letter_run gives
// them capitals only in an address or at the end of a host.
const WordSet& country_tlds() {
    static const WordSet set = {"de", "fr", "it", "sm", "uk", "us", "ca", "au", "jp", "cn", "ru", "es",
                                "nl", "se", "no", "fi", "dk", "pl", "br", "in", "mx", "kr", "ch", "at",
                                "be", "pt", "gr", "ie", "cz", "hu", "ro", "tr", "za", "nz", "sg", "hk"};
    return set;
}
// A word here must stand in known_words too, or split_known_words cannot cut it out of a longer
// label.
const WordSet& brand_words() {
    static const WordSet set = {"nvidia", "cuda", "dgx", "rtx", "basepod"};
    return set;
}
const WordSet& file_extensions() {
    static const WordSet set = {"html", "htm", "xml", "css", "json", "php", "asp", "sql"};
    return set;
}
const WordSet& known_words() {
    static const WordSet set = {"drive", "sim", "early", "access", "program", "rtx", "developer", "basepod",
                                "cuda", "cv", "enterprise", "services", "nvidia", "dgx", "pro", "help"};
    return set;
}

// The match is exact and the entries are lower case, so callers lower their text first.
bool in_set(const WordSet& set, std::string_view word) { return set.contains(word); }

std::string join_items(const std::vector<std::string>& items, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) joined += separator;
        joined += items[i];
    }
    return joined;
}

// A run-together label made of known words ("earlyaccessprogram"); absent unless it splits
// into two or more of them with nothing left over.
std::optional<std::string> split_known_words(std::string_view word) {
    std::vector<std::string> words;
    std::string_view rest = word;
    while (!rest.empty()) {
        std::size_t taken = 0;
        // The longest known word is taken at each step, with no going back: "program" must win
        // over "pro", or "gram" would be left over. If no length fits, taken stays 0 and the whole
        // split is given up.
        for (std::size_t length = rest.size(); length >= 1; --length) {
            if (in_set(known_words(), rest.substr(0, length))) {
                taken = length;
                break;
            }
        }
        if (taken == 0) return std::nullopt;
        const std::string_view piece = rest.substr(0, taken);
        words.push_back(in_set(brand_words(), piece) ? ascii_uppered(piece) : std::string(piece));
        rest.remove_prefix(taken);
    }
    // A lone known word is refused here and left to the later rules of verbalize_letter_run.
    if (words.size() < 2) return std::nullopt;
    return join_items(words, " ");
}

// The first rule that fits wins, so their order matters. The case of the input is lost: the result
// is lower case unless a rule asks for capitals.
std::string verbalize_letter_run(std::string_view letters, bool address, bool final_label) {
    const std::string word = ascii_lowered(letters);
    if (address && !final_label)
        if (auto split = split_known_words(word)) return *split;
    if (word == "jpg") return "jpeg";
    if (in_set(scheme_words(), word)) return ascii_uppered(word);
    if (address && in_set(brand_words(), word)) return ascii_uppered(word);
    // "uk" ending a host → "UK" with or without the address flag, while "it" inside a bare domain
    // stays "it".
    if (in_set(country_tlds(), word)) return address || final_label ? ascii_uppered(word) : word;
    if (final_label) {
        if (in_set(generic_tlds(), word)) return word;
        // An ending in neither list gets capitals in an address but stays lower case in a bare
        // domain: "report.txt" → "report dot txt".
        return address ? ascii_uppered(word) : word;
    }
    return word;
}

// A piece of letters alone keeps its final_label. A mixed one is cut into letter runs, single
// digits and symbols, none of them final: "user42" → "user four two".
std::string verbalize_segment(std::string_view run, bool address, bool final_label) {
    if (run.empty()) return {};
    if (is_ascii_letters(run)) return verbalize_letter_run(run, address, final_label);
    std::vector<std::string> items;
    // The header has no step: a letter run moves i past itself, and any other character advances
    // it by one at the bottom. Characters without a word add nothing.
    for (std::size_t i = 0; i < run.size();) {
        if (ascii_letter(run[i])) {
            const std::size_t start = i;
            while (i < run.size() && ascii_letter(run[i])) ++i;
            items.push_back(verbalize_letter_run(run.substr(start, i - start), address, false));
            continue;
        }
        if (ascii_digit(run[i])) {
            items.push_back(spell_digits(run.substr(i, 1)));
        } else if (const auto word = address_symbol_word(run[i])) {
            items.emplace_back(*word);
        }
        ++i;
    }
    return join_items(items, " ");
}

std::string verbalize_address_text(std::string_view text, bool address) {
    std::vector<std::string> items;
    std::size_t run_start = 0;
    // Empty runs add no item, so "://" gives "colon slash slash". run_start is captured by
    // reference, so the lambda sees it move on after each mark.
    auto close_run = [&](std::size_t end) {
        if (end > run_start) items.push_back(verbalize_segment(text.substr(run_start, end - run_start), address, false));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '.' && c != '/' && c != ':') continue;
        // The run goes in before the mark that ended it, which keeps the order of the text.
        close_run(i);
        items.emplace_back(c == '.' ? "dot" : c == '/' ? "slash" : "colon");
        run_start = i + 1;
    }
    close_run(text.size());
    // A final file extension is written in capitals.
    if (items.size() >= 2 && items[items.size() - 2] == "dot" && in_set(file_extensions(), ascii_lowered(items.back())))
        items.back() = ascii_uppered(items.back());
    return join_items(items, " ");
}

std::string verbalize_host_and_path(std::string_view text, bool address) {
    const auto slash = text.find('/');
    const std::string_view host = text.substr(0, slash);
    const auto labels = split_at(host, '.');
    std::vector<std::string> readings;
    // Only the last label of the host is final: "co.uk/docs" → "co dot UK slash docs".
    for (std::size_t i = 0; i < labels.size(); ++i)
        readings.push_back(verbalize_segment(labels[i], address, i + 1 == labels.size()));
    std::string spoken = join_items(readings, " dot ");
    // The first slash is spoken here, so the path is read from behind it. It has no final label
    // but may end in a file extension.
    if (slash != std::string_view::npos) spoken += " slash " + verbalize_address_text(text.substr(slash + 1), address);
    return spoken;
}

// Needs an "@" in the text, which parse checks before the call. A second "@" or an empty domain
// gives nothing. A local part "a.b7" is read "a dot b seven".
std::optional<std::string> verbalize_email(std::string_view text) {
    const auto at = text.find('@');
    const std::string_view local = text.substr(0, at);
    const std::string_view domain = text.substr(at + 1);
    if (domain.empty() || domain.find('@') != std::string_view::npos) return std::nullopt;
    std::vector<std::string> pieces;
    for (const std::string_view piece : split_at(local, '.')) pieces.push_back(verbalize_segment(piece, true, false));
    return join_items(pieces, " dot ") + " at " + verbalize_host_and_path(domain, true);
}

// Looks only at the text before the first slash. The last label needs 2 to 4 letters but need not
// be a listed ending.
bool is_bare_domain(std::string_view text) {
    const auto labels = split_at(text.substr(0, text.find('/')), '.');
    if (labels.size() < 2) return false;
    for (const auto label : labels)
        if (label.empty()) return false;
    const std::string_view last = labels.back();
    if (last.size() < 2 || last.size() > 4 || !is_ascii_letters(last)) return false;
    // An earlier label must hold a letter, so "10.am" is no domain.
    for (std::size_t i = 0; i + 1 < labels.size(); ++i)
        for (const char c : labels[i])
            if (ascii_letter(c)) return true;
    return false;
}

// "Yes / No" → "yes slash no". One piece with anything but letters refuses the whole text, and
// "and/or" is left without a reading.
std::optional<std::string> word_pair(std::string_view text) {
    if (text.find('/') == std::string_view::npos || text.find('.') != std::string_view::npos ||
        text.find('@') != std::string_view::npos || ascii_lowered(text) == "and/or")
        return std::nullopt;
    std::vector<std::string> words;
    for (const std::string_view piece : split_at(text, '/')) {
        const std::string word = trim(piece);
        if (!is_ascii_letters(word)) return std::nullopt;
        words.push_back(ascii_lowered(word));
    }
    if (words.size() < 2) return std::nullopt;
    return join_items(words, " slash ");
}

// Each group is read digit by digit, so "168" gives "one six eight".
std::optional<std::string> ipv4(std::string_view text) {
    const auto groups = split_at(text, '.');
    if (groups.size() != 4) return std::nullopt;
    std::vector<std::string> readings;
    for (const auto group : groups) {
        if (group.size() > 3 || !is_ascii_digits(group)) return std::nullopt;
        readings.push_back(spell_digits(group));
    }
    return join_items(readings, " dot ");
}

// The scheme word and where the rest is read from (its colon), for "https:", "http:", "ftp:", "file:".
std::optional<std::string> with_scheme(std::string_view text) {
    const std::string lowered = ascii_lowered(text);
    for (const std::string_view scheme : {"https", "http", "ftp", "file"}) {
        // The colon must follow at once, so "http" does not match a text that begins with
        // "https:".
        if (lowered.starts_with(scheme) && text.size() > scheme.size() && text[scheme.size()] == ':') {
            const std::string word = scheme == "file" ? std::string(scheme) : ascii_uppered(scheme);
            return word + " " + verbalize_address_text(text.substr(scheme.size()), true);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> address_symbol_word(char c) {
    switch (c) {
    case '&': return "ampersand";
    case '+': return "plus";
    case '-': return "dash";
    case '_': return "underscore";
    case '~': return "tilde";
    default: return std::nullopt;
    }
}

// Opens the reading in the unnamed namespace to other source files, so that they get the same
// words as parse.
std::string letter_run_reading(std::string_view letters, bool address, bool final_label) {
    return verbalize_letter_run(letters, address, final_label);
}

// "jpg" is added by hand because verbalize_letter_run tests it as a literal outside the sets. The
// sets are unordered, so no caller may rely on the order of the result. The entries of known_words
// are not added as such.
std::vector<std::string> listed_words() {
    std::vector<std::string> words = {"jpg"};
    for (const WordSet* set : {&scheme_words(), &generic_tlds(), &country_tlds(), &brand_words(), &file_extensions()})
        for (const std::string_view word : *set) words.emplace_back(word);
    return words;
}

std::optional<std::string> parse(std::string_view text) {
    const std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    const char first = t.front();
    const char last = t.back();
    if (!(ascii_letter(first) || ascii_digit(first))) return std::nullopt;
    // A slash may end a path, but a closing period is refused, so "report.txt." has no reading.
    if (!(ascii_letter(last) || ascii_digit(last) || last == '/')) return std::nullopt;
    // Has to run before the white-space test, since a pair may have spaces around its slash.
    if (auto pair = word_pair(t)) return pair;
    if (contains_white_space(t)) return std::nullopt;
    if (auto address = ipv4(t)) return address;
    // An "@" settles the kind: when verbalize_email finds nothing, no later recogniser is tried.
    if (t.find('@') != std::string::npos) return verbalize_email(t);
    if (auto address = with_scheme(t)) return address;
    if (ascii_lowered(t).starts_with("www.")) return verbalize_address_text(t, true);
    if (is_bare_domain(t)) return verbalize_host_and_path(t, false);
    return std::nullopt;
}

} // namespace normavel::tn::en::electronic
