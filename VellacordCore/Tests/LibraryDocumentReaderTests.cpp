// The library's own reading of review documents: whatever it reads equals what the document's
// reader gives, and whatever it cannot be sure of it leaves to that reader, which then gives the
// document or the error.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CoreTestSupport.hpp"
#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Library/DocumentReader.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord {
namespace {

using testing::transcriptOf;
using testing::word;

// A document with every member the review file has.
ReviewDocument fullDocument() {
    // Each word carries something awkward to encode: quotes, a tab, a backslash and an accented
    // letter in one text, a missing speaker, an emoji, an empty text and a control character. The
    // times go from -0.0 and 1e-7 up to 1e301, so writing and reading them back must keep sign and
    // exponent.
    ReviewDocument document(transcriptOf({word(0, 0.4, "Maria", "A"), word(0.5, 0.9, "said:", "A"),
                                          word(1, 1.4, "\"naïve\"\tcafé\\/", std::nullopt), word(1.5, 1.9, "😀", "B"),
                                          word(-0.0, 1e-7, "", "B"), word(1e300, 1e301, "end\x01", "B")}),
                            "/audio/maria.m4a");
    document.speakerNames["A"] = "Dr. Okafor";
    document.keep.insert("riverside");
    document.remove["the consent form"] = IdentifierKind::organization;
    document.dismissed.insert("person:james");
    document.kinds = {IdentifierKind::person, IdentifierKind::email};
    document.decisions["50|person:maria"] = ReviewDocument::Decision::keep;
    // The pauses are given out of order, 3.5 before 1.25. Both readers have to end up with the
    // same pauses, whatever setPauses makes of that order.
    document.setPauses({3.5, 1.25});
    return document;
}

// The reader agrees with ReviewDocument::decode: the same document when it reads one (compared
// also by the saved bytes, which tell -0 from 0), nothing where decode fails.
void expectAgreement(const std::string& bytes, bool mustRead) {
    // Cut to 300 bytes because one document holds a word of the largest size, which would bury the
    // failure message.
    SCOPED_TRACE(bytes.substr(0, 300));
    // Stays empty when decode throws JsonError. An exception that is not a JsonError is not caught
    // here and fails the test.
    std::optional<ReviewDocument> expected;
    try {
        expected = ReviewDocument::decode(bytes);
    } catch (const platform::JsonError&) {
    }
    const auto read = documentreader::read(bytes);
    // With mustRead set, giving nothing is a failure too. Without this check a reader that
    // declined every document would pass, since the comparison below is skipped for an empty
    // result.
    if (mustRead) {
        ASSERT_TRUE(read.has_value());
    }
    if (!read) return;
    // Has to be an ASSERT, because the lines below dereference expected. It leaves only this
    // helper, so a caller's loop goes on with its next document.
    ASSERT_TRUE(expected.has_value()) << "read what the document reader refuses";
    EXPECT_TRUE(*read == *expected);
    EXPECT_EQ(read->encoded(), expected->encoded());
    EXPECT_EQ(read->transcript.words.size(), expected->transcript.words.size());
}

// Checks the word limit from both sides: a word of exactly maxWordBytes is read by the library's
// reader itself, while one byte more makes both decode functions throw OversizedDocumentError.
TEST(LibraryDocumentReader, BothReadersRefuseWordsAndFilesLargerThanAnyTranscript) {
    const auto withWord = [](std::size_t bytes) {
        return ReviewDocument(transcriptOf({word(0, 1, std::string(bytes, 'w'), "A")})).encoded();
    };
    expectAgreement(withWord(ReviewDocument::maxWordBytes), true);
    std::string tooLarge = fullDocument().encoded();
    // Padded with spaces, which JSON allows after the value, so the content stays valid and the
    // size alone, one byte over the limit, is the reason for refusal.
    tooLarge.resize(ReviewDocument::maxFileBytes + 1, ' ');
    // Its jsonData is the transcript without the document around it, so the word limit is also
    // tested on the path where a bare transcript gets wrapped.
    ReviewDocument bare(transcriptOf({word(0, 1, std::string(ReviewDocument::maxWordBytes + 1, 'w'))}));
    for (const auto& bytes : {withWord(ReviewDocument::maxWordBytes + 1), tooLarge, bare.transcript.jsonData()}) {
        EXPECT_THROW(ReviewDocument::decode(bytes), OversizedDocumentError);
        EXPECT_THROW(documentreader::decode(bytes, false), OversizedDocumentError);
    }
}

// All documents here are passed with mustRead set: they are valid JSON of the expected shape, so
// the library's reader has to handle them without falling back.
TEST(LibraryDocumentReader, ReadsSavedDocumentsAsTheDocumentReaderDoes) {
    const std::string saved = fullDocument().encoded();
    expectAgreement(saved, true);
    // An empty word list is still a complete document, not a doubtful one.
    expectAgreement(ReviewDocument(transcriptOf({})).encoded(), true);
    // Compact JSON, members in another order, unknown members and null optional values.
    expectAgreement(R"({"kinds":null,"transcript":{"words":[{"text":"a","end":2,"start":1,"speaker":null,"x":[1,{"y":true}]}],)"
                    R"("locale":"en","engine":"e","segments":[],"source":"s","extra":{}},"other":[null,false,-0,1E+2]})",
                    true);
    // Escapes of every kind, a surrogate pair and integral times such as -0.
    expectAgreement(R"({"transcript":{"source":"\u0073\/\"\\\b\f\n\r\t","locale":"\u00e9","engine":"\ud83d\ude00",)"
                    R"("segments":[{"start":-0,"end":-0.0,"text":"x\u0000y"}],)"
                    R"("words":[{"start":0,"end":18446744073709551615,"text":"w","speaker":"A"}]},"st\u0061rt":1})",
                    true);

