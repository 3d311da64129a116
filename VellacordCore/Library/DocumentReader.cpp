/*
 * Reads a saved review document in one forward pass, without a JSON tree for the transcript's word
 * and segment lists. read() walks the top object and its transcript with readMembers, which hands
 * those two lists to readSegments and keeps the remaining members as unparsed slices of the input.
 * objectOf then parses the slices, ReviewDocument::fromJson builds the document around empty
 * lists, and the scanned records are moved in. A failure in the scan or the build yields no
 * document, and decode() then starts again with the full parser.
 */
#include "VellacordCore/Library/DocumentReader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Text/UnicodeText.hpp"
#include "VellacordCore/Transcript/JsonFields.hpp"

namespace vellacord::documentreader {
namespace {

using jsonfields::Json;

// Deeper nesting than any document has is left to the full parser.
constexpr int maxDepth = 256;

// One pass over the bytes. Every function returns false where the JSON parser would fail or
// where the full reader is wanted instead; the caller then gives up on the whole document.
class Scanner {
public:
    // Holds pointers into `bytes` and copies nothing, so the input must outlive the scanner and
    // every slice taken through position().
    explicit Scanner(std::string_view bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    const char* position() const { return at_; }
    bool atEnd() const { return at_ == end_; }

    void skipSpace() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
    }

    // White space is passed over even when `c` is not found. That is harmless, since it has no
    // meaning between tokens, and it lets callers try one token after another.
    bool take(char c) {
        skipSpace();
        if (at_ < end_ && *at_ == c) {
            ++at_;
            return true;
        }
        return false;
    }

    bool peek(char c) {
        skipSpace();
        return at_ < end_ && *at_ == c;
    }

    // A string; its decoded bytes go to `out` when given. Control characters, malformed UTF-8,
    // unknown escapes and unpaired surrogates fail, as in the parser.
    bool string(std::string* out) {
        skipSpace();
        if (at_ >= end_ || *at_ != '"') return false;
        ++at_;
        // Callers reuse one key buffer for many members, so the old content has to go first.
        if (out) out->clear();
        for (;;) {
            // Plain ASCII is gathered as a run and appended in one go; the loop stops only at a
            // quote, a backslash, a control character or a byte of a longer UTF-8 sequence.
            const char* run = at_;
            while (at_ < end_) {
                // The comparison needs an unsigned value: where char is signed, bytes from 0x80 up
                // would be negative and pass for control characters.
                const auto byte = static_cast<unsigned char>(*at_);
                if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
                ++at_;
            }
            if (out) out->append(run, static_cast<std::size_t>(at_ - run));
            // The input ended before the closing quote.
            if (at_ >= end_) return false;
            const auto byte = static_cast<unsigned char>(*at_);
            if (byte == '"') {
                ++at_;
                return true;
            }
            if (byte == '\\') {
                if (!escape(out)) return false;
            } else if (byte >= 0x80) {
                const std::size_t length = utf8Length();
                if (length == 0) return false;
                if (out) out->append(at_, length);
                at_ += length;
            } else {
                // A control character must be escaped.
                return false;
            }
        }
    }

    // A number as the parser reads it into a double: finite, and an integer zero written "-0"
    // is plain zero (the parser keeps it as an integer).
    bool number(double* out) {
        skipSpace();
        const char* begin = at_;
        if (at_ < end_ && *at_ == '-') ++at_;
        if (at_ >= end_) return false;
        // A leading zero stands alone. In "012" the number ends after "0", and the caller then
        // fails because it finds "1" where a comma or closing bracket should be.
        if (*at_ == '0') {
            ++at_;
        } else if (*at_ >= '1' && *at_ <= '9') {
            while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
        } else {
            return false;
        }
        bool integer = true;
        if (at_ < end_ && *at_ == '.') {
            integer = false;
            ++at_;
            if (!digits()) return false;
        }
        if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
            integer = false;
            ++at_;
            if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
            if (!digits()) return false;
        }
        double value = 0;
        // from_chars ignores the locale. A value beyond the range of double, such as 1e999, gives
        // an error here and so goes to the full parser.
        const auto [stop, error] = std::from_chars(begin, at_, value);
        if (error != std::errc() || stop != at_ || !std::isfinite(value)) return false;
        // Negative zero compares equal to 0, so the assignment drops its sign: "-0" becomes 0,
        // while "-0.0" has `integer` false and keeps the sign.
        if (integer && value == 0) value = 0;
        if (out) *out = value;
        return true;
    }

    // Any value, checked and passed over.
    bool skipValue(int depth = 0) {
        // Recursion goes one level deeper per nested array or object, and the depth limit keeps
        // hostile or damaged input from exhausting the stack.
        skipSpace();
        if (at_ >= end_ || depth > maxDepth) return false;
        switch (*at_) {
        case '"': return string(nullptr);
        case '{': {
            ++at_;
            if (take('}')) return true;
            do {
                // After a comma another member is required, so a trailing comma as in {"a":1,}
                // fails when string() meets the brace.
                if (!string(nullptr) || !take(':') || !skipValue(depth + 1)) return false;
            } while (take(','));
            return take('}');
        }
        case '[': {
            ++at_;
            if (take(']')) return true;
            do {
                if (!skipValue(depth + 1)) return false;
            } while (take(','));
            return take(']');
        }
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number(nullptr);
        }
    }

