/*
 * Scores text options against a context with an ML model and picks the best one. loadFrom takes a
 * package or compiled model on disk, load obtains one through ModelHub, and both end in the
 * constructor, which rejects a model whose tensors differ from what scoring assumes. score then
 * turns the texts into fixed-size id tensors with encodeInputs, runs the prediction, checks both
 * output tensors and lets selectKelvornOption rank the options. Calls to score on one manager run
 * one at a time under its mutex.
 */
#include "Halvenmoor/KelvornForms/KelvornFormsManager.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "Halvenmoor/Download/ModelLoading.hpp"
#include "Halvenmoor/Host/SystemInfo.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Foundation/FileLinks.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {
namespace {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

// selectKelvornOption demands exactly this many values while kelvornOutputValues accepts only 32,
// so changing maximumOptions alone would make scoring fail; the shapes below have to change with
// it.
constexpr std::size_t kelvornSlots = KelvornFormsManager::maximumOptions;

struct KelvornTensor {
    const char* name;
    std::vector<std::int64_t> shape;
};

// The order matters: score picks the shapes by position 0, 1 and 2, while validateModelDescription
// goes by name.
const std::array<KelvornTensor, 3>& kelvornInputs() {
    static const std::array<KelvornTensor, 3> inputs{{{"context_ids", {1, 224}},
                                                      {"option_ids", {1, 32, 96}},
                                                      {"option_mask", {1, 32}}}};
    return inputs;
}

/// Writes up to `limit` bytes of `text` as ids from `destination`; true when the text was longer.
template <typename Ids> bool writeKelvornBytes(const std::string& text, std::size_t limit, Ids destination) {
    const std::size_t count = std::min(text.size(), limit);
    // Ids run from 1 to 256, so no byte of text, not even NUL, yields 0. 'A' (65) becomes 66 and
    // the byte 0xC3 becomes 196; without the cast to unsigned char the latter would turn negative
    // where char is signed. The limit counts bytes, not characters.
    for (std::size_t i = 0; i < count; ++i) destination[i] = static_cast<std::int32_t>(static_cast<unsigned char>(text[i])) + 1;
    return text.size() > limit;
}

/// The 32 values of an output that must be float32 [1, 32].
std::vector<float> kelvornOutputValues(const platform::MLDictionaryFeatureProvider& output, const std::string& name) {
    const auto array = output.multiArray(name);
    // The model's description was checked at construction, but this tests the array really
    // returned, before its elements are read as floats.
    if (!array || array->shape() != std::vector<std::int64_t>{1, 32} || array->dataType() != MLMultiArrayDataType::float32)
        throw KelvornFormsError::invalidOutput(name + " must be float32 [1, 32]");
    std::vector<float> values(array->count());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = array->value<float>(i);
    return values;
}

// Checks the model's two outputs, then ranks by a softmax computed here from the logits of the
// real options. The model's own probabilities are validated and handed back as rawProbabilities,
// but they do not influence the choice.
KelvornFormsResult selectKelvornOption(const std::vector<std::string>& options, const std::vector<float>& logits,
                                       const std::vector<float>& probabilities) {
    const std::size_t n = options.size();
    if (n < KelvornFormsManager::minimumOptions || n > kelvornSlots || logits.size() != kelvornSlots ||
        probabilities.size() != kelvornSlots)
        throw KelvornFormsError::invalidOutput("Unexpected output size");
    const auto finite = [](float value) { return std::isfinite(value); };
    // This has to come before the range test: a NaN compares false with both bounds and would pass
    // it.
    if (!std::all_of(logits.begin(), logits.end(), finite) || !std::all_of(probabilities.begin(), probabilities.end(), finite))
        throw KelvornFormsError::invalidOutput("Model outputs contain a nonfinite value");
    if (std::any_of(probabilities.begin(), probabilities.end(), [](float p) { return p < 0 || p > 1; }))
        throw KelvornFormsError::invalidOutput("Probabilities must be between zero and one");
    // With 3 options, entries 3 to 31 must be exactly zero; anything else means the model gave
    // weight to slots that the mask marked as unused.
    if (std::any_of(probabilities.begin() + static_cast<std::ptrdiff_t>(n), probabilities.end(), [](float p) { return p != 0; }))
        throw KelvornFormsError::invalidOutput("Padded options received probability mass");

    KelvornFormsResult result;
    result.logits.assign(logits.begin(), logits.begin() + static_cast<std::ptrdiff_t>(n));
    result.rawProbabilities.assign(probabilities.begin(), probabilities.begin() + static_cast<std::ptrdiff_t>(n));
    // Subtracting the largest logit leaves the ratios unchanged but makes the largest exponential
    // 1, so big logits cannot overflow and the sum is never zero. Logits 2 and 1 give 1 and 0.368,
    // hence probabilities of about 0.731 and 0.269.
    const double maximum = *std::max_element(result.logits.begin(), result.logits.end());
    std::vector<double> exponentials;
    double sum = 0;
    for (const float logit : result.logits) {
        exponentials.push_back(std::exp(static_cast<double>(logit) - maximum));
        sum += exponentials.back();
    }
    for (const double e : exponentials) result.probabilities.push_back(static_cast<float>(e / sum));
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (result.probabilities[i] > result.probabilities[best]) best = i;
    result.selectedIndex = static_cast<std::int64_t>(best);
    result.selectedOption = options[best];
    return result;
}

// Filesystem errors are dropped because this runs in a destructor and in a catch block, where a
// new exception would end the program or replace the original one.
void removeKelvornFolder(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return;
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
}

} // namespace

