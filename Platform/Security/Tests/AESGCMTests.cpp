// AES-256-GCM sealing and opening, and the owner-only key file used where no keyring answers.

#include <gtest/gtest.h>

#include <string>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Security/AESGCM.hpp"
#include "Platform/Security/GenericPasswords.hpp"
#include "TestSupport/FileMode.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using platform::AESGCM;
using platform::CryptoError;
using platform::SymmetricKey;

// Reads two digits per byte, so "53" becomes 0x53. A single digit left at the end is dropped.
std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// None means the bytes opened. Exceptions of other types pass through and fail the test.
std::optional<CryptoError::Kind> openError(std::string_view combined, const SymmetricKey& key) {
    try {
        AESGCM::open(combined, key);
    } catch (const CryptoError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(AESGCM, OpensThePublishedTestVectors) {
    // The published AES-256-GCM test cases with a zero key and a zero nonce (McGrew and Viega).
    const SymmetricKey zero(std::string(32, '\0'));
    // The vectors list the nonce separately, while open expects it in front, so it is prepended.
    const std::string nonce(12, '\0');
    // These 16 bytes are all tag, since the plaintext is empty; the next case has 16 bytes of
    // ciphertext followed by 16 of tag.
    EXPECT_EQ(AESGCM::open(nonce + fromHex("530f8afbc74536b9a963b4f1c4cb738b"), zero), "");
    EXPECT_EQ(AESGCM::open(nonce + fromHex("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"), zero),
              std::string(16, '\0'));
}

TEST(AESGCM, SealedBytesOpenOnlyUnchangedAndWithTheirKey) {
    const auto key = SymmetricKey::random();
    const std::string plaintext = "{\"project\":\"Interviews\",\"profiles\":[]}";
    const auto first = AESGCM::seal(plaintext, key);
    const auto second = AESGCM::seal(plaintext, key);
    // 12 bytes of nonce plus 16 of tag: the 38-byte plaintext becomes 66 bytes.
    EXPECT_EQ(first.size(), plaintext.size() + 28);
    EXPECT_NE(first, second) << "every seal takes a new nonce";
    EXPECT_EQ(AESGCM::open(first, key), plaintext);
    EXPECT_EQ(AESGCM::open(second, key), plaintext);
    EXPECT_EQ(AESGCM::open(AESGCM::seal("", key), key), "");

    // Covers each part of the box: 0 and 11 are the ends of the nonce, 12 and 20 lie in the
    // ciphertext, and the last index, 65, is in the tag.
    for (std::size_t index : {std::size_t{0}, std::size_t{11}, std::size_t{12}, std::size_t{20}, first.size() - 1}) {
        auto changed = first;
        // Flipping one bit guarantees the byte differs from the original.
        changed[index] = static_cast<char>(changed[index] ^ 0x01);
        EXPECT_EQ(openError(changed, key), CryptoError::Kind::authenticationFailure) << "byte " << index;
    }
    EXPECT_EQ(openError(first, SymmetricKey::random()), CryptoError::Kind::authenticationFailure);
    // One byte below the minimum, so the size check answers before any decryption.
    EXPECT_EQ(openError(first.substr(0, 27), key), CryptoError::Kind::incorrectParameterSize);
    EXPECT_EQ(openError("", key), CryptoError::Kind::incorrectParameterSize);
    // Exactly 28 bytes passes the size check. The first 16 ciphertext bytes are then taken as the
    // tag of an empty text, which fails authentication.
    EXPECT_EQ(openError(first.substr(0, 28), key), CryptoError::Kind::authenticationFailure);
}

TEST(AESGCM, KeysMustBe32BytesAndRandomBytesDiffer) {
    // 31 and 33 sit on either side of the right size; 16 would be a valid AES-128 key, but only
    // 256-bit keys are accepted.
    for (std::size_t size : {0, 16, 31, 33}) {
        try {
            SymmetricKey key(std::string(size, 'k'));
            ADD_FAILURE() << "a key of " << size << " bytes was taken";
        } catch (const CryptoError& error) {
            EXPECT_EQ(error.kind(), CryptoError::Kind::incorrectKeySize);
            // The message must name the size that was given, such as "31 bytes".
            EXPECT_NE(std::string(error.what()).find(std::to_string(size) + " bytes"), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(platform::randomBytes(32).size(), 32u);
    // Two equal 32-byte results from a working generator are too unlikely to make this test flaky.
    EXPECT_NE(platform::randomBytes(32), platform::randomBytes(32));
    EXPECT_NE(SymmetricKey::random(), SymmetricKey::random());
}

TEST(GenericPasswords, WithoutABusItemsAreOwnerOnlyKeyFiles) {
    testsupport::TemporaryDirectory root;
    const auto folder = root / "data/Keys";
    // Points at a socket that does not exist, so no session opens and the keyring of whoever runs
    // the test stays untouched. The folder's parent is missing too, so add has to create both
    // levels.
    const platform::GenericPasswords passwords({folder, "unix:path=" + (root / "no-bus").string()});
    EXPECT_EQ(passwords.find("svc", "alice"), std::nullopt);
    // The zero byte in the middle shows that a key is stored by length and not cut short as a C
    // string would be.
    EXPECT_EQ(passwords.add("svc", "alice", std::string("k\0y", 3), "label"), platform::GenericPasswords::Place::keyFile);
    EXPECT_EQ(passwords.find("svc", "alice"), std::string("k\0y", 3));
    EXPECT_EQ(passwords.find("svc", "bob"), std::nullopt) << "one item per account";
    EXPECT_EQ(passwords.find("other", "alice"), std::nullopt) << "one item per service";
    const auto file = passwords.keyFile("svc", "alice");
    EXPECT_EQ(file.parent_path(), folder);
    EXPECT_EQ(testsupport::permissionBits(file), 0600u);
    EXPECT_EQ(testsupport::permissionBits(folder), 0700u);
    passwords.remove("svc", "alice");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(passwords.find("svc", "alice"), std::nullopt);
    // Removing an item that is already gone must pass quietly.
    passwords.remove("svc", "alice");
}

} // namespace
