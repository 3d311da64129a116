#pragma once
// Image files opened for decoding: PNG, JPEG, BMP, GIF, TIFF and WebP through Qt's image readers,
// HEIC and HEIF through libheif. The kind of a file is told from its contents, never from its
// name. A source has one image per picture in the file (the pages of a multi-page TIFF, the
// frames of a GIF or WebP animation, the top-level images of a HEIF file).
//
// Files are untrusted: the size a file declares is checked against a pixel cap before anything is
// decoded, decoders run under an allocation limit, and every failure gives no image rather than
// an error. No Qt type appears here.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "Platform/Image/Image.hpp"

namespace platform {

struct ImageDecodeLimits {
    /// The largest picture, in pixels, that a file may declare and still be decoded.
    static constexpr std::int64_t maxSourcePixels = 128LL * 1024 * 1024;
    /// The largest buffer one decode may allocate, in MiB.
    static constexpr int allocationLimitMiB = 512;
};

class ImageSource {
public:
    /// Opens a file; none when it cannot be read, no decoder recognises its contents, or it holds
    /// no image.
    static std::unique_ptr<ImageSource> open(const std::filesystem::path& path);
    ~ImageSource();
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    /// At least 1.
    int imageCount() const;

    /// The image at `index` (from 0), decoded straight to a size whose longer side is at most
    /// `maxPixelSize` (aspect ratio kept; never enlarged), turned upright by the orientation the
    /// file records. None when the index is out of range, the bound is not positive, the picture
    /// is larger than the pixel cap, or decoding fails. The pixels go into a buffer from `buffers`
    /// when given.
    std::optional<Image> thumbnail(int index, std::int64_t maxPixelSize, ImageBufferPool* buffers = nullptr) const;

    struct Impl;

private:
    explicit ImageSource(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