// The meaning of number depends on the kind: a count of options, a zero-based option index, or 0
// where neither applies. message keeps the bare detail, while what() returns the full description.
KelvornFormsError::KelvornFormsError(Kind kind, std::int64_t number, std::string message, const std::string& description)
    : std::runtime_error(description), kind_(kind), number_(number), message_(std::move(message)) {}

KelvornFormsError KelvornFormsError::invalidOptionCount(std::int64_t count) {
    return {Kind::invalidOptionCount, count, "", "KELVORN-FORMS requires 2\u201332 options; received " + std::to_string(count) + "."};
}
KelvornFormsError KelvornFormsError::emptyOption(std::int64_t index) {
    return {Kind::emptyOption, index, "", "KELVORN-FORMS option " + std::to_string(index) + " is empty."};
}
KelvornFormsError KelvornFormsError::invalidModel(const std::string& message) {
    return {Kind::invalidModel, 0, message, "Invalid KELVORN-FORMS model: " + message};
}
KelvornFormsError KelvornFormsError::invalidOutput(const std::string& message) {
    return {Kind::invalidOutput, 0, message, "Invalid KELVORN-FORMS output: " + message};
}
KelvornFormsError KelvornFormsError::emptyContext() {
    return {Kind::emptyContext, 0, "", "KELVORN-FORMS requires a nonempty context."};
}

KelvornFormsEncodedInput KelvornFormsManager::encodeInputs(const std::string& context, const std::vector<std::string>& options) {
    if (context.empty()) throw KelvornFormsError::emptyContext();
    if (options.size() < minimumOptions || options.size() > maximumOptions)
        throw KelvornFormsError::invalidOptionCount(static_cast<std::int64_t>(options.size()));
    KelvornFormsEncodedInput encoded;
    encoded.contextWasTruncated = writeKelvornBytes(context, contextByteLimit, encoded.contextIds.begin());
    // Each option owns a row of optionByteLimit ids, so option 2 starts at 2 * optionByteLimit
    // however short the earlier ones are. The mask entry set for each row tells the model which
    // rows are in use.
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].empty()) throw KelvornFormsError::emptyOption(static_cast<std::int64_t>(i));
        if (writeKelvornBytes(options[i], optionByteLimit, encoded.optionIds.begin() + static_cast<std::ptrdiff_t>(i * optionByteLimit)))
            encoded.truncatedOptionIndices.push_back(static_cast<std::int64_t>(i));
        encoded.optionMask[i] = 1;
    }
    return encoded;
}

