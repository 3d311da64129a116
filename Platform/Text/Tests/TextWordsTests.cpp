#include "Platform/Text/TextWords.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TextWords, CaseFoldingReusesItsMemoryFromWordToWord) {
    // One buffer for every word, as the data detector folds them: a shorter word after a longer
    // one, ASCII after other scripts, and letters that fold to more than one.
    struct Case {
        std::u16string word;
        std::u16string folded;
    };
    const std::vector<Case> cases = {
        {u"WEDNESDAY", u"wednesday"}, {u"Oak", u"oak"},         {u"\u017Ftreet", u"street"},
        {u"Stra\u00DFe", u"strasse"}, {u"QX-9_b", u"qx-9_b"},   {u"x\u0130", u"xi\u0307"},
        {u"a", u"a"},                 {u"", u""},
    };
    std::u16string folded;
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::caseFoldWord(c.word, folded));
        EXPECT_EQ(folded, c.folded);
        EXPECT_EQ(platform::caseFoldedWord(c.word), c.folded);
    }
}

} // namespace
