#pragma once
// The lexical-class tagger: a bigram hidden Markov model over part-of-speech statistics read at
// run time from Debian's liblingua-en-tagger-perl data (words.yml: how often each word carried
// each tag; tags.yml: how likely each tag follows another). The best tag sequence of a sentence
// is found with Viterbi; the Penn-style tags are then reduced to lexical classes.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class NLTag;

class LexicalClassModel {
public:
    /// The folder of words.yml and tags.yml: VELLACORD_LEXICON_DIR when set, else where Debian
    /// installs the package.
    static std::filesystem::path defaultDataDirectory();
    /// The model of the default folder, loaded once; throws NLTaggerError when its files are
    /// missing or unreadable.
    static std::shared_ptr<const LexicalClassModel> shared();
    /// Loads the statistics of a folder; throws NLTaggerError when a file is missing or unreadable.
    static std::shared_ptr<const LexicalClassModel> load(const std::filesystem::path& directory);

    /// The lexical class of each word of one sentence, in order.
    std::vector<NLTag> classes(const std::vector<std::string>& words) const;
    /// The best Penn-style tag of each word ("nn", "vbz", "cc" …), for tests and tools.
    std::vector<std::string> pennTags(const std::vector<std::string>& words) const;

    struct Tables;
    explicit LexicalClassModel(std::unique_ptr<Tables> tables);
    ~LexicalClassModel();

private:
    std::unique_ptr<Tables> tables_;
};

/// The lexical class of a Penn-style tag ("nns" → noun, "cc" → conjunction).
NLTag lexicalClassOfPennTag(std::string_view tag);

} // namespace platform
