/*
 * Checks that the tagger gives words their lexical class, and that the model behind it reports
 * missing data. The tagging test runs whole phrases through a helper that renders each word as
 * "word/Class", so an expectation reads as a list in text order. The other test calls the model
 * loader and the tag conversions directly, without a tagger.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/NaturalLanguage/LexicalClasses.hpp"
#include "Platform/NaturalLanguage/NLTagger.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace platform {
namespace {

std::vector<std::string> lexicalWords(const std::string& text) {
    NLTagger tagger({NLTagScheme::lexicalClass});
    tagger.setString(text);
    std::vector<std::string> out;
    // Punctuation and white space are left out, so the full stop after "park" adds no entry to the
    // expected list.
    for (const auto& token : tagger.tags(NLTokenUnit::word, NLTagScheme::lexicalClass, {.omitPunctuation = true, .omitWhitespace = true}))
        out.push_back(tagger.string().substring(token.range) + "/" + rawValue(token.tag));
    return out;
}

TEST(LexicalClassTagger, TellsWordClassesFromContext) {
    // An assertion, not an expectation: without the scheme's data the comparisons below would say
    // nothing about context.
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::lexicalClass), std::nullopt);
    // The same word takes its class from the words around it.
    EXPECT_EQ(lexicalWords("that's a big plus"),
              (std::vector<std::string>{"that's/Determiner", "a/Determiner", "big/Adjective", "plus/Noun"}));
    // "plus" was a noun after "big"; between two numbers it must come out as a conjunction.
    EXPECT_EQ(lexicalWords("two plus three"),
              (std::vector<std::string>{"two/Number", "plus/Conjunction", "three/Number"}));
    EXPECT_EQ(lexicalWords("The dog runs quickly to the park."),
              (std::vector<std::string>{"The/Determiner", "dog/Noun", "runs/Verb", "quickly/Adverb", "to/Particle",
                                        "the/Determiner", "park/Noun"}));
    // Words the statistics never saw are judged by their shape.
    EXPECT_EQ(lexicalWords("they were flibbering"),
              (std::vector<std::string>{"they/Pronoun", "were/Verb", "flibbering/Verb"}));
}

TEST(LexicalClassTagger, MissingStatisticsMakeTheSchemeUnavailable) {
    testsupport::TemporaryDirectory empty;
    // The folder was just created and holds no statistics, so loading must throw rather than
    // return an empty model.
    EXPECT_THROW(LexicalClassModel::load(empty.path()), NLTaggerError);
    EXPECT_EQ(nlTagFromRawValue("Conjunction"), NLTag::conjunction);
    // Penn tags are looked up in lower case here; the plural noun tag "nns" folds into the plain
    // noun class.
    EXPECT_EQ(rawValue(lexicalClassOfPennTag("nns")), "Noun");
    EXPECT_EQ(lexicalClassOfPennTag("vbz"), NLTag::verb);
    EXPECT_EQ(lexicalClassOfPennTag("cd"), NLTag::number);
}

} // namespace
} // namespace platform
