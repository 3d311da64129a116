/*
 * Chooses a bopomofo reading for characters that have several, with the sentence as context. Two
 * text assets become lookup tables: token ids by vocabulary line, and a sorted label list with the
 * candidate labels of each character. disambiguate() encodes the sentence once, then runs the
 * model for each resolvable target and keeps the best-scoring label among that character's
 * candidates. The label number joins the two halves: it indexes both the catalog's readings and
 * the model's score vector, so the reading list and the model must belong together.
 */
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinG2pw.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

// MARK: - Tokenizer

MandarinBertTokenizer::LoadError MandarinBertTokenizer::LoadError::missingSpecialToken(std::string token) {
    // The text is built while `token` still holds its value; the next line moves it into the
    // error.
    LoadError error(Kind::missingSpecialToken, "BERT vocab is missing required special token '" + token + "'");
    error.token_ = std::move(token);
    return error;
}

MandarinBertTokenizer::LoadError MandarinBertTokenizer::LoadError::emptyVocab(std::filesystem::path url) {
    LoadError error(Kind::emptyVocab, "BERT vocab at " + url.string() + " is empty");
    error.url_ = std::move(url);
    return error;
}

MandarinBertTokenizer MandarinBertTokenizer::load(const std::filesystem::path& vocabURL) {
    const std::string text = platform::readFileContents(vocabURL);
    // An empty file passes this check and is reported by the next one. A file holding a single
    // newline passes both and fails in the constructor, which finds no [CLS].
    if (!platform::isWellFormedUtf8(text)) throw platform::FileError(vocabURL, EILSEQ, "read as UTF-8 text");
    if (text.empty()) throw LoadError::emptyVocab(vocabURL);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        // The pieces are views into `text`, which has to stay unchanged until the keys are copied
        // below.
        pieces.push_back(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    Vocabulary vocab;
    vocab.reserve(pieces.size());
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        std::string_view piece = pieces[index];
        // With CRLF line ends the keys would otherwise read "[CLS]\r", and the special tokens
        // would not be found.
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        // Only the empty piece after a final newline is dropped; blank lines inside the file keep
        // their number, or all later ids would shift. "a\n\nb\n" gives a = 0, the blank line = 1,
        // b = 2. A token that occurs twice keeps the later id.
        if (piece.empty() && index + 1 == pieces.size()) continue;
        vocab[std::string(piece)] = static_cast<std::int32_t>(index);
    }
    return MandarinBertTokenizer(std::move(vocab));
}

// The lookups go to `vocab_` because the parameter has already been moved from. A missing special
// token ends construction, so encode() can use the four ids without checking.
MandarinBertTokenizer::MandarinBertTokenizer(Vocabulary vocab) : vocab_(std::move(vocab)) {
    auto special = [this](const char* token) {
        const auto found = vocab_.find(token);
        if (found == vocab_.end()) throw LoadError::missingSpecialToken(token);
        return found->second;
    };
    clsId_ = special("[CLS]");
    sepId_ = special("[SEP]");
    padId_ = special("[PAD]");
    unkId_ = special("[UNK]");
}

// One character becomes one token, so character i sits at token i + 1, behind [CLS]. With
// maxLength 6 and three characters, kept is min(3, 4) = 3, the ids are [CLS] a b c [SEP] [PAD],
// the mask is 1 1 1 1 1 0 and the positions are 1, 2, 3.
MandarinBertTokenizer::Encoded MandarinBertTokenizer::encode(const std::vector<std::string>& chars, int maxLength) const {
    // The floor of 2 leaves room for [CLS] and [SEP] and keeps the unsigned `length - 2` from
    // wrapping round.
    const std::size_t length = static_cast<std::size_t>(std::max(maxLength, 2));
    const std::size_t kept = std::min(chars.size(), length - 2);
    Encoded encoded;
    encoded.inputIds.reserve(length);
    encoded.tokenPositionForChar.reserve(kept);
    encoded.inputIds.push_back(clsId_);
    for (std::size_t index = 0; index < kept; ++index) {
        encoded.tokenPositionForChar.push_back(static_cast<int>(index + 1));
        const auto found = vocab_.find(chars[index]);
        // A character outside the vocabulary still takes a slot as [UNK]; dropping it would shift
        // the positions of those after it.
        encoded.inputIds.push_back(found == vocab_.end() ? unkId_ : found->second);
    }
    encoded.inputIds.push_back(sepId_);
    // The ones are written while `inputIds` holds real tokens only; after the resize below its
    // size would include the padding.
    encoded.attentionMask.assign(encoded.inputIds.size(), 1);
    encoded.inputIds.resize(length, padId_);
    encoded.attentionMask.resize(length, 0);
    encoded.tokenTypeIds.assign(length, 0);
    return encoded;
}

// MARK: - Catalog