    // Without segments kept, everything else is as read with them.
    auto withoutSegments = documentreader::read(saved, false);
    ASSERT_TRUE(withoutSegments.has_value());
    EXPECT_TRUE(withoutSegments->transcript.segments.empty());
    // The segments are put back from the full reading, so the whole-document comparison below can
    // differ only in something else that the shorter reading lost.
    withoutSegments->transcript.segments = ReviewDocument::decode(saved).transcript.segments;
    EXPECT_TRUE(*withoutSegments == ReviewDocument::decode(saved));
}

// A case passes when read gives nothing, or when it gives exactly what decode gives. Reading a
// document that decode refuses is the failure this test looks for.
TEST(LibraryDocumentReader, LeavesEveryDoubtfulDocumentToTheDocumentReader) {
    const std::string words = R"("words":[{"start":1,"end":2,"text":"a"}])";
    // Leaves both the transcript object and the outer object open, so a case normally ends in
    // "}}". The cases with a brace too few or a comma too many break that on purpose.
    const std::string transcriptStart = R"({"transcript":{"source":"s","locale":"l","engine":"e","segments":[],)";
    // The cases cover a wrong outer shape, a byte order mark, text after the end, repeated
    // members, missing or wrongly typed values, and number forms JSON forbids, such as 01 and 1.
    // with no digits after the point. 1e400 is valid JSON but too large for a double. Among the
    // texts are lone surrogates and broken UTF-8: C3 28 lacks its continuation byte, ED A0 80
    // encodes a surrogate, and F4 90 80 80 lies above U+10FFFF.
    const std::vector<std::string> cases = {
        "",
        "[]",
        "\"text\"",
        "\xEF\xBB\xBF" + transcriptStart + words + "}}",
        transcriptStart + words + "}} x",
        transcriptStart + words + "}",
        transcriptStart + words + ",}}",
        transcriptStart + words + "}, \"kinds\": [\"person\"], \"kinds\": []}",
        transcriptStart + words + R"(,"words":[]}})",
        transcriptStart + R"("words":[{"start":1,"start":2,"end":2,"text":"a"}]}})",
        transcriptStart + R"("words":[{"start":null,"end":2,"text":"a"}]}})",
        transcriptStart + R"("words":[{"end":2,"text":"a"}]}})",
        transcriptStart + R"("words":[{"start":"1","end":2,"text":"a"}]}})",
        transcriptStart + R"("words":[{"start":1,"end":2,"text":"a","speaker":5}]}})",
        transcriptStart + R"("words":[{"start":1,"end":1e400,"text":"a"}]}})",
        transcriptStart + R"("words":[{"start":1,"end":2,"text":"a","x":-1e999}]}})",
        transcriptStart + R"("words":[{"start":01,"end":2,"text":"a"}]}})",
        transcriptStart + R"("words":[{"start":1.,"end":2,"text":"a"}]}})",
        transcriptStart + R"("words":[{"start":+1,"end":2,"text":"a"}]}})",
        transcriptStart + "\"words\":[{\"start\":1,\"end\":2,\"text\":\"a\ttab\"}]}}",
        transcriptStart + R"("words":[{"start":1,"end":2,"text":"\ud83d"}]}})",
        transcriptStart + R"("words":[{"start":1,"end":2,"text":"\ude00"}]}})",
        transcriptStart + R"("words":[{"start":1,"end":2,"text":"\x"}]}})",
        transcriptStart + "\"words\":[{\"start\":1,\"end\":2,\"text\":\"\xC3\x28\"}]}}",
        transcriptStart + "\"words\":[{\"start\":1,\"end\":2,\"text\":\"\xED\xA0\x80\"}]}}",
        transcriptStart + "\"words\":[{\"start\":1,\"end\":2,\"text\":\"\xF4\x90\x80\x80\"}]}}",
        transcriptStart + R"("words":[{"start":1,"end":2,"text":"a"},]}})",
        transcriptStart + R"("words":[{"start":1,"end":2,"text":"a"}], "language": 5}})",
        transcriptStart + R"("words":{}}})",
        transcriptStart + words + R"(}, "kinds": ["planet"]})",
        transcriptStart + words + R"(}, "pauses": [1, "2"]})",
        transcriptStart + words + R"(}, "draftSummary": 5})",
        transcriptStart + words + R"(}, "x": [tru]})",
        R"({"transcript": null})",
        R"({"transcript": 5})",
        R"({"source":"s","locale":"l","engine":"e","segments":[],)" + words + "}",
    };
    for (const auto& bytes : cases) expectAgreement(bytes, false);
    // A bare transcript is the document reader's: it wraps it as a new document.
    const std::string bare = transcriptOf({word(0, 1, "bare", "A")}).jsonData();
    // read gives nothing, yet decode on the same bytes returns the one word. That shows the
    // fallback at work.
    EXPECT_FALSE(documentreader::read(bare));
    EXPECT_EQ(documentreader::decode(bare).transcript.words.size(), 1u);
    // The fallback must also pass on the error: a transcript that is a number ends in JsonError
    // rather than an empty document.
    EXPECT_THROW(documentreader::decode("{\"transcript\": 5}"), platform::JsonError);
}

} // namespace
} // namespace vellacord
