// Builds the sixteen bundled grammars of the normaliser, checks them, and writes them as gzip
// members with a source file that links them into the library.
//
//   normavel_grammar_generator <output folder>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "Normavel/Grammars/EnglishGrammars.hpp"
#include "Normavel/Grammars/WorldGrammars.hpp"
#include "Normavel/fst/openfst/GrammarImpl.hpp"
#include "Normavel/fst/driver/Gzip.hpp"
#include "Normavel/fst/driver/Pipeline.hpp"
#include "Normavel/fst/driver/Tags.hpp"
#include "Normavel/tn/en/Date.hpp"
#include "Normavel/tn/en/Measure.hpp"
#include "Normavel/tn/en/Money.hpp"
#include "Normavel/tn/en/NumberWords.hpp"
#include "Normavel/tn/en/Ordinals.hpp"
#include "Normavel/tn/en/Telephone.hpp"
#include "Normavel/tn/en/Time.hpp"

namespace {

using normavel::fst::driver::Grammar;
using normavel::grammars::Fst;
using normavel::grammars::LanguageGrammars;

// One language's grammars as the checks use them. The checks dereference classify and verbalize
// without testing them, so both must be filled before a value is passed on; postprocess alone may
// stay empty.
struct LoadedLanguage {
    std::string code;
    std::optional<Grammar> classify;
    std::optional<Grammar> verbalize;
    std::optional<Grammar> postprocess;
    // Goes to the pipeline with the grammars: empty for zh and ja, one space for the other
    // languages.
    std::string separator;
};

// Ends the whole run with status 1. Being noreturn, it lets callers go straight on to use a value
// they have just tested.
[[noreturn]] void generation_failed(const std::string& message) {
    std::fprintf(stderr, "grammar generator: %s\n", message.c_str());
    std::exit(1);
}

// Takes the transducer through its file bytes and back, so the checks run on the serialized form
// that main later compresses and stores, not on the graph as built.
Grammar in_memory(const Fst& fst) {
    auto grammar = normavel::fst::driver::grammar_from_fst_file(normavel::grammars::fst_file_bytes(fst));
    if (!grammar) generation_failed("a built grammar does not read back");
    return std::move(*grammar);
}

// An empty postprocess is passed as a null pointer. The separator comes from the language, so the
// result is comparable with the rule output as it stands.
std::string run_language(const LoadedLanguage& language, const std::string& text) {
    return normavel::fst::driver::normalize_with_grammars(*language.classify, *language.verbalize,
                                                         language.postprocess ? &*language.postprocess : nullptr,
                                                         text, language.separator);
}

// Every record that classify writes for the text must have a verbalize path.
void check_every_token_spoken(const LoadedLanguage& language, const std::string& text) {
    // No path is fatal here. A caller for whom an unread text is acceptable has to test classify
    // first, as main does for the sample sentences.
    const auto tags = normavel::fst::driver::apply_fst(*language.classify, text);
    if (!tags) generation_failed(language.code + " classify has no path for '" + text + "'");
    // Each token is tried in a list of its own, so a record has to be speakable without its
    // neighbours. The failure message still shows the tags of the whole text.
    for (const auto& token : normavel::fst::driver::parse_tag_text(*tags)) {
        const bool spoken = normavel::fst::driver::for_each_candidate(
            {token}, [&](const std::string& candidate) {
                // Only the existence of a path counts here; the words it gives are compared in
                // check_english.
                return normavel::fst::driver::apply_fst(*language.verbalize, candidate).has_value();
            });
        if (!spoken) generation_failed(language.code + " verbalize rejects a record of '" + text + "': " + *tags);
    }
}

using EnglishClass = std::function<std::optional<std::string>(std::string_view)>;

// The English grammars must say what the English rule classes say.
void check_english(const LoadedLanguage& english) {
    namespace en = normavel::tn::en;
    // Pairs each text with the rule class that must agree with the grammar on it. To cover a new
    // form, add a text that its class can read, since a text the class declines fails the run.
    std::vector<std::pair<std::string, EnglishClass>> samples;
    // A plain number is a year first where the date class reads one, as in the rule cascade.
    const EnglishClass year_or_cardinal = [](std::string_view text) {
        auto year = en::date::parse(text);
        return year ? year : en::cardinal::parse(text);
    };
    for (const std::string number : {"0", "7", "12", "20", "99", "100", "105", "110", "999", "1000", "1995", "2000", "2024", "9999", "12,345", "1,000,000", "2,000,050", "123,456,789,012", "007",
                                     "00", "12345", "-42", "-12345", "-1,000"})
        samples.emplace_back(number, year_or_cardinal);
    // Gives 1, 98, 195, 292 and so on up to 9992, 104 numbers in all. Because 97 and 100 share no
    // factor, the first hundred of them end in a hundred different two-digit endings.
    for (long long n = 1; n < 9999; n += 97)
        samples.emplace_back(std::to_string(n), year_or_cardinal);
    for (const std::string ordinal : {"1st", "2nd", "3rd", "11th", "22nd", "111th", "1000th"})
        samples.emplace_back(ordinal, en::ordinal::parse);
    for (const std::string decimal : {"3.14", "0.5", ".5", "-2.05", "-.5", "1234.5"}) samples.emplace_back(decimal, en::decimal::parse);
    for (const std::string fraction : {"1/2", "3/4", "2/3", "5/8", "1/10", "7/20"}) samples.emplace_back(fraction, en::fraction::parse);
    for (const std::string money : {"$1", "$5", "$105", "$1,005", "$1,234", "$2,000,050", "$5.50", "$5.05", "$1.00",
                                    "$1.01", "\u00A31.01", "\u00A32.50", "\u20AC1", "\u20AC20"})
        samples.emplace_back(money, en::money::parse);
    for (const std::string measure : {"5 km", "1 km", "5km", "105 km", "1,000 km", "100%", "2 ft", "1 lb"})
        samples.emplace_back(measure, en::measure::parse);
    for (const std::string time : {"5:00", "0:00", "5:05", "17:45", "5:30 PM", "5:00 pm", "9:15 p.m.", "12:00"})
        samples.emplace_back(time, en::time::parse);
    for (const std::string date : {"May 5", "May 5, 2020", "May 5 2020", "December 25, 1999"})
        samples.emplace_back(date, en::date::parse);
    for (const std::string phone : {"(555) 123-4567", "555-123-4567", "123-4567"})
        samples.emplace_back(phone, en::telephone::parse);
    for (const auto& [input, rule] : samples) {
        // Runs before the words are compared, so a record that verbalize cannot take is reported
        // with its tags rather than as a mere difference in text.
        check_every_token_spoken(english, input);
        const auto expected = rule(input);
        const std::string actual = run_language(english, input);
        // The empty case is tested first because the comparison dereferences expected. A sample
        // that the rules do not read is a failure even when the grammar gives words for it.
        if (!expected || *expected != actual)
            generation_failed("English grammar reads '" + input + "' as '" + actual + "', the rules as '" +
                              expected.value_or("(nothing)") + "'");
    }
}

// The reference stays valid because both tables are function statics.
const std::vector<std::string>& sample_sentences(const std::string& code) {
    static const std::vector<std::string> spaced = {
        "I have 12 apples and 3.5 pears.", "Call 555-123-4567 at 5:30 PM on May 5, 2020!", "It costs $5.50, not $1.",
        "The 21st runner ran 5 km in 1/2 an hour; 100% done.", "", "   ", "Hello, world", "a \"quoted\" word"};
    static const std::map<std::string, std::vector<std::string>> world = {
        {"de", {"Ich habe 12 Äpfel.", "Es kostet 5 €.", "Um 14:30 am 05.03.2020 waren es 3,5 Grad.", "Der 3. Platz."}},
        {"fr", {"J'ai 12 pommes.", "Cela coûte 5 €.", "À 14:30 le 05/03/2020 il faisait 3,5 degrés.", "Le 3e jour."}},
        {"es", {"Tengo 12 manzanas.", "Cuesta 5 €.", "A las 14:30 del 05/03/2020 hacía 3,5 grados.", "El 3º día."}},
        {"hi", {"मेरे पास 12 सेब हैं।", "यह ₹5 का है।", "14:30 बजे 05/03/2020 को 3.5 डिग्री था।"}},
        {"zh", {"我有12个苹果。", "价格是¥5。", "2020年5月4日14:30，气温3.5度。", "第3名"}},
        {"ja", {"りんごが12個あります。", "値段は¥5です。", "2020年5月4日14:30、気温は3.5度。", "第3位"}},
    };
    if (code == "en") return spaced;
    // Throws for a code without an entry, so a language added to the list in main needs sample
    // sentences here too.
    return world.at(code);
}

// CRC-32 as zlib computes it, starting from 0. The length is converted to zlib's uInt, so the
// input has to fit that type.
std::uint32_t crc_of(const std::string& bytes) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // Unchanged files keep their time stamps, so nothing downstream rebuilds for nothing.
    std::ifstream existing(path, std::ios::binary);
    // A file that does not exist or cannot be opened goes straight to the write below. Otherwise
    // the old content must match byte for byte to be kept.
    if (existing) {
        const std::string old((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
        if (old == bytes) return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) generation_failed("cannot write " + path.string());
}

} // namespace

int main(int argc, char** argv) {
    // Wrong usage returns 2, which tells it apart from the 1 of a failed generation.
    if (argc != 2) {
        std::fprintf(stderr, "usage: normavel_grammar_generator <output folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    std::string data_source =
        "// Generated by normavel_grammar_generator: the bundled grammars, linked from their files.\n"
        "#include \"Normavel/fst/BundledGrammars.hpp\"\n\n";
    // These three strings grow together, one entry per grammar, and are joined into the source
    // after the loop. They must use the same symbol names, or the generated file will not link.
    std::string assembly;
    std::string declarations;
    std::string cases;
    // The order here is also the order of the entries in the generated source, so changing it
    // changes that file's bytes and has it rewritten.
    for (const std::string code : {"de", "en", "es", "fr", "hi", "ja", "zh"}) {
        const auto began = std::chrono::steady_clock::now();
        LanguageGrammars built = code == "en" ? normavel::grammars::english_grammars() : normavel::grammars::world_grammars(code);
        LoadedLanguage loaded{code, in_memory(built.classify), in_memory(built.verbalize), std::nullopt,
                              code == "zh" || code == "ja" ? "" : " "};
        if (built.has_postprocess) loaded.postprocess = in_memory(built.postprocess);
        for (const std::string& sentence : sample_sentences(code)) {
            // Sentences that classify has no path for are passed over. What is required is that
            // whatever classify does tag can also be spoken.
            if (normavel::fst::driver::apply_fst(*loaded.classify, sentence)) check_every_token_spoken(loaded, sentence);
        }
        if (code == "en") check_english(loaded);
        std::printf("%s: built and checked in %.1f s\n", code.c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());

        // The pointers refer to members of built, which lives until the end of this language's
        // turn.
        std::vector<std::pair<std::string, const Fst*>> files = {{code + "_classify", &built.classify},
                                                                 {code + "_verbalize", &built.verbalize}};
        if (built.has_postprocess) files.emplace_back(code + "_postprocess", &built.postprocess);
        for (const auto& [name, fst] : files) {
            const std::string member = normavel::fst::driver::gzip_member(normavel::grammars::fst_file_bytes(*fst), name + ".fst");
            // The path ends up in an .incbin directive, which the assembler does not look up
            // relative to the generated source, so it has to be absolute.
            const auto path = std::filesystem::absolute(folder / (name + ".fst.gz"));
            write_file(path, member);
            const std::string symbol = "normavel_grammar_" + name;
            char crc[16];
            // Eight hex digits and the terminating null take 9 of the 16 bytes.
            std::snprintf(crc, sizeof crc, "%08x", crc_of(member));
            // The _end label follows the included bytes with no padding, so _end minus _begin is
            // exactly the member's size. The size and CRC in the trailing comment make the source
            // text change when a member does; without them write_file would keep the old source
            // and a build tracking only that file would link stale bytes.
            assembly += "    \".globl " + symbol + "_begin\\n.hidden " + symbol + "_begin\\n.balign 16\\n" + symbol +
                        "_begin:\\n.incbin \\\"" + path.string() + "\\\"\\n.globl " + symbol + "_end\\n.hidden " + symbol +
                        "_end\\n" + symbol + "_end:\\n\" // " + std::to_string(member.size()) + " bytes, CRC-32 " + crc + "\n";
            // extern "C" keeps the names unmangled so that they match the assembler labels.
            // Declared as arrays, the names themselves stand for the addresses.
            declarations += "extern \"C\" const unsigned char " + symbol + "_begin[];\nextern \"C\" const unsigned char " +
                            symbol + "_end[];\n";
            // The name doubles as an enumerator, for example BundledGrammar::en_classify, so each
            // grammar written here needs one of that name in the enum for the generated source to
            // compile.
            cases += "    case BundledGrammar::" + name + ": return {" + symbol + "_begin, static_cast<std::size_t>(" +
                     symbol + "_end - " + symbol + "_begin)};\n";
            std::printf("%s: %d states, %zu bytes stored\n", name.c_str(), fst->NumStates(), member.size());
        }
    }
    // .previous takes the assembler back to the section it was in before .rodata, so the code that
    // follows lands where the compiler expects it. A value that matches no case gives an empty
    // span.
    data_source += "__asm__(\".section .rodata\\n\"\n" + assembly + "    \".previous\\n\");\n\n" + declarations +
                   "\nnamespace normavel::fst {\n\nstd::span<const unsigned char> stored_grammar(BundledGrammar grammar) {\n"
                   "    switch (grammar) {\n" + cases + "    }\n    return {};\n}\n\n} // namespace normavel::fst\n";
    // Written last, once every language has passed, so a failed check leaves an earlier source
    // file as it was, though grammar files of languages already done may have been replaced.
    write_file(folder / "BundledGrammarData.cpp", data_source);
    return 0;
}