void KelvornFormsManager::validateModelDescription(const platform::MLModelDescription& description) {
    const auto inputs = description.inputDescriptionsByName();
    std::set<std::string> names;
    for (const auto& [name, feature] : inputs) names.insert(name);
    // The names must match exactly, with none missing or extra, which also guarantees that the
    // at() lookups below find their entry. Outputs are looser: additional ones are tolerated.
    if (names != std::set<std::string>{"context_ids", "option_ids", "option_mask"})
        throw KelvornFormsError::invalidModel("Unexpected input names");
    for (const auto& tensor : kelvornInputs()) {
        const auto& constraint = inputs.at(tensor.name).multiArrayConstraint;
        if (!constraint || constraint->dataType != MLMultiArrayDataType::int32 || constraint->shape != tensor.shape)
            throw KelvornFormsError::invalidModel(std::string("Unexpected shape or type for ") + tensor.name);
    }
    const auto outputs = description.outputDescriptionsByName();
    for (const std::string name : {"logits", "probabilities"}) {
        const auto output = outputs.find(name);
        if (output == outputs.end() || !output->second.multiArrayConstraint ||
            output->second.multiArrayConstraint->dataType != MLMultiArrayDataType::float32 ||
            output->second.multiArrayConstraint->shape != std::vector<std::int64_t>{1, 32})
            throw KelvornFormsError::invalidModel("Unexpected shape or type for " + name);
    }
}

KelvornFormsManager::KelvornFormsManager(std::shared_ptr<platform::MLModel> model) : model_(std::move(model)) {
    if (!model_) throw KelvornFormsError::invalidModel("No model");
    validateModelDescription(model_->modelDescription());
}

KelvornFormsResult KelvornFormsManager::score(const std::string& context, const std::vector<std::string>& options,
                                              const platform::CancellationToken& token) {
    std::lock_guard lock(mutex_);
    // Cancellation is tested once, after the wait for the lock, so a call cancelled while queued
    // does no work. A prediction already begun is not interrupted.
    token.checkCancellation();
    const auto encoded = encodeInputs(context, options);
    platform::MLDictionaryFeatureProvider input;
    // Copies the values by flat index, so the number of ids must equal the product of the shape: 1
    // x 32 x 96 means 3072 for option_ids.
    const auto makeIds = [&](const char* name, const std::vector<std::int64_t>& shape, const auto& ids) {
        auto array = std::make_shared<MLMultiArray>(shape, MLMultiArrayDataType::int32);
        for (std::size_t i = 0; i < ids.size(); ++i) array->setValue(i, ids[i]);
        input.set(name, platform::MLFeatureValue(array));
    };
    makeIds("context_ids", kelvornInputs()[0].shape, encoded.contextIds);
    makeIds("option_ids", kelvornInputs()[1].shape, encoded.optionIds);
    makeIds("option_mask", kelvornInputs()[2].shape, encoded.optionMask);
    const auto output = model_->prediction(input);
    const auto logits = kelvornOutputValues(output, "logits");
    const auto probabilities = kelvornOutputValues(output, "probabilities");
    auto result = selectKelvornOption(options, logits, probabilities);
    // The selection step sees only options and outputs, so the truncation notes are carried over
    // from the encoding here.
    result.contextWasTruncated = encoded.contextWasTruncated;
    result.truncatedOptionIndices = encoded.truncatedOptionIndices;
    return result;
}

// Gives a package without symbolic links. If none are found, or the folder cannot be enumerated,
// the resolved path is returned with no temporary folder; otherwise a copy is made and the caller
// must delete the returned folder.
KelvornFormsPackage KelvornFormsPackage::preparePackage(const std::filesystem::path& url) {
    const auto resolved = platform::resolvingSymlinksInPath(url);
    const auto items = platform::enumerateDeeply(resolved);
    if (!items) return {resolved, std::nullopt};
    if (std::none_of(items->begin(), items->end(), [](const auto& item) { return item.isSymbolicLink; }))
        return {resolved, std::nullopt};
    const auto folder = platform::makeOwnerOnlyTemporaryDirectory();
    // The copy keeps the name the caller used, not that of the link's target, so the extension
    // checked by loadFrom survives.
    const auto destination = folder / url.filename();
    try {
        copyResolvingSymbolicLinks(resolved, destination, {});
    } catch (...) {
        removeKelvornFolder(folder);
        throw;
    }
    return {destination, folder};
}

