/*
 * Lists the Whisper sizes and gives each its text and language scope. The texts are more than
 * labels: ModelUtilities builds tokenizer repository names from them and looks for them in folder
 * names, so a changed spelling changes both.
 */
#include "Ostrivox/Models/ModelVariant.hpp"

namespace ostrivox {

const std::vector<ModelVariant>& allModelVariants() {
    // Built on the first call, then shared by reference. The order matters: folder ranking uses
    // these positions, and a plain size must precede its .en form for both to share a rank.
    static const std::vector<ModelVariant> all{ModelVariant::tiny,   ModelVariant::tinyEn,   ModelVariant::base,
                                               ModelVariant::baseEn, ModelVariant::small,    ModelVariant::smallEn,
                                               ModelVariant::medium, ModelVariant::mediumEn, ModelVariant::large,
                                               ModelVariant::largev2, ModelVariant::largev3};
    return all;
}

std::string description(ModelVariant variant) {
    switch (variant) {
    case ModelVariant::tiny: return "tiny";
    case ModelVariant::tinyEn: return "tiny.en";
    case ModelVariant::base: return "base";
    case ModelVariant::baseEn: return "base.en";
    case ModelVariant::small: return "small";
    case ModelVariant::smallEn: return "small.en";
    case ModelVariant::medium: return "medium";
    case ModelVariant::mediumEn: return "medium.en";
    case ModelVariant::large: return "large";
    case ModelVariant::largev2: return "large-v2";
    case ModelVariant::largev3: return "large-v3";
    }
    return "";
}

bool isMultilingual(ModelVariant variant) {
    switch (variant) {
    case ModelVariant::tinyEn:
    case ModelVariant::baseEn:
    case ModelVariant::smallEn:
    case ModelVariant::mediumEn: return false;
    // A size added to the enum counts as multilingual unless it is listed above.
    default: return true;
    }
}

} // namespace ostrivox
