#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Normavel/Cascades.hpp"
#include "Normavel/Tests/ClassCases.hpp"
#include "Normavel/itn/en/WordClasses.hpp"
#include "Normavel/tn/en/WordClasses.hpp"

namespace normavel {
namespace {

using testing::expect_class;

TEST(WordClasses, WrittenWhitelist) {
    expect_class(tn::en::whitelist::parse, {
                                               {"Dr.", "doctor"},
                                               {"Dr", "doctor"},
                                               {"dr.", std::nullopt},
                                               {"DR.", std::nullopt},
                                               {" tv ", "TV"},
                                               {"401(k)", "four oh one k"},
                                               {"U.S.A.", "USA"},
                                               {"U. S. A.", "USA"},
                                               {"A.B", "AB"},
                                               {"A.", std::nullopt},
                                               {"A.Bc", std::nullopt},
                                               {"AB", std::nullopt},
                                           });
}

TEST(WordClasses, WrittenWord) {
    expect_class(tn::en::word::parse, {
                                          {"abc123", "abc one two three"},
                                          {"A+B", "A plus B"},
                                          {"AT&T", "AT and T"},
                                          {"#1", "hash one"},
                                          {"100%", "one zero zero percent"},
                                          {"\u20ac5", "euro five"},
                                          {"and/or", std::nullopt},
                                          {"AND/OR", std::nullopt},
                                          {"abc", std::nullopt},
                                          {"ABC123", std::nullopt},
                                          {"x-ray", std::nullopt},
                                          {"a b+c", std::nullopt},
                                          {"caf\u00e9+", std::nullopt},
                                          {"", std::nullopt},
                                      });
}

TEST(WordClasses, SpokenWhitelist) {
    expect_class(itn::en::whitelist::parse, {
                                                {"doctor visits", "dr. visits"},
                                                {"Doctor visits", "Dr. visits"},
                                                {"doctor and doctor", "dr. and doctor"},
                                                {"p c i e x eight", "PCIe x8"},
                                                {"the p c i e x eight slot", std::nullopt},
                                                {"buy s and p five hundred for example", "buy S&P 500 e.g."},
                                                {"Mister Smith", "Mr. Smith"},
                                                // Phrases match inside words; kept as they read.
                                                {"saints", "st.s"},
                                                {"dismisses", "dismrs."},
                                                {"hello", std::nullopt},
                                                // A phrase found only through a character whose lower case
                                                // is longer never cuts that character.
                                                {"\u0130 doctor", "\u0130 dr."},
                                                {"SA\u0130NT", std::nullopt},
                                            });
}

TEST(WordClasses, SpokenPunctuation) {
    expect_class(itn::en::punctuation::parse, {
                                                  {"Question Mark", "?"},
                                                  {"back slash", "\\"},
                                                  {" at sign ", "@"},
                                                  {"question", std::nullopt},
                                                  {"question mark please", std::nullopt},
                                              });
}

TEST(WordClasses, SpokenWord) {
    expect_class(itn::en::word::parse, {
                                           {"b one", "b1"},
                                           {"a b c twelve", "abc12"},
                                           {"twenty five.", "25 ."},
                                           {"minus three!", "-3 !"},
                                           {"b", std::nullopt},
                                           {"bb one", std::nullopt},
                                           {"hello.", std::nullopt},
                                           {".", std::nullopt},
                                       });
}

TEST(WordClasses, TakePartInTheCascades) {
    EXPECT_EQ(tn_normalize_sentence_with_max_span("Dr. Smith", 16), "doctor Smith");
    EXPECT_EQ(tn_normalize_sentence_with_max_span("Dr", 16), "doctor");
    EXPECT_EQ(tn_normalize_sentence_with_max_span("dr.", 16), "dr.");
    EXPECT_EQ(tn_normalize_sentence_with_max_span("U.S.A.", 16), "USA");
    EXPECT_EQ(tn_normalize_sentence_with_max_span("call AT&T", 16), "call AT and T");
    EXPECT_EQ(itn_normalize("question mark"), "?");
    EXPECT_EQ(itn_normalize("b one"), "b1");
    EXPECT_EQ(itn_normalize_sentence("is it done question mark", 16, false, false), "is it done ?");
    // The whitelist reads the longest span holding a phrase as a whole, numbers in it included.
    EXPECT_EQ(itn_normalize_sentence("doctor has twenty one patients", 16, false, false),
              "dr. has twenty one patients");
}

} // namespace
} // namespace normavel
