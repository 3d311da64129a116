#pragma once
// Generic-password items named by a service and an account, kept by the Secret Service (the
// desktop's keyring, spoken to over D-Bus). Where no Secret Service answers, an item is an
// owner-only key file (0600) in an owner-only folder (0700) instead; its bytes then lie in clear
// on disk, which is logged once per run.
//
// A marker file beside the key files records that an item was created in the keyring, so a
// keyring that stops answering later is an error rather than a reason to start a key file.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

/// A keyring failure; `what()` says what went wrong in a sentence for the user.
class KeychainError : public std::runtime_error {
public:
    enum class Kind {
        /// The item or the collection it would go to is locked.
        locked,
        /// The Secret Service holds the item but does not answer, or answered with an error.
        unavailable,
        /// The key file could not be read or written.
        keyFileFailed,
    };
    KeychainError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class GenericPasswords {
public:
    struct Options {
        /// Where key files and keyring markers go; made owner-only when created.
        std::filesystem::path keyFileFolder;
        /// The bus to look for the Secret Service on; none: the user's session bus.
        std::optional<std::string> busAddress;
    };
    /// Where an item lives.
    enum class Place { secretService, keyFile };

    explicit GenericPasswords(Options options);

    /// The item's bytes, or none when the answer is that no item exists. Throws KeychainError
    /// when the item is locked, when the keyring that holds it does not answer, or when its key
    /// file cannot be read.
    std::optional<std::string> find(const std::string& service, const std::string& account) const;
    /// Adds an item (call it after find() answered none): to the keyring's default collection
    /// when a Secret Service answers, else as a key file. Throws KeychainError when the collection
    /// is locked or missing, or when the write fails; nothing is added then.
    Place add(const std::string& service, const std::string& account, const std::string& bytes,
              const std::string& label) const;
    /// Removes the item wherever it is. Never fails.
    void remove(const std::string& service, const std::string& account) const noexcept;

    /// The key file an item would have (whether or not it exists).
    std::filesystem::path keyFile(const std::string& service, const std::string& account) const;

private:
    Options options_;
};

} // namespace platform
