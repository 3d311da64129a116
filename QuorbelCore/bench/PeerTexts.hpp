#pragma once
// Texts on which our tokenizers are compared with independent peers from npm, shared by the
// agreement tests and the benchmark.

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "Platform/Text/UnicodeText.hpp"

namespace quorbel::peertexts {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

/// Debian's licence texts of the given names, joined.
inline std::string licences(std::initializer_list<const char*> names) {
    std::string text;
    for (const char* name : names) text += readFile(std::filesystem::path("/usr/share/common-licenses") / name);
    return text;
}

/// A paragraph of several scripts, accents, emoji, quotation marks, numbers and symbols.
inline const char* multilingual() {
    return "Die W\u00fcrde des Menschen ist unantastbar. L'\u00e9t\u00e9 dernier, nous avons visit\u00e9 Gen\u00e8ve et Z\u00fcrich. "
           "El ni\u00f1o comi\u00f3 pi\u00f1ata en A\u00f1o Nuevo. \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac "
           "\u03b3\u03c1\u03ac\u03bc\u03bc\u03b1\u03c4\u03b1 \u043a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430 "
           "\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3068\u4e2d\u6587\u53e5\u5b50\u3002 Emoji \U0001F600\U0001F44D\U0001F3FD and "
           "caf\u00e9, na\u00efve, co\u00f6perate \u2014 \u201cquotes\u201d \u2018too\u2019 \u2026 1,234.56 \u20ac 99% #tag @user\n";
}

/// The text as the WordPiece peer and the model read alike: the peer gives an unknown token for
/// every empty word between two blanks (the model drops empty words) and continues a word after a
/// punctuation mark with "##" (the model starts a new word), so every punctuation mark stands
/// between blanks and single blanks part the words.
inline std::string wordPieceComparable(const std::string& source) {
    std::string text;
    for (const char32_t scalar : platform::scalars(source)) {
        const bool punctuation = (scalar >= 33 && scalar <= 47) || (scalar >= 58 && scalar <= 64) || (scalar >= 91 && scalar <= 96) ||
                                 (scalar >= 123 && scalar <= 126) || platform::isPunctuationCategory(platform::generalCategory(scalar));
        if (platform::isWhiteSpaceScalar(scalar) || punctuation) {
            if (!text.empty() && text.back() != ' ') text.push_back(' ');
            if (!punctuation) continue;
        }
        platform::appendUtf8(text, scalar);
        if (punctuation) text.push_back(' ');
    }
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

} // namespace quorbel::peertexts
