// Writes the LuxTTS English lexicon: one line per headword of a word list, "headword\tmid" with
// the pronunciation espeak-ng gives (en-us, IPA with stress marks), followed by the context forms
// our own rules derive: the unstressed forms of function words, a linking "ɹ" after a final "ɚ"
// and a flapped final "t" before a vowel. The table goes out as one raw DEFLATE stream.
//
//     luxtts_lexicon_generator <word list> <output .tsv.zz>

#include <espeak-ng/speak_lib.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct FunctionWord {
    const char* mid; // empty: keep espeak-ng's
    const char* unstr;
    const char* vowel;
};

// Words that are usually unstressed in running speech, with their weak forms; "a", "an" and
// "the" have no strong form worth keeping in the middle of a sentence.
const std::map<std::string, FunctionWord>& functionWords() {
    static const std::map<std::string, FunctionWord> words{
        {"a", {"ɐ", "", ""}},          {"an", {"ɐn", "", ""}},       {"the", {"ðə", "", "ðɪ"}},
        {"and", {"", "ənd", ""}},      {"or", {"", "ɚ", ""}},        {"for", {"", "fɚ", ""}},
        {"of", {"", "əv", ""}},        {"to", {"", "tə", "tʊ"}},     {"at", {"", "ət", ""}},
        {"that", {"", "ðət", ""}},     {"but", {"", "bət", ""}},     {"as", {"", "əz", ""}},
        {"from", {"", "fɹəm", ""}},    {"was", {"", "wəz", ""}},     {"were", {"", "wɚ", ""}},
        {"can", {"", "kən", ""}},      {"have", {"", "həv", ""}},    {"has", {"", "həz", ""}},
        {"had", {"", "həd", ""}},      {"them", {"", "ðəm", ""}},    {"his", {"", "hɪz", ""}},
        {"her", {"", "hɚ", ""}},       {"you", {"", "jə", ""}},      {"your", {"", "jɚ", ""}},
        {"some", {"", "səm", ""}},     {"than", {"", "ðən", ""}},    {"us", {"", "əs", ""}},
        {"would", {"", "wəd", ""}},    {"could", {"", "kəd", ""}},   {"should", {"", "ʃəd", ""}},
        {"will", {"", "wəl", ""}},     {"shall", {"", "ʃəl", ""}},   {"do", {"", "də", ""}},
        {"does", {"", "dəz", ""}},     {"just", {"", "dʒəst", ""}},  {"been", {"", "bɪn", ""}},
        {"am", {"", "əm", ""}},        {"are", {"", "ɚ", ""}},       {"into", {"", "ɪntə", ""}},
    };
    return words;
}

bool isPlainWord(const std::string& word) {
    if (word.empty() || word.front() == '\'') return false;
    for (const char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'')) return false;
    // Possessives come from the stem at run time.
    return !(word.size() > 2 && word.compare(word.size() - 2, 2, "'s") == 0);
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string stripped(const std::string& phonemes) {
    std::string result;
    for (const char c : phonemes)
        if (c != ' ' && c != '\n' && c != '\t') result += c;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: luxtts_lexicon_generator <word list> <output .tsv.zz>\n";
        return 2;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) < 0 ||
        espeak_SetVoiceByName("en-us") != EE_OK) {
        std::cerr << "espeak-ng could not start with the en-us voice\n";
        return 1;
    }
    std::set<std::string> seen;
    std::string table;
    std::string word;
    std::size_t count = 0;
    while (std::getline(list, word)) {
        if (!isPlainWord(word) || !seen.insert(word).second) continue;
        const void* cursor = word.c_str();
        const char* phonemes = espeak_TextToPhonemes(&cursor, espeakCHARS_UTF8, espeakPHONEMES_IPA);
        std::string mid = phonemes ? stripped(phonemes) : "";
        if (mid.empty()) continue;
        std::string unstr, vowel;
        if (const auto found = functionWords().find(word); found != functionWords().end()) {
            if (*found->second.mid) mid = found->second.mid;
            unstr = found->second.unstr;
            vowel = found->second.vowel;
            // A weak form ending in "t" flaps before a vowel.
            if (vowel.empty() && endsWith(mid, "t") && endsWith(unstr, "t")) vowel = mid.substr(0, mid.size() - 1) + "ɾ";
        }
        if (vowel.empty() && endsWith(mid, "ɚ")) vowel = mid + "ɹ";
        table += word + "\t" + mid;
        if (!unstr.empty() || !vowel.empty()) table += "\t\t" + unstr + (vowel.empty() ? "" : "\t" + vowel);
        table += "\n";
        ++count;
    }
    espeak_Terminate();

    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
    std::string compressed(deflateBound(&stream, table.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(table.data());
    stream.avail_in = static_cast<uInt>(table.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return 1;
    compressed.resize(stream.total_out);
    deflateEnd(&stream);

    const std::string output = argv[2];
    const std::string temporary = output + ".partial";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(compressed.data(), static_cast<std::streamsize>(compressed.size()));
        if (!file) {
            std::cerr << "cannot write " << temporary << "\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::cerr << "cannot write " << output << "\n";
        return 1;
    }
    std::cout << "LuxTTS lexicon: " << count << " headwords, " << compressed.size() << " bytes\n";
    return 0;
}