    bool literal(std::string_view word) {
        skipSpace();
        // The remaining length is tested first so that memcmp never reads past the end. What
        // follows the word is left to the caller: "truex" passes here and fails at the "x".
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0)
            return false;
        at_ += word.size();
        return true;
    }

private:
    bool digits() {
        const char* begin = at_;
        while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
        // At least one digit is required, which makes "1." and "1e+" fail.
        return at_ > begin;
    }

    // The length of the well-formed UTF-8 sequence at the current byte, or 0.
    std::size_t utf8Length() const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(at_);
        const auto left = static_cast<std::size_t>(end_ - at_);
        // Tests the byte `i` places after the lead; a sequence cut off by the end of input fails
        // through `i < left`. Narrower bounds for the second byte are passed where the lead byte
        // alone does not rule out bad code points.
        const auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
            return i < left && bytes[i] >= low && bytes[i] <= high;
        };
        const unsigned char lead = bytes[0];
        // The leads 0xC0 and 0xC1 could only begin overlong forms. For the same reason 0xE0 needs
        // a second byte from 0xA0 and 0xF0 one from 0x90, while 0xED stops at 0x9F to keep out
        // surrogates and 0xF4 at 0x8F to stay within U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
        if (lead == 0xE0) return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
        if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return continuation(1) && continuation(2) ? 3 : 0;
        if (lead == 0xED) return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
        if (lead == 0xF0) return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
        if (lead >= 0xF1 && lead <= 0xF3) return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
        if (lead == 0xF4) return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
        return 0;
    }

    bool hex4(std::uint32_t& value) {
        // Reads exactly four digits of either case. On failure the cursor may stand part-way
        // through them, which does not matter because the whole document is then given up.
        if (end_ - at_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *at_++;
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    bool escape(std::string* out) {
        // Entered with the cursor on the backslash; on success it stands after the whole escape,
        // including the second half of a surrogate pair.
        ++at_;
        if (at_ >= end_) return false;
        char plain = 0;
        switch (*at_++) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            std::uint32_t code = 0;
            if (!hex4(code)) return false;
            // A low surrogate may only follow a high one, so here it is unpaired.
            if (code >= 0xDC00 && code <= 0xDFFF) return false;
            if (code >= 0xD800 && code <= 0xDBFF) {
                std::uint32_t low = 0;
                if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
                at_ += 2;
                if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            if (out) platform::appendUtf8(*out, static_cast<char32_t>(code));
            return true;
        }
        default: return false;
        }
        if (out) out->push_back(plain);
        return true;
    }

    // The next unread byte; it never passes `end_`, and each read is preceded by a check against
    // it.
    const char* at_;
    const char* end_;
};

// One member of an object kept for the full reader: its key and the bytes of its value.
struct RawMember {
    std::string key;
    // A view into the input, not a copy, so the input must still be there when objectOf parses it.
    std::string_view value;
};

// A segment object: "start", "end" and "text" given and not null, "speaker" a string or null or
// missing; other members are passed over. A member given twice is left to the parser.
bool readSegment(Scanner& in, std::string& key, Segment* out) {
    // With `out` null the segment is checked just as strictly but nothing is stored. `key` is the
    // caller's buffer, shared by all segments to save an allocation for each.
    if (!in.take('{')) return false;
    bool start = false, end = false, text = false, speaker = false;
    double ignoredNumber = 0;
    if (!in.take('}')) {
        do {
            if (!in.string(&key) || !in.take(':')) return false;
            if (key == "start" || key == "end") {
                bool& seen = key == "start" ? start : end;
                if (seen) return false;
                seen = true;
                double* target = out ? (key == "start" ? &out->start : &out->end) : &ignoredNumber;
                if (!in.number(target)) return false;
            } else if (key == "text") {
                if (text) return false;
                text = true;
                if (!in.string(out ? &out->text : nullptr)) return false;
            } else if (key == "speaker") {
                if (speaker) return false;
                speaker = true;
                // One byte is enough to tell null from a string here; literal() then checks the
                // whole word, and any other type fails in string().
                if (in.peek('n')) {
                    if (!in.literal("null")) return false;
                    if (out) out->speaker.reset();
                } else {
                    // The optional needs a string in it before `*out->speaker` can be decoded
                    // into.
                    if (out) out->speaker.emplace();
                    if (!in.string(out ? &*out->speaker : nullptr)) return false;
                }
            } else if (!in.skipValue(1)) {
                return false;
            }
        } while (in.take(','));
        if (!in.take('}')) return false;
    }
    // An empty object also ends here and fails, since none of the required members was seen.
    return start && end && text;
}

