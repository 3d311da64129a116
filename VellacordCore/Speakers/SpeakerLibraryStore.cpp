/*
 * Keeps a speaker library on disk as sealed JSON and manages the key that seals it. Saving turns
 * the library into JSON text, gets the key from the provider, seals the text and writes only the
 * sealed bytes. Loading goes the other way and checks the form of each member before it hands back
 * a library. The text and the stored key bytes are overwritten with zeros once they have been
 * used.
 */
#include "VellacordCore/Speakers/SpeakerLibraryStore.hpp"

#include <cerrno>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"

namespace vellacord {
namespace {

using nlohmann::json;

// Floats are widened to double, which is exact, so the narrowing in floatValue gives back the same
// 32-bit value, thresholds included.
json encodeSpeakerLibrary(const SpeakerLibrary& library) {
    json profiles = json::array();
    for (const auto& profile : library.profiles) {
        json embedding = json::array();
        for (float value : profile.embedding) embedding.push_back(static_cast<double>(value));
        profiles.push_back({{"id", profile.id.uuidString()},
                            {"name", profile.name},
                            {"embedding", std::move(embedding)},
                            {"consentNote", profile.consentNote},
                            {"enrolledAt", platform::dateToJson(profile.enrolledAt)},
                            {"sampleCount", profile.sampleCount}});
    }
    return {{"project", library.project},
            {"profiles", std::move(profiles)},
            {"likelyMaxDistance", static_cast<double>(library.likelyMaxDistance)},
            {"possibleMaxDistance", static_cast<double>(library.possibleMaxDistance)}};
}

// The member `key` of `object`, which must be there; `path` names it in errors.
const json& requiredMember(const json& object, const char* key, const std::string& path) {
    // Tested first because `find` on a JSON value that is no object gives the end, which would be
    // reported as a missing member instead.
    if (!object.is_object()) throw platform::JsonError("The speaker library is damaged: " + path + " is not an object.");
    const auto found = object.find(key);
    if (found == object.end())
        throw platform::JsonError("The speaker library is damaged: " + path + "." + key + " is missing.");
    return *found;
}

platform::JsonError wrongForm(const std::string& path, const char* expected) {
    return platform::JsonError("The speaker library is damaged: " + path + " is not " + expected + ".");
}

std::string stringMember(const json& object, const char* key, const std::string& path) {
    const auto& value = requiredMember(object, key, path);
    if (!value.is_string()) throw wrongForm(path + "." + key, "a string");
    return value.get<std::string>();
}

// Accepts whole numbers too, so a value written as 1 loads like 1.0.
float floatValue(const json& value, const std::string& path) {
    if (!value.is_number()) throw wrongForm(path, "a number");
    return static_cast<float>(value.get<double>());
}

// Builds the library member by member and throws at the first one that is missing or of the wrong
// type, so a partly read library is never returned. The path grows with the position, so an error
// can name "library.profiles[2].embedding[7]".
SpeakerLibrary decodeSpeakerLibrary(const json& root) {
    SpeakerLibrary library(stringMember(root, "project", "library"));
    library.likelyMaxDistance = floatValue(requiredMember(root, "likelyMaxDistance", "library"), "library.likelyMaxDistance");
    library.possibleMaxDistance =
        floatValue(requiredMember(root, "possibleMaxDistance", "library"), "library.possibleMaxDistance");
    const auto& profiles = requiredMember(root, "profiles", "library");
    if (!profiles.is_array()) throw wrongForm("library.profiles", "an array");
    for (std::size_t index = 0; index < profiles.size(); ++index) {
        const auto& item = profiles[index];
        const std::string path = "library.profiles[" + std::to_string(index) + "]";
        SpeakerProfile profile;
        const auto id = platform::UUID::fromString(stringMember(item, "id", path));
        if (!id) throw wrongForm(path + ".id", "a UUID");
        profile.id = *id;
        profile.name = stringMember(item, "name", path);
        const auto& embedding = requiredMember(item, "embedding", path);
        if (!embedding.is_array()) throw wrongForm(path + ".embedding", "an array");
        for (std::size_t k = 0; k < embedding.size(); ++k)
            profile.embedding.push_back(floatValue(embedding[k], path + ".embedding[" + std::to_string(k) + "]"));
        profile.consentNote = stringMember(item, "consentNote", path);
        const auto& enrolledAt = requiredMember(item, "enrolledAt", path);
        if (!enrolledAt.is_number()) throw wrongForm(path + ".enrolledAt", "a number");
        profile.enrolledAt = platform::dateFromJson(enrolledAt);
        const auto& sampleCount = requiredMember(item, "sampleCount", path);
        // A count stored with a fraction is refused here; `get` alone would silently cut it to an
        // integer.
        if (!sampleCount.is_number_integer()) throw wrongForm(path + ".sampleCount", "an integer");
        profile.sampleCount = sampleCount.get<std::int64_t>();
        library.profiles.push_back(std::move(profile));
    }
    return library;
}

// The volatile access keeps the compiler from dropping writes to a buffer that is not read again.
// The string keeps its length, and copies made elsewhere are not reached.
void wipe(std::string& bytes) {
    volatile char* data = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) data[i] = 0;
}

} // namespace

