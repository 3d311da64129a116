#pragma once
// Helpers the pipeline uses when it loads a model set: which model size a loaded decoder and
// encoder pair is, where that size's tokenizer lives (on disk or on the model hub), and the
// presentation order of a repository's model folders.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ostrivox/Models/ModelSupport.hpp"
#include "Ostrivox/Models/ModelVariant.hpp"
#include "Ostrivox/Models/WhisperTokenizer.hpp"

namespace ostrivox::ModelUtilities {

/// The hub repository of a size's tokenizer: "openai/whisper-" and the size's description.
std::string tokenizerRepositoryName(ModelVariant variant);

/// The size a decoder with `vocabularySize` logits and an encoder `encoderWidth` wide belongs to:
/// 51864 is English-only, 51865 multilingual, 51866 large-v3; an unknown width gives base(.en),
/// an unknown vocabulary base (after an error line).
ModelVariant inferVariant(std::int64_t vocabularySize, std::int64_t encoderWidth);

/// The distinct top-level folders of a repository listing whose name names a Whisper size,
/// ordered by size (tiny first, every large size together) and then by name.
std::vector<std::string> formatModelFiles(const std::vector<std::string>& files);

/// The first of the hub folder, the tokenizer folder and the further folders that holds a
/// "tokenizer.json", each check logged at debug level.
std::optional<std::filesystem::path> findLocalTokenizerFolder(const std::filesystem::path& hubTokenizerFolder,
                                                              const std::optional<std::filesystem::path>& tokenizerFolder,
                                                              const std::vector<std::filesystem::path>& additionalSearchPaths);

/// The tokenizer of `variant`: from the first search folder that holds one (the hub client's
/// folder of the size's repository below `tokenizerFolder`, `tokenizerFolder` itself, then
/// `additionalSearchPaths`), else downloaded from the hub into that hub folder. A local copy that
/// cannot be loaded is logged and replaced by the download. Blocks; throws the hub client's or the
/// tokenizer library's error when the download fails.
std::shared_ptr<WhisperTokenizer> loadTokenizer(ModelVariant variant, const std::optional<std::filesystem::path>& tokenizerFolder,
                                                const std::vector<std::filesystem::path>& additionalSearchPaths = {},
                                                bool useBackgroundSession = false);

} // namespace ostrivox::ModelUtilities
