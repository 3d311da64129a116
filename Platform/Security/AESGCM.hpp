#pragma once
// AES-256-GCM on OpenSSL: sealing with a new random 12-byte nonce into the combined form (nonce,
// ciphertext, 16-byte tag) and opening that form again; random bytes from OpenSSL's generator.
// Byte strings are std::string.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

/// A failure of the cryptography layer; `what()` says what went wrong.
class CryptoError : public std::runtime_error {
public:
    enum class Kind {
        /// The key is not 32 bytes long.
        incorrectKeySize,
        /// The sealed bytes are too short to hold a nonce and a tag.
        incorrectParameterSize,
        /// A wrong key, or bytes changed after sealing.
        authenticationFailure,
        /// OpenSSL itself failed.
        underlyingFailure,
    };
    CryptoError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

/// `count` bytes from OpenSSL's cryptographically secure generator. Throws CryptoError.
std::string randomBytes(std::size_t count);

/// A 256-bit key for AES-GCM. The bytes are wiped when the key goes away.
class SymmetricKey {
public:
    static constexpr std::size_t byteCount = 32;
    /// A new random key.
    static SymmetricKey random();
    /// Throws CryptoError::incorrectKeySize unless `bytes` is 32 bytes long.
    explicit SymmetricKey(std::string_view bytes);
    SymmetricKey(const SymmetricKey&) = default;
    SymmetricKey& operator=(const SymmetricKey&) = default;
    ~SymmetricKey();

    const std::string& bytes() const { return bytes_; }
    bool operator==(const SymmetricKey&) const = default;

private:
    std::string bytes_;
};

struct AESGCM {
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;

    /// Nonce (new and random), ciphertext (as long as the plaintext) and tag; no additional
    /// authenticated data.
    static std::string seal(std::string_view plaintext, const SymmetricKey& key);
    /// Throws CryptoError::incorrectParameterSize when `combined` is too short (below 28 bytes) to
    /// be a sealed box.
    static void checkCombinedSize(std::string_view combined);
    /// Opens the combined form. Throws CryptoError: incorrectParameterSize below 28 bytes,
    /// authenticationFailure for a wrong key or any changed byte.
    static std::string open(std::string_view combined, const SymmetricKey& key);
};

} // namespace platform
