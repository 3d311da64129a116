#pragma once
// SHA-256 on OpenSSL: a streaming digest fed in pieces, the digest of bytes in one call, and the
// digest of a file read in bounded blocks.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class SHA256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    SHA256();
    ~SHA256();
    SHA256(SHA256&&) noexcept;
    SHA256& operator=(SHA256&&) noexcept;
    SHA256(const SHA256&) = delete;
    SHA256& operator=(const SHA256&) = delete;

    void update(const void* bytes, std::size_t count);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    /// The digest of everything fed so far; the object starts afresh afterwards.
    Digest finalize();

    static Digest hash(std::string_view bytes);
    /// 64 lower-case hexadecimal digits.
    static std::string hexString(const Digest& digest);

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// The SHA-256 of a file's contents, read in blocks of `blockSize` bytes so memory stays bounded.
/// Throws platform::FileError when the file cannot be opened or a read fails: a digest of part of
/// a file is never returned.
SHA256::Digest sha256OfFile(const std::filesystem::path& path, std::size_t blockSize = 1 << 20);

/// A file's digest with the number of bytes it was taken over.
struct FileDigest {
    SHA256::Digest digest{};
    std::uint64_t bytes = 0;
};
/// As sha256OfFile, counting the bytes read.
FileDigest sha256OfFileCounted(const std::filesystem::path& path, std::size_t blockSize = 1 << 20);

} // namespace platform
