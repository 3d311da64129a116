#include "Platform/Security/SHA256.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

#include "Platform/Foundation/FileIO.hpp"

namespace platform {

namespace {

// The algorithm, looked up in OpenSSL's providers once: naming it by EVP_sha256() at every start
// of a digest repeats that lookup, under the providers' locks, which costs more than hashing a
// short text. It is kept for the life of the process (digests may still run while it ends).
const EVP_MD* sha256Algorithm() {
    static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
}

} // namespace

struct SHA256::State {
    EVP_MD_CTX* context = nullptr;
    State() : context(EVP_MD_CTX_new()) {
        if (!context || EVP_DigestInit_ex(context, sha256Algorithm(), nullptr) != 1)
            throw std::runtime_error("SHA-256: the digest could not be set up");
    }
    ~State() { EVP_MD_CTX_free(context); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

SHA256::SHA256() : state_(std::make_unique<State>()) {}
SHA256::~SHA256() = default;
SHA256::SHA256(SHA256&&) noexcept = default;
SHA256& SHA256::operator=(SHA256&&) noexcept = default;

void SHA256::update(const void* bytes, std::size_t count) {
    if (count == 0) return;
    if (EVP_DigestUpdate(state_->context, bytes, count) != 1) throw std::runtime_error("SHA-256: update failed");
}

SHA256::Digest SHA256::finalize() {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size() ||
        EVP_DigestInit_ex(state_->context, sha256Algorithm(), nullptr) != 1)
        throw std::runtime_error("SHA-256: finishing the digest failed");
    return digest;
}

SHA256::Digest SHA256::hash(std::string_view bytes) {
    // Each thread keeps one digest for its one-call hashes (finalize leaves it ready for the next).
    thread_local SHA256 digest;
    try {
        digest.update(bytes);
        return digest.finalize();
    } catch (...) {
        digest = SHA256();  // never leave part of these bytes in the next digest
        throw;
    }
}

std::string SHA256::hexString(const Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (auto byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xf]);
    }
    return text;
}

SHA256::Digest sha256OfFile(const std::filesystem::path& path, std::size_t blockSize) {
    return sha256OfFileCounted(path, blockSize).digest;
}

FileDigest sha256OfFileCounted(const std::filesystem::path& path, std::size_t blockSize) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw FileError(path, errno, "open");
    struct CloseOnExit {
        int descriptor;
        ~CloseOnExit() { ::close(descriptor); }
    } closer{descriptor};
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> block(blockSize == 0 ? 1 : blockSize);
    SHA256 digest;
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t count = ::read(descriptor, block.data(), block.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw FileError(path, errno, "read");
        }
        if (count == 0) break;
        digest.update(block.data(), static_cast<std::size_t>(count));
        total += static_cast<std::uint64_t>(count);
    }
    return {digest.finalize(), total};
}

} // namespace platform
