#pragma once
// A tiny Japanese dictionary in the asset's layout, compiled by Debian's mecab-dict-index:
// features "pos,pron,kana"; categories ordered so that 3, 6 and 7 are symbol, hiragana and
// katakana. The compiled files and the word list land in the folder's "dic".

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport/TemporaryDirectory.hpp"

namespace halvenmoor::testing {

inline const std::filesystem::path japaneseDictIndex = "/usr/lib/mecab/mecab-dict-index";

inline bool compileJapaneseFixture(const testsupport::TemporaryDirectory& folder, const std::string& wordList) {
    folder.write("src/char.def",
                 "DEFAULT 0 1 0\nSPACE 0 1 0\nKANJI 0 0 2\nSYMBOL 1 1 0\nNUMERIC 1 1 0\nALPHA 1 1 0\n"
                 "HIRAGANA 0 1 2\nKATAKANA 1 1 2\n0x0020 SPACE\n0x3000 SPACE\n0x3001..0x3002 SYMBOL\n"
                 "0x0028..0x0029 SYMBOL\n0x0030..0x0039 NUMERIC\n0x0041..0x005A ALPHA\n0x0061..0x007A ALPHA\n"
                 "0x3041..0x309F HIRAGANA\n0x30A1..0x30FF KATAKANA\n0x4E00..0x9FFF KANJI\n");
    folder.write("src/unk.def", "DEFAULT,1,1,3000,記号,*,*\nSPACE,1,1,3000,記号,*,*\nKANJI,1,1,5000,名詞,*,*\n"
                                "SYMBOL,1,1,1000,記号,*,*\nNUMERIC,1,1,1000,名詞,*,*\nALPHA,1,1,1000,名詞,*,*\n"
                                "HIRAGANA,1,1,3000,名詞,*,*\nKATAKANA,1,1,1000,名詞,*,*\n");
    folder.write("src/matrix.def", "2 2\n0 0 0\n0 1 0\n1 0 0\n1 1 0\n");
    folder.write("src/words.csv", "学校,1,1,100,名詞,ガッコー,ガッコウ\nに,1,1,100,助詞,ニ,ニ\n"
                                  "行く,1,1,100,動詞,イク,イク\n空,1,1,100,名詞,,ソラ\n");
    folder.write("src/dicrc", "cost-factor = 800\n");
    folder.write("dic/ja_words.txt", wordList);
    const std::string command = "cd '" + (folder / "src").string() + "' && '" + japaneseDictIndex.string() +
                                "' -d . -o ../dic -f utf-8 -t utf-8 > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace halvenmoor::testing
