// Generic-password items on a real Secret Service: gnome-keyring-daemon on a bus of the test's own.

#include <gtest/gtest.h>

#include "Platform/Security/GenericPasswords.hpp"
#include "TestSupport/Bus/SessionBus.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using platform::GenericPasswords;
using platform::KeychainError;

// Turns a thrown KeychainError into its kind so that one expectation can compare it. An empty
// result means `action` returned normally; an exception of another type passes through and fails
// the test.
std::optional<KeychainError::Kind> keychainFailure(const std::function<void()>& action) {
    try {
        action();
    } catch (const KeychainError& error) {
        return error.kind();
    }
    return std::nullopt;
}

class SecretServiceItems : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so `bus` and `keyring` stay null, and the test body,
        // which dereferences both, is not run.
        if (!testsupport::KeyringDaemon::available()) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
        bus = std::make_unique<testsupport::SessionBus>(root / "bus");
        keyring = std::make_unique<testsupport::KeyringDaemon>(*bus, root / "keyring");
    }
    // Asks the keyring itself, not GenericPasswords, so an item counts only if it really reached
    // the daemon.
    std::size_t items(const std::string& account) const {
        return keyring->itemCount({{"service", "svc"}, {"account", account}});
    }

    testsupport::TemporaryDirectory root;
    // Members are destroyed in reverse order: the keyring goes before the bus it was built on, and
    // both before the folder that holds their files.
    std::unique_ptr<testsupport::SessionBus> bus;
    std::unique_ptr<testsupport::KeyringDaemon> keyring;
    GenericPasswords passwords() const { return GenericPasswords({root / "Keys", bus->address()}); }
};

TEST_F(SecretServiceItems, ItemsLiveInTheKeyringAndALockedOneIsAnErrorNotAMissingOne) {
    const auto keys = passwords();
    EXPECT_EQ(keys.find("svc", "alice"), std::nullopt);
    // The explicit length 6 keeps the zero byte and what follows it; built from the bare literal,
    // the string would end after "s".
    EXPECT_EQ(keys.add("svc", "alice", std::string("s\0cret", 6), "Test key"), GenericPasswords::Place::secretService);
    EXPECT_EQ(keys.find("svc", "alice"), std::string("s\0cret", 6));
    EXPECT_EQ(items("alice"), 1u);
    EXPECT_FALSE(std::filesystem::exists(keys.keyFile("svc", "alice"))) << "no key in clear beside a keyring";

    keyring->lockDefaultCollection();
    EXPECT_EQ(keychainFailure([&] { keys.find("svc", "alice"); }), KeychainError::Kind::locked);
    EXPECT_EQ(keychainFailure([&] { keys.add("svc", "bob", "other", "Test key"); }), KeychainError::Kind::locked);
    EXPECT_EQ(items("alice"), 1u);
    EXPECT_EQ(items("bob"), 0u) << "nothing is added to a locked collection";
}

TEST_F(SecretServiceItems, AKeyringThatStopsAnsweringIsAnErrorWhileItHoldsTheItem) {
    const auto keys = passwords();
    keys.add("svc", "alice", "secret", "Test key");
    // Only the keyring object goes; the bus object stays, and so does `keys`, which has already
    // added alice's item. The same `keys` must serve the whole test.
    keyring.reset();
    EXPECT_EQ(keychainFailure([&] { keys.find("svc", "alice"); }), KeychainError::Kind::unavailable);
    EXPECT_EQ(keychainFailure([&] { keys.add("svc", "alice", "new", "Test key"); }), KeychainError::Kind::unavailable);
    EXPECT_FALSE(std::filesystem::exists(keys.keyFile("svc", "alice"))) << "no second key in a file";
    // An account the keyring never held falls back to a key file.
    EXPECT_EQ(keys.find("svc", "bob"), std::nullopt);
    EXPECT_EQ(keys.add("svc", "bob", "file", "Test key"), GenericPasswords::Place::keyFile);
    // Removing an item forgets where it was, so a new one can be made.
    keys.remove("svc", "alice");
    EXPECT_EQ(keys.find("svc", "alice"), std::nullopt);
}

} // namespace