bool readSegments(Scanner& in, std::vector<Segment>* out) {
    if (!in.take('[')) return false;
    if (in.take(']')) return true;
    std::string key;
    do {
        if (out) {
            // The record is appended first and filled in place. A failure leaves it half filled,
            // but read() then discards the whole list.
            out->emplace_back();
            if (!readSegment(in, key, &out->back())) return false;
        } else if (!readSegment(in, key, nullptr)) {
            return false;
        }
    } while (in.take(','));
    return in.take(']');
}

// The members of an object up to its closing brace, each either read by `special` (which returns
// whether it took the member, and false in `ok` on failure) or kept raw. No key may come twice.
template <class Special>
bool readMembers(Scanner& in, std::vector<RawMember>& raw, std::vector<std::string>& keys, Special&& special) {
    // `keys` collects the names of both kinds of member, those taken by `special` and those kept
    // raw, so a repeat is found whichever way the first was read.
    if (!in.take('{')) return false;
    if (in.take('}')) return true;
    std::string key;
    do {
        if (!in.string(&key) || !in.take(':')) return false;
        for (const auto& seen : keys)
            if (seen == key) return false;
        keys.push_back(key);
        bool ok = true;
        // When `special` takes a member it must also have read its value, leaving the cursor at
        // the following comma or brace.
        if (special(key, ok)) {
            if (!ok) return false;
            continue;
        }
        // The slice should begin at the value itself, so the space is skipped before its start is
        // noted. skipValue stops right behind the value, which gives the end.
        in.skipSpace();
        const char* begin = in.position();
        // Depth starts at 1 because the value already lies inside an object.
        if (!in.skipValue(1)) return false;
        raw.push_back({key, std::string_view(begin, static_cast<std::size_t>(in.position() - begin))});
    } while (in.take(','));
    return in.take('}');
}

Json objectOf(const std::vector<RawMember>& members) {
    Json object = Json::object();
    // Parsing may still throw; read() calls this inside its try block and turns that into "no
    // document".
    for (const auto& member : members) object[member.key] = Json::parse(member.value.begin(), member.value.end());
    return object;
}

} // namespace

std::optional<ReviewDocument> read(std::string_view bytes, bool keepSegments) {
    // Outside the try block below, as is the check on the words, so that an oversized document
    // reaches the caller as an error instead of sending it to the full parser.
    ReviewDocument::refuseOversizedFile(bytes.size());
    Scanner in(bytes);
    std::vector<RawMember> topMembers, transcriptMembers;
    std::vector<std::string> topKeys, transcriptKeys;
    std::vector<Segment> words, segments;
    bool hasTranscript = false, hasWords = false, hasSegments = false;

    const bool scanned = readMembers(in, topMembers, topKeys, [&](const std::string& key, bool& ok) {
        if (key != "transcript") return false;
        hasTranscript = true;
        // Runs while the outer readMembers is between the key and the next comma, on the same
        // scanner, so the inner call has to consume the whole transcript object. A transcript of
        // another type sets `ok` to false and ends the scan.
        ok = in.peek('{') && readMembers(in, transcriptMembers, transcriptKeys, [&](const std::string& inner, bool& innerOk) {
                 if (inner == "words") {
                     hasWords = true;
                     innerOk = readSegments(in, &words);
                     return true;
                 }
                 if (inner == "segments") {
                     hasSegments = true;
                     // The null target still has every segment checked, so damage there is noticed
                     // even when the segments are not wanted.
                     innerOk = readSegments(in, keepSegments ? &segments : nullptr);
                     return true;
                 }
                 return false;
             });
        return true;
    });
    in.skipSpace();
    // Only white space may follow the closing brace; further bytes mean the input is not one JSON
    // value.
    if (!scanned || !in.atEnd() || !hasTranscript) return std::nullopt;
    ReviewDocument::refuseOversizedWords(words);

    try {
        Json transcript = objectOf(transcriptMembers);
        // Empty arrays stand in for the lists already scanned, so fromJson sees that the members
        // exist. A list missing from the input stays missing, and fromJson decides what that
        // means.
        if (hasWords) transcript["words"] = Json::array();
        if (hasSegments) transcript["segments"] = Json::array();
        Json top = objectOf(topMembers);
        top["transcript"] = std::move(transcript);
        ReviewDocument document = ReviewDocument::fromJson(top);
        // Filled in only after fromJson, which saw empty lists. Without `keepSegments` the moved
        // vector is simply empty.
        document.transcript.words = std::move(words);
        document.transcript.segments = std::move(segments);
        return document;
    } catch (const std::exception&) {
        // The exception is dropped because decode() reads the bytes again and reports the full
        // reader's own error.
        return std::nullopt;
    }
}

ReviewDocument decode(std::string_view bytes, bool keepSegments) {
    if (auto document = read(bytes, keepSegments)) return std::move(*document);
    ReviewDocument document = ReviewDocument::decode(bytes);
    // The full reader has no such option, so the segments are cleared to match what read() gives.
    if (!keepSegments) document.transcript.segments.clear();
    return document;
}

} // namespace vellacord::documentreader