// visited is passed by value, so it holds only the folders above the current one. Two sibling
// links to the same folder are therefore copied twice without complaint, while a folder reached
// again from inside itself is reported as a cycle. Resolving first makes different links to one
// folder compare equal.
void KelvornFormsPackage::copyResolvingSymbolicLinks(const std::filesystem::path& from, const std::filesystem::path& to,
                                                     std::set<std::filesystem::path> visited) {
    const auto source = platform::resolvingSymlinksInPath(from);
    const auto status = std::filesystem::status(source); // throws when it cannot be read
    if (!std::filesystem::is_directory(status)) {
        std::filesystem::copy_file(source, to);
        return;
    }
    if (!visited.insert(source).second) throw KelvornFormsError::invalidModel("Package contains a symbolic-link cycle");
    std::filesystem::create_directory(to);
    for (const auto& entry : std::filesystem::directory_iterator(source))
        copyResolvingSymbolicLinks(entry.path(), to / entry.path().filename(), visited);
}

std::unique_ptr<KelvornFormsManager> KelvornFormsManager::loadFrom(const std::string& url, platform::MLComputeUnits computeUnits) {
    std::string path = url;
    if (path.starts_with("file://")) {
        path = path.substr(7);
    } else if (const auto scheme = path.find("://"); scheme != std::string::npos && path.find('/') > scheme) {
        throw KelvornFormsError::invalidModel("A local file URL is required");
    }
    const std::filesystem::path location(path);
    platform::MLModelConfiguration configuration = MLModelConfigurationUtils::defaultConfiguration(computeUnits);
    const auto extension = location.extension().string();
    if (extension == ".mlpackage") {
        const auto package = KelvornFormsPackage::preparePackage(location);
        // The resolved copy and the compiled bundle are only needed until the model is loaded.
        struct RemoveWhenLoaded {
            std::optional<std::filesystem::path> copy;
            std::optional<std::filesystem::path> compiled;
            ~RemoveWhenLoaded() {
                removeKelvornFolder(copy);
                removeKelvornFolder(compiled);
            }
        } cleanup{package.temporaryDirectory, std::nullopt};
        const auto bundle = platform::MLModel::compileModel(package.url);
        // The whole folder around the bundle is deleted on leaving this block. The return
        // expression finishes loading the model before that destructor runs.
        cleanup.compiled = bundle.parent_path();
        return std::make_unique<KelvornFormsManager>(platform::MLModel::load(bundle, configuration));
    }
    // A compiled model is loaded where it lies, and nothing is deleted afterwards.
    if (extension == ".mlmodelc") return std::make_unique<KelvornFormsManager>(platform::MLModel::load(location, configuration));
    throw KelvornFormsError::invalidModel("Expected a .mlpackage or .mlmodelc URL");
}

std::unique_ptr<KelvornFormsManager> KelvornFormsManager::load(const std::optional<std::filesystem::path>& cacheDirectory,
                                                               platform::MLComputeUnits computeUnits,
                                                               const DownloadProgressHandler& progressHandler,
                                                               const platform::CancellationToken& token) {
    const auto directory = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    SystemInfo::logOnce(AppLogger("DownloadUtils"));
    const std::string file(ModelNames::KelvornForms::modelFile);
    const auto models = ModelHub::loadModels(Repo::kelvornForms, {file}, directory, computeUnits, std::nullopt,
                                             DownloadConfig::defaultConfig(), progressHandler, token);
    const auto found = models.find(file);
    // An absent entry and a null model are treated alike, so the failure names the file instead of
    // surfacing as the constructor's "No model".
    if (found == models.end() || !found->second) throw KelvornFormsError::invalidModel("Downloaded model is missing " + file);
    return std::make_unique<KelvornFormsManager>(found->second);
}

} // namespace halvenmoor
