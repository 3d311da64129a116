#pragma once
// A loaded grammar: an immutable weighted transducer over UTF-8 bytes, read once from its
// stored gzip member and then shared read-only by every caller and thread. The transducer
// library stays behind this header.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace normavel::fst::driver {

class Grammar {
public:
    struct Impl;
    explicit Grammar(std::unique_ptr<Impl> impl);
    Grammar(Grammar&&) noexcept;
    Grammar& operator=(Grammar&&) noexcept;
    ~Grammar();

    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

/// Decodes one stored grammar. A member that is not valid gzip, or whose content is not a
/// vector transducer over tropical float weights, ends the process: grammars are built with the
/// library, so either is a damaged library image.
Grammar load_grammar(const unsigned char* stored, std::size_t size);

/// The output of the single best path of the grammar over the text's bytes; absent when the
/// grammar has no path for the text, the path writes nothing, or the transducer library fails.
/// Bytes that do not form UTF-8 come back as U+FFFD.
std::optional<std::string> apply_fst(const Grammar& grammar, std::string_view text);

/// The output bytes of the best path, as they are (apply_fst without the UTF-8 repair).
std::optional<std::string> best_path_bytes(const Grammar& grammar, std::string_view text);

} // namespace normavel::fst::driver
