#pragma once
// The device table: which model folders a device may use and which it should use by default,
// looked up by the device's hardware model name. Linux machines match no entry and get the
// table's default support.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ostrivox {

struct ModelSupport {
    /// The recommended model folder name.
    std::string defaultModel{};
    std::vector<std::string> supported{};
    /// Known models the device cannot run; computed by the table, never read or written.
    std::vector<std::string> disabled{};

    bool operator==(const ModelSupport&) const = default;
};

struct DeviceSupport {
    std::optional<std::string> chips{};
    /// Hardware model name prefixes, such as "Mac14" or "iPad13,16".
    std::vector<std::string> identifiers{};
    ModelSupport models{};

    bool operator==(const DeviceSupport&) const = default;
};

class ModelSupportConfig {
public:
    /// Builds the table: with `includeFallback`, a table whose name the built-in table's name
    /// contains is merged with the built-in entries first; then the known models and every
    /// entry's disabled list are derived.
    ModelSupportConfig(std::string repoName, std::string repoVersion, std::vector<DeviceSupport> deviceSupports,
                       bool includeFallback = true);

    const std::string& repoName() const { return repoName_; }
    const std::string& repoVersion() const { return repoVersion_; }
    const std::vector<DeviceSupport>& deviceSupports() const { return deviceSupports_; }
    /// Written by callers; the derived parts are not recomputed.
    std::vector<DeviceSupport>& deviceSupports() { return deviceSupports_; }
    const std::vector<std::string>& knownModels() const { return knownModels_; }
    const DeviceSupport& defaultSupport() const { return defaultSupport_; }

    /// The models of the entry with the longest identifier that begins `hardwareModel` (the first
    /// among equally long ones), else those of the default support.
    ModelSupport modelSupport(const std::string& hardwareModel) const;

    bool operator==(const ModelSupportConfig&) const = default;

private:
    std::string repoName_;
    std::string repoVersion_;
    std::vector<DeviceSupport> deviceSupports_;
    std::vector<std::string> knownModels_;
    DeviceSupport defaultSupport_;
};

/// The keys "name", "version" and "device_support"; reading throws platform::JsonError when a
/// required key is missing or of the wrong type, and builds the table with the built-in merge.
nlohmann::json toJson(const ModelSupportConfig& config);
ModelSupportConfig modelSupportConfigFromJson(const nlohmann::json& json);

namespace ModelUtilities {

/// Looks `hardwareModel` up in `config`, or in the built-in table when none is given.
ModelSupport modelSupport(const std::string& hardwareModel, const std::optional<ModelSupportConfig>& config = std::nullopt);

} // namespace ModelUtilities

} // namespace ostrivox
