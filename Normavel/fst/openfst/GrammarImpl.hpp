#pragma once
// What a loaded grammar holds; only the sources that work with OpenFST include this header.
// OpenFST 1.7 predates C++20 (it uses allocator members C++20 removed), so they compile as C++17.

#include <fst/vector-fst.h>

#include "Normavel/fst/driver/Grammar.hpp"

namespace normavel::fst::driver {

struct Grammar::Impl {
    ::fst::StdVectorFst transducer;
};

/// Reads an uncompressed vector transducer file; absent when it is not one.
std::optional<Grammar> grammar_from_fst_file(const std::string& bytes);

} // namespace normavel::fst::driver
