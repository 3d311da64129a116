/*
 * Builds the table of models per device, answers lookups by hardware name, and converts the table
 * to and from JSON. The constructor does the main work in a fixed order: merge with the built-in
 * entries, collect the known models, then derive the disabled lists and the default support from
 * them. Lookups afterwards only read these stored results. JSON carries the names and the entries
 * without the derived parts, and reading goes through the constructor, which computes them again.
 */
#include "Ostrivox/Models/ModelSupport.hpp"

#include <algorithm>
#include <unordered_set>

#include "Ostrivox/Models/Constants.hpp"
#include "Ostrivox/Models/JsonCoding.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {
namespace {

// `first` is a copy, so the caller's list stays as it was.
std::vector<std::string> concatenated(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The given entries, each widened by the first built-in entry sharing an identifier, followed by
// the built-in entries that no given entry covers.
std::vector<DeviceSupport> mergedWithBuiltIn(const std::vector<DeviceSupport>& given, const std::vector<DeviceSupport>& builtIn) {
    std::unordered_set<std::string> givenIdentifiers;
    for (const auto& entry : given) givenIdentifiers.insert(entry.identifiers.begin(), entry.identifiers.end());

    std::vector<DeviceSupport> merged;
    for (const auto& entry : given) {
        // Identifiers are compared for equality here, not as prefixes as in `modelSupport`: a
        // given "Mac14" does not match a built-in "Mac14,2".
        const auto match = std::find_if(builtIn.begin(), builtIn.end(), [&](const DeviceSupport& candidate) {
            return std::any_of(candidate.identifiers.begin(), candidate.identifiers.end(), [&](const std::string& identifier) {
                return std::find(entry.identifiers.begin(), entry.identifiers.end(), identifier) != entry.identifiers.end();
            });
        });
        if (match == builtIn.end()) {
            merged.push_back(entry);
            continue;
        }
        // The given entry keeps its own chips, identifiers and default model; only its supported
        // list grows. Given models a, b and built-in models b, c are joined as a, b, b, c, and
        // `orderedSet` then handles the repeat.
        DeviceSupport widened = entry;
        widened.models.supported = quorbel::orderedSet(concatenated(entry.models.supported, match->models.supported));
        widened.models.disabled.clear();
        merged.push_back(std::move(widened));
    }
    for (const auto& entry : builtIn) {
        // One shared identifier is enough to leave the built-in entry out. If it lists "Mac14" and
        // "Mac15" and a given entry has "Mac14", the whole built-in entry is skipped.
        const bool covered = std::any_of(entry.identifiers.begin(), entry.identifiers.end(),
                                         [&](const std::string& identifier) { return givenIdentifiers.count(identifier) > 0; });
        if (!covered) merged.push_back(entry);
    }
    return merged;
}

// Makes log text such as ["Mac14", "Mac15"]; an empty list gives []. Quotes inside an identifier
// are not escaped.
std::string quotedIdentifierList(const std::vector<std::string>& identifiers) {
    std::string text = "[";
    for (std::size_t index = 0; index < identifiers.size(); ++index) {
        if (index > 0) text += ", ";
        text += "\"" + identifiers[index] + "\"";
    }
    return text + "]";
}

} // namespace

ModelSupportConfig::ModelSupportConfig(std::string repoName, std::string repoVersion, std::vector<DeviceSupport> deviceSupports,
                                       bool includeFallback)
    : repoName_(std::move(repoName)), repoVersion_(std::move(repoVersion)), deviceSupports_(std::move(deviceSupports)) {
    if (includeFallback) {
        // The built-in table itself has to be built with `includeFallback` false, since this line
        // would otherwise ask for the table while it is still being made.
        const auto& builtIn = Constants::fallbackModelSupportConfig();
        // The given name may be just a part of the built-in name, and the comparison is
        // case-sensitive. An empty name is found in any name, so such a table is merged too.
        if (builtIn.repoName().find(repoName_) != std::string::npos)
            deviceSupports_ = mergedWithBuiltIn(deviceSupports_, builtIn.deviceSupports());
    }
    // This has to follow the merge, so that models known only from built-in entries are counted as
    // well.
    std::vector<std::string> all;
    for (const auto& entry : deviceSupports_) all.insert(all.end(), entry.models.supported.begin(), entry.models.supported.end());
    knownModels_ = quorbel::orderedSet(all);
    for (auto& entry : deviceSupports_) {
        const std::unordered_set<std::string> supported(entry.models.supported.begin(), entry.models.supported.end());
        // Disabled lists passed in are discarded. With known models a, b, c and supported models
        // a, c, the list becomes just b, in the order of `knownModels_`.
        entry.models.disabled.clear();
        for (const auto& name : knownModels_)
            if (!supported.count(name)) entry.models.disabled.push_back(name);
    }
    // Used when no identifier matches: every known model is supported and none disabled. The
    // default name is fixed and is not checked against the known models.
    defaultSupport_ = DeviceSupport{std::nullopt, {}, ModelSupport{"openai_whisper-base", knownModels_, {}}};
}

ModelSupport ModelSupportConfig::modelSupport(const std::string& hardwareModel) const {
    const DeviceSupport* kept = nullptr;
    std::size_t keptLength = 0;
    for (const auto& entry : deviceSupports_) {
        for (const auto& identifier : entry.identifiers) {
            // Tests whether the identifier begins the hardware name. An identifier longer than the
            // name compares unequal, so it never matches.
            if (hardwareModel.compare(0, identifier.size(), identifier) != 0) continue;
            const std::size_t length = platform::characterCount(identifier);
            // For "iPad13,16" both "iPad13,1" (8 characters) and "iPad13,16" (9) match, and the
            // longer one wins whatever the order of entries. The strict `>` keeps the earlier
            // entry on a tie, and `!kept` lets even an empty identifier match when nothing else
            // has.
            if (!kept || length > keptLength) {
                kept = &entry;
                keptLength = length;
            }
        }
    }
    if (kept) {
        quorbel::Logging::debug("Matched " + hardwareModel + " to devices: " + quotedIdentifierList(kept->identifiers));
        return kept->models;
    }
    quorbel::Logging::info("No device support found for " + hardwareModel + ", using default");
    return defaultSupport_.models;
}

nlohmann::json toJson(const ModelSupportConfig& config) {
    nlohmann::json devices = nlohmann::json::array();
    for (const auto& entry : config.deviceSupports()) {
        nlohmann::json device = {{"identifiers", entry.identifiers},
                                 {"models", {{"default", entry.models.defaultModel}, {"supported", entry.models.supported}}}};
        // The key is left out rather than written as null; the reader takes both as no chips.
        if (entry.chips) device["chips"] = *entry.chips;
        devices.push_back(std::move(device));
    }
    return {{"name", config.repoName()}, {"version", config.repoVersion()}, {"device_support", std::move(devices)}};
}

// The first bad field throws, so no partly filled table is returned. An empty "device_support"
// array is accepted.
ModelSupportConfig modelSupportConfigFromJson(const nlohmann::json& object) {
    auto name = json::requiredString(object, "name");
    auto version = json::requiredString(object, "version");
    const auto& devices = json::field(object, "device_support");
    if (!devices.is_array()) throw platform::JsonError("Wrong type for key \"device_support\": expected an array");
    std::vector<DeviceSupport> entries;
    for (const auto& device : devices) {
        DeviceSupport entry;
        entry.chips = json::optionalString(device, "chips");
        entry.identifiers = json::requiredStrings(device, "identifiers");
        const auto& models = json::field(device, "models");
        entry.models.defaultModel = json::requiredString(models, "default");
        entry.models.supported = json::requiredStrings(models, "supported");
        entries.push_back(std::move(entry));
    }
    // The last argument turns on the built-in merge, so the table may hold more entries and models
    // than the JSON listed.
    return ModelSupportConfig(std::move(name), std::move(version), std::move(entries), true);
}

// A given table is used alone: when it has no match, its own default support is returned and the
// built-in table is not tried.
ModelSupport ModelUtilities::modelSupport(const std::string& hardwareModel, const std::optional<ModelSupportConfig>& config) {
    return (config ? *config : Constants::fallbackModelSupportConfig()).modelSupport(hardwareModel);
}

} // namespace ostrivox
