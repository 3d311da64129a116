/*
 * Encrypts and authenticates byte strings with AES-256-GCM through OpenSSL, and holds the keys for
 * it. Sealed data is one string made of the nonce, the ciphertext and the tag, so opening it needs
 * nothing else but the key. Sealing and opening share the context setup and the update loop, and
 * differ in when the tag is read or supplied. Random bytes from one function serve for both keys
 * and nonces. Failures are thrown as CryptoError, whose kind tells a failed authentication from a
 * bad size or an OpenSSL failure.
 */
#include "Platform/Security/AESGCM.hpp"

#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace platform {
namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// `nonce` must point at `nonceSize` readable bytes, as no length travels with it. The cipher is
// selected first without key or nonce, because the nonce length has to be set between that step
// and the call that supplies them.
CipherContext newGcmContext(bool encrypt, const SymmetricKey& key, const unsigned char* nonce) {
    CipherContext context(EVP_CIPHER_CTX_new());
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.bytes().data());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(AESGCM::nonceSize), nullptr) != 1 ||
        EVP_CipherInit_ex(context.get(), nullptr, nullptr, keyBytes, nonce, encrypt ? 1 : 0) != 1)
        throw CryptoError(CryptoError::Kind::underlyingFailure, "AES-GCM could not be set up");
    return context;
}

// Runs the cipher over `input` into `output` (of the same length).
bool gcmUpdate(EVP_CIPHER_CTX* context, std::string_view input, std::string& output) {
    output.resize(input.size());
    // OpenSSL takes int lengths: feed large inputs in pieces.
    constexpr std::size_t piece = 1 << 30;
    // The context carries its state from piece to piece, so the split does not alter the result:
    // 2.5 GiB goes through as 1, 1 and 0.5 GiB. Empty input skips the loop and succeeds.
    for (std::size_t offset = 0; offset < input.size(); offset += piece) {
        const int length = static_cast<int>(std::min(piece, input.size() - offset));
        int written = 0;
        if (EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(output.data() + offset), &written,
                             reinterpret_cast<const unsigned char*>(input.data() + offset), length) != 1 ||
            written != length)
            return false;
    }
    return true;
}

} // namespace

std::string randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        throw CryptoError(CryptoError::Kind::underlyingFailure, "The system's random generator failed");
    return bytes;
}

SymmetricKey SymmetricKey::random() { return SymmetricKey(randomBytes(byteCount)); }

SymmetricKey::SymmetricKey(std::string_view bytes) : bytes_(bytes) {
    if (bytes_.size() != byteCount) {
        const auto size = bytes_.size();
        // The destructor does not run for an object whose constructor throws, so the rejected
        // bytes must be wiped here.
        OPENSSL_cleanse(bytes_.data(), bytes_.size());
        throw CryptoError(CryptoError::Kind::incorrectKeySize,
                          "The key is " + std::to_string(size) + " bytes long; AES-256 needs 32.");
    }
}

// OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
// away.
SymmetricKey::~SymmetricKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

std::string AESGCM::seal(std::string_view plaintext, const SymmetricKey& key) {
    // Each call draws a new nonce, since repeating one under the same key breaks GCM's protection.
    // Sealing the same text twice therefore gives different results.
    const std::string nonce = randomBytes(nonceSize);
    auto context = newGcmContext(true, key, reinterpret_cast<const unsigned char*>(nonce.data()));
    std::string ciphertext;
    unsigned char tag[tagSize];
    unsigned char finalBlock[16];
    int finalLength = 0;
    if (!gcmUpdate(context.get(), plaintext, ciphertext) ||
        EVP_CipherFinal_ex(context.get(), finalBlock, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize), tag) != 1)
        throw CryptoError(CryptoError::Kind::underlyingFailure, "AES-GCM sealing failed");
    return nonce + ciphertext + std::string(reinterpret_cast<const char*>(tag), tagSize);
}

// Exactly 28 bytes is accepted and stands for an empty plaintext. `open` relies on this check to
// keep its size subtractions from wrapping below zero.
void AESGCM::checkCombinedSize(std::string_view combined) {
    if (combined.size() < nonceSize + tagSize)
        throw CryptoError(CryptoError::Kind::incorrectParameterSize,
                          "The sealed data is " + std::to_string(combined.size()) +
                              " bytes long, shorter than a nonce and a tag (28 bytes).");
}

std::string AESGCM::open(std::string_view combined, const SymmetricKey& key) {
    checkCombinedSize(combined);
    auto context = newGcmContext(false, key, reinterpret_cast<const unsigned char*>(combined.data()));
    // For 33 sealed bytes this takes 33 - 28 = 5 bytes, starting just after the nonce.
    const auto ciphertext = combined.substr(nonceSize, combined.size() - nonceSize - tagSize);
    std::string tag(combined.substr(combined.size() - tagSize));
    std::string plaintext;
    if (!gcmUpdate(context.get(), ciphertext, plaintext) ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) != 1)
        throw CryptoError(CryptoError::Kind::underlyingFailure, "AES-GCM opening failed");
    unsigned char finalBlock[16];
    int finalLength = 0;
    // The tag is compared only here, so the decrypted text is unverified until this call succeeds.
    // On a mismatch it is wiped and never returned; GCM cannot tell a wrong key from altered data,
    // so one error covers both.
    if (EVP_CipherFinal_ex(context.get(), finalBlock, &finalLength) != 1) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        throw CryptoError(CryptoError::Kind::authenticationFailure,
                          "The sealed data could not be opened: the key is wrong or the data was changed.");
    }
    return plaintext;
}

} // namespace platform
