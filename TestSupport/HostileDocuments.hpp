#pragma once
// Damaged and hostile documents for the readers of PDFs and pictures: truncated and empty files,
// wrong headers, PDFs without pages, pictures whose headers claim huge sizes. None of them holds
// a page that can be rendered.

#include <string>
#include <vector>

namespace testsupport {

struct HostileDocument {
    /// A file name whose extension says how the document is opened ("truncated.pdf").
    std::string name;
    std::string bytes;
};

/// Every case, made at test time (the cut picture with ImageMagick). Throws std::runtime_error
/// when convert fails.
std::vector<HostileDocument> hostileDocuments();

/// A PNG whose header, with correct checksums, claims `width` × `height` pixels of 8-bit grey;
/// its one data chunk holds a few bytes of a zlib stream.
std::string pngClaiming(unsigned width, unsigned height);

/// A 24-bit BMP whose header claims `width` × `height` pixels over 16 bytes of pixels.
std::string bmpClaiming(unsigned width, unsigned height);

} // namespace testsupport
