#pragma once
// Words for the generated libraries of the library benchmarks: the common words given, then
// made-up lower-case words of 3 to 10 letters, picked with Zipf-like frequencies (the word at
// index i with weight 1 / (i + 1)), the way speech uses words.

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace vellacord::bench {

struct BenchVocabulary {
    std::vector<std::string> words;
    std::discrete_distribution<std::size_t> pick;

    BenchVocabulary(std::vector<std::string> common, std::size_t size, std::mt19937& random) : words(std::move(common)) {
        const std::string letters = "abcdefghijklmnopqrstuvwxyz";
        while (words.size() < size) {
            std::string word;
            const int length = 3 + static_cast<int>(random() % 8);
            for (int i = 0; i < length; ++i) word += letters[random() % letters.size()];
            words.push_back(word);
        }
        std::vector<double> weights;
        for (std::size_t i = 0; i < words.size(); ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
        pick = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
    }

    const std::string& next(std::mt19937& random) { return words[pick(random)]; }
};

} // namespace vellacord::bench