KeychainKeyProvider::KeychainKeyProvider(std::string account) : account(std::move(account)) {}

KeychainKeyProvider::KeychainKeyProvider(std::string account, std::optional<platform::GenericPasswords::Options> location)
    : account(std::move(account)), location_(std::move(location)) {}

// Built anew for each use, so the default folder is looked up when a key is needed and not when
// the provider is constructed.
platform::GenericPasswords KeychainKeyProvider::passwords() const {
    if (location_) return platform::GenericPasswords(*location_);
    return platform::GenericPasswords({FilePermissions::appDataRoot() / "Keys", std::nullopt});
}

// Finds the stored key or makes one. Only an empty answer from the store leads to a new key; an
// exception from the lookup passes through, since a new key could not open a library sealed with
// the old one.
platform::SymmetricKey KeychainKeyProvider::key() const {
    const auto store = passwords();
    if (auto stored = store.find(service, account)) {
        // A key of the wrong length throws and does not fall through to the creation below, so the
        // stored item is not replaced.
        if (stored->size() != platform::SymmetricKey::byteCount) {
            const auto size = stored->size();
            wipe(*stored);
            throw platform::CryptoError(platform::CryptoError::Kind::incorrectKeySize,
                                        "The stored key of the speaker library is " + std::to_string(size) +
                                            " bytes long instead of 32, so it was not used.");
        }
        // The key object must be built before the wipe, which zeroes the bytes it is built from.
        platform::SymmetricKey key(*stored);
        wipe(*stored);
        return key;
    }
    auto key = platform::SymmetricKey::random();
    // Stored before it is returned: if storing throws, the caller gets no key and cannot seal a
    // file with one that is lost afterwards.
    store.add(service, account, key.bytes(), "Vellacord speaker library key (" + account + ")");
    return key;
}

// Being noexcept, it would end the program if an exception left it, so a failed removal goes
// unreported. Once the key is gone, files sealed with it cannot be opened, and the next call of
// key() creates a different one.
void KeychainKeyProvider::deleteKey() const noexcept {
    try {
        passwords().remove(service, account);
    } catch (...) {
        // Removal never fails.
    }
}

void SpeakerLibraryStore::save(const SpeakerLibrary& library) const {
    std::string plaintext = platform::encodeJsonCompact(encodeSpeakerLibrary(library));
    const auto key = keys->key();
    // Sealing has to come before the wipe, as it reads the plaintext.
    const auto sealed = platform::AESGCM::seal(plaintext, key);
    wipe(plaintext);
    FilePermissions::writeOwnerOnly(sealed, url, FileProtection::complete);
}

SpeakerLibrary SpeakerLibraryStore::load() const {
    const std::string sealed = platform::readFileContents(url);
    // Checked before the provider is asked, so a file cut short fails without a keyring request,
    // which could even create a key.
    platform::AESGCM::checkCombinedSize(sealed);
    // Opening verifies the tag, so the decoder below sees only text that was sealed with this key.
    std::string plaintext = platform::AESGCM::open(sealed, keys->key());
    try {
        // Decoding can throw on a wrong form, so the plaintext is wiped on both ways out and the
        // error is passed on unchanged.
        auto library = decodeSpeakerLibrary(platform::decodeJson(plaintext));
        wipe(plaintext);
        return library;
    } catch (...) {
        wipe(plaintext);
        throw;
    }
}

void SpeakerLibraryStore::destroy() const {
    if (::unlink(url.c_str()) != 0) throw platform::FileError(url, errno, "remove");
}

} // namespace vellacord