MandarinPolyphoneCatalog::LoadError::LoadError(std::string message)
    : std::runtime_error("POLYPHONIC_CHARS.txt parse error: " + message), message_(std::move(message)) {}

MandarinPolyphoneCatalog MandarinPolyphoneCatalog::load(const std::filesystem::path& fileURL) {
    const std::string text = platform::readFileContents(fileURL);
    if (!platform::isWellFormedUtf8(text)) throw platform::FileError(fileURL, EILSEQ, "read as UTF-8 text");
    return MandarinPolyphoneCatalog(text);
}

MandarinPolyphoneCatalog::MandarinPolyphoneCatalog(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> readings;
    std::size_t start = 0;
    while (start < text.size()) {
        // CR and LF each end a line, so a CRLF pair yields an extra empty line, which is skipped.
        // When no line end is left, `end` becomes the text size and the loop stops.
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const std::string line = platform::trimmingWhitespaceAndNewlines(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        const std::size_t separator = line.find_first_of(" \t");
        if (separator == std::string::npos)
            throw LoadError("expected '<hanzi><sep><bopomofo>', got '" + line + "'");
        const std::string character = line.substr(0, separator);
        if (platform::characterCount(character) != 1)
            throw LoadError("expected single hanzi in column 1, got '" + character + "'");
        std::string reading = platform::trimmingWhitespaceAndNewlines(std::string_view(line).substr(separator + 1));
        if (reading.empty()) throw LoadError("empty bopomofo for '" + character + "'");
        readings.emplace_back(character, std::move(reading));
    }
    // Labels can be numbered only once all readings are known, hence the second pass. The lines 行
    // ㄒㄧㄥˊ, 行 ㄏㄤˊ, 好 ㄏㄠˇ give the labels ㄏㄠˇ = 0, ㄏㄤˊ = 1, ㄒㄧㄥˊ = 2, and 行 gets the candidates {2,
    // 1}.
    std::set<std::string> distinct;
    for (const auto& [character, reading] : readings) distinct.insert(reading);
    labels_.assign(distinct.begin(), distinct.end()); // UTF-8 byte order is code point order
    for (const auto& [character, reading] : readings) {
        if (!charIndex_.contains(character)) {
            charIndex_.emplace(character, static_cast<int>(chars_.size()));
            chars_.push_back(character);
        }
        const int label = static_cast<int>(std::lower_bound(labels_.begin(), labels_.end(), reading) - labels_.begin());
        std::vector<int>& candidates = candidatesByChar_[character];
        // Candidates stay in file order with repeats dropped. The order matters: disambiguate()
        // starts from the first one and prefers the earlier on equal scores.
        if (std::find(candidates.begin(), candidates.end(), label) == candidates.end()) candidates.push_back(label);
    }
}

// The pointer leads into the catalog's own map, so the catalog must outlive its use.
const std::vector<int>* MandarinPolyphoneCatalog::candidates(std::string_view character) const {
    const auto found = candidatesByChar_.find(std::string(character));
    return found == candidatesByChar_.end() ? nullptr : &found->second;
}

std::optional<std::string> MandarinPolyphoneCatalog::bopomofo(int label) const {
    if (label < 0 || static_cast<std::size_t>(label) >= labels_.size()) return std::nullopt;
    return labels_[static_cast<std::size_t>(label)];
}

std::optional<std::string> MandarinPolyphoneCatalog::bopomofoDigitForm(int label) const {
    const auto text = bopomofo(label);
    if (!text) return std::nullopt;
    return toneDigitForm(*text);
}

std::string MandarinPolyphoneCatalog::toneDigitForm(std::string_view label) {
    if (label.empty()) return std::string();
    static constexpr std::pair<std::string_view, char> marks[] = {{"ˊ", '2'}, {"ˇ", '3'}, {"ˋ", '4'}, {"˙", '5'}};
    for (const auto& [mark, digit] : marks)
        if (label.ends_with(mark)) {
            // Sizes here are bytes, not characters: ㄏㄠˇ has 8 bytes, loses the 2 of its mark and
            // becomes ㄏㄠ3.
            std::string text(label.substr(0, label.size() - mark.size()));
            text.push_back(digit);
            return text;
        }
    std::string text(label);
    text.push_back('1');
    return text;
}

// MARK: - Model

MandarinG2pwModel::InferenceError MandarinG2pwModel::InferenceError::missingOutput(std::string name) {
    // Built in its own statement because the order in which call arguments are evaluated is not
    // fixed, and one of them moves `name` away.
    const std::string text = "g2pW model output '" + name + "' is missing";
    return InferenceError(Kind::missingOutput, std::move(name), text);
}

MandarinG2pwModel::InferenceError MandarinG2pwModel::InferenceError::shapeMismatch(std::string detail) {
    const std::string text = "g2pW shape mismatch: " + detail;
    return InferenceError(Kind::shapeMismatch, std::move(detail), text);
}

MandarinG2pwModel::MandarinG2pwModel(std::shared_ptr<platform::MLModel> model, MandarinBertTokenizer tokenizer,
                                     MandarinPolyphoneCatalog catalog, int maxLength)
    : model_(std::move(model)), tokenizer_(std::move(tokenizer)), catalog_(std::move(catalog)),
      maxLength_(std::max(maxLength, 2)) {}

std::map<int, std::string> MandarinG2pwModel::disambiguate(const std::vector<std::string>& chars,
                                                          const std::vector<int>& targets) const {
    std::map<int, std::string> chosen;
    if (targets.empty()) return chosen;
    const auto encoded = tokenizer_.encode(chars, maxLength_);
    for (const int target : targets) {
        // Characters cut off by encode() have no token position. With a maxLength of 512, indices
        // 0 to 509 are encoded, so target 510 is skipped and the caller finds no entry for it.
        if (target < 0 || static_cast<std::size_t>(target) >= chars.size() ||
            static_cast<std::size_t>(target) >= encoded.tokenPositionForChar.size())
            continue;
        const std::vector<int>* candidates = catalog_.candidates(chars[static_cast<std::size_t>(target)]);
        if (!candidates || candidates->empty()) continue;
        // The target position is a model input, so scores cannot be shared between targets; the
        // cost grows with their number.
        const auto vector = scores(encoded, encoded.tokenPositionForChar[static_cast<std::size_t>(target)]);
        // The first candidate stands if no score beats minus infinity, for instance when its
        // labels lie beyond the vector. Only the character's own labels compete: with candidates
        // {2, 1} and scores {9.0, 0.4, 1.3}, label 2 wins although label 0 scores higher.
        int best = candidates->front();
        float bestScore = -std::numeric_limits<float>::infinity();
        for (const int candidate : *candidates)
            if (candidate >= 0 && static_cast<std::size_t>(candidate) < vector.size() &&
                vector[static_cast<std::size_t>(candidate)] > bestScore) {
                best = candidate;
                bestScore = vector[static_cast<std::size_t>(candidate)];
            }
        if (auto label = catalog_.bopomofo(best)) chosen[target] = std::move(*label);
    }
    return chosen;
}

namespace {

std::shared_ptr<platform::MLMultiArray> g2pwInt32Array(const std::vector<std::int64_t>& shape,
                                                      const std::vector<std::int32_t>& values) {
    auto array = std::make_shared<platform::MLMultiArray>(shape, platform::MLMultiArrayDataType::int32);
    // The copy below takes its length from `values`, so a differing count would overrun the array
    // or leave part of it unset.
    if (array->count() != values.size())
        throw MandarinG2pwModel::InferenceError::shapeMismatch(
            "expected " + std::to_string(array->count()) + " elements for shape " +
            platform::MLMultiArray::shapeDescription(shape) + ", got " + std::to_string(values.size()));
    std::memcpy(array->dataPointer(), values.data(), values.size() * sizeof(std::int32_t));
    return array;
}

} // namespace

std::vector<float> MandarinG2pwModel::scores(const MandarinBertTokenizer::Encoded& encoded, int targetPosition) const {
    const std::vector<std::int64_t> rowShape{1, static_cast<std::int64_t>(encoded.inputIds.size())};
    platform::MLDictionaryFeatureProvider input;
    input.set("input_ids", platform::MLFeatureValue(g2pwInt32Array(rowShape, encoded.inputIds)));
    input.set("attention_mask", platform::MLFeatureValue(g2pwInt32Array(rowShape, encoded.attentionMask)));
    input.set("token_type_ids", platform::MLFeatureValue(g2pwInt32Array(rowShape, encoded.tokenTypeIds)));
    input.set("target_position", platform::MLFeatureValue(g2pwInt32Array({1}, {targetPosition})));
    const auto output = model_->prediction(input);
    const auto logits = output.multiArray("logits");
    if (!logits) throw InferenceError::missingOutput("logits");
    // The output is flattened to its element count without a check against the number of labels;
    // disambiguate() tests each label against the vector's size instead.
    std::vector<float> vector(logits->count());
    // A block copy is right only when the elements lie next to each other in the wanted type.
    // Other types and layouts with gaps go through the element-wise read in the last branch.
    if (logits->dataType() == platform::MLMultiArrayDataType::float32 && logits->isContiguous()) {
        std::memcpy(vector.data(), logits->dataPointer(), vector.size() * sizeof(float));
    } else if (logits->dataType() == platform::MLMultiArrayDataType::float64 && logits->isContiguous()) {
        const double* values = logits->data<double>();
        for (std::size_t index = 0; index < vector.size(); ++index) vector[index] = static_cast<float>(values[index]);
    } else {
        for (std::size_t index = 0; index < vector.size(); ++index) vector[index] = logits->value<float>(index);
    }
    return vector;
}

} // namespace halvenmoor
