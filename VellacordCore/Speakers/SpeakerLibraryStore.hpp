#pragma once
// One speaker library on disk as a single file sealed with AES-256-GCM (nonce, ciphertext, tag;
// no header), readable only with its key, any change detected. The key comes from a key provider;
// the keyring provider keeps it as a generic-password item.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Security/AESGCM.hpp"
#include "Platform/Security/GenericPasswords.hpp"
#include "VellacordCore/Speakers/SpeakerLibrary.hpp"

namespace vellacord {

/// Where the key that seals a library comes from. Asked once per save and once per load.
class LibraryKeyProvider {
public:
    virtual ~LibraryKeyProvider() = default;
    /// The key, or throws.
    virtual platform::SymmetricKey key() const = 0;
};

/// The key kept in the user's keyring (Secret Service) under a service and an account, created on
/// first use. Where no keyring answers, the key lies in an owner-only file in the "Keys" folder
/// of the data root (logged once per run).
class KeychainKeyProvider : public LibraryKeyProvider {
public:
    static constexpr std::string_view defaultService = "llc.kestravine.vellacord.speaker-library";

    explicit KeychainKeyProvider(std::string account);
    /// With a given keyring bus and key-file folder (none: the session bus and the data root's
    /// "Keys" folder).
    KeychainKeyProvider(std::string account, std::optional<platform::GenericPasswords::Options> location);

    /// The stored key, or a new random one stored first when the keyring answers that it holds
    /// none. A locked keyring, or one that holds the key and does not answer, throws
    /// platform::KeychainError and creates nothing; a stored key that is not 32 bytes long throws
    /// platform::CryptoError (incorrectKeySize) and is not used.
    platform::SymmetricKey key() const override;
    /// Removes the stored key. Never fails.
    void deleteKey() const noexcept;

    std::string service{defaultService};
    std::string account;

private:
    platform::GenericPasswords passwords() const;
    std::optional<platform::GenericPasswords::Options> location_;
};

class SpeakerLibraryStore {
public:
    /// Touches neither the file nor the keyring.
    SpeakerLibraryStore(std::filesystem::path url, std::shared_ptr<const LibraryKeyProvider> keys)
        : url(std::move(url)), keys(std::move(keys)) {}

    /// Seals the library as compact JSON and writes it owner-only (0600) in one rename. Throws
    /// platform::JsonError for a non-finite number (before the key is asked), the provider's
    /// error, or platform::FileError naming the file (an earlier file stays whole).
    void save(const SpeakerLibrary& library) const;
    /// Reads and opens the file. Throws platform::FileError (missing or unreadable),
    /// platform::CryptoError (incorrectParameterSize below 28 bytes, authenticationFailure for a
    /// wrong key or a changed byte), the provider's error, or platform::JsonError for a plaintext
    /// that lacks a member or has a wrong form.
    SpeakerLibrary load() const;
    /// Removes the file; a missing file throws platform::FileError. The key stays.
    void destroy() const;

    std::filesystem::path url;
    std::shared_ptr<const LibraryKeyProvider> keys;
};

} // namespace vellacord
