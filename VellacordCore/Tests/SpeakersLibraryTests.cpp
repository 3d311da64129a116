// The library of enrolled voices, its sealed file and the key behind it (on a real Secret
// Service run by the test, and in an owner-only key file where no keyring answers).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "TestSupport/Bus/SessionBus.hpp"
#include "TestSupport/FileMode.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Speakers/SpeakerLibrary.hpp"
#include "VellacordCore/Speakers/SpeakerLibraryStore.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using platform::CryptoError;
using platform::Date;

// The quarter second is exact in binary floating point, so this date can be compared with == after
// a trip through the file.
const Date enrolment = Date::fromUnixSeconds(1797447970.25);

// Returns the kind of refusal, or nullopt when the enrolment went through. An exception of another
// type escapes and fails the test.
std::optional<SpeakerLibraryError::Kind> enrolmentError(SpeakerLibrary& library, const std::string& name,
                                                        const std::vector<float>& print, const std::string& consent) {
    try {
        library.enroll(name, print, consent, enrolment);
    } catch (const SpeakerLibraryError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(SpeakersLibrary, EnrolmentChecksInOrderAndAveragesSamplesUnderOneName) {
    SpeakerLibrary library("Interviews");
    const SpeakerLibrary empty = library;
    // Both the consent note and the print are unusable here, and the consent error wins, so
    // consent is checked first. A note of nothing but white space counts as none.
    EXPECT_EQ(enrolmentError(library, "Ana", {}, " \n\t"), SpeakerLibraryError::Kind::consentRequired);
    EXPECT_EQ(enrolmentError(library, "Ana", {}, "verbal"), SpeakerLibraryError::Kind::emptyEmbedding);
    // A refused enrolment must not leave a half-made profile behind.
    EXPECT_EQ(library, empty);

    // The result is held as a copy, so ana keeps the values of the first enrolment while the
    // library's own profile changes below.
    const auto ana = library.enroll("Ana", {1, 0, 0}, " verbal, recorded ", enrolment);
    EXPECT_EQ(ana.consentNote, " verbal, recorded ") << "stored unchanged";
    EXPECT_EQ(ana.sampleCount, 1);
    EXPECT_EQ(ana.enrolledAt, enrolment);
    try {
        // The first enrolled print, with 3 values, fixes the length for the library. A print of 2
        // values is refused even though it comes under a new name.
        library.enroll("Ben", {1, 2}, "ok", enrolment);
        ADD_FAILURE() << "a print of another length was enrolled";
    } catch (const SpeakerLibraryError& error) {
        EXPECT_EQ(error.kind(), SpeakerLibraryError::Kind::wrongSize);
        EXPECT_EQ(error.expected(), 3);
        EXPECT_EQ(error.got(), 2);
        EXPECT_STREQ(error.what(), "Voice data has 2 values, but this library expects 3.");
    }

    // Names match without regard to case, so this adds a sample to Ana's profile. Her id, the
    // spelling of her name, the consent note and the date stay as first enrolled; the print and
    // the sample count change.
    const auto updated = library.enroll("ana", {0, 1, 0}, "another note", enrolment.addingSeconds(60));
    EXPECT_EQ(library.profiles.size(), 1u);
    EXPECT_EQ(updated.id, ana.id);
    EXPECT_EQ(updated.name, "Ana");
    EXPECT_EQ(updated.consentNote, " verbal, recorded ");
    EXPECT_EQ(updated.enrolledAt, enrolment);
    EXPECT_EQ(updated.sampleCount, 2);
    // The mean of {1, 0, 0} and {0, 1, 0}.
    EXPECT_EQ(updated.embedding, (std::vector<float>{0.5f, 0.5f, 0}));
    library.enroll("ANA", {0, 0, 3}, "n", enrolment);
    // The stored mean is weighted by its two samples: (2 * 0.5 + 0) / 3 = 1/3 for the first two
    // values and (2 * 0 + 3) / 3 = 1 for the last. The 3 enters as it is, so samples are not
    // scaled to unit length before averaging.
    EXPECT_EQ(library.profiles[0].embedding, (std::vector<float>{1.0f / 3, 1.0f / 3, 1}));

    library.enroll("Ana ", {1, 1, 1}, "n", enrolment);
    EXPECT_EQ(library.profiles.size(), 2u) << "a trailing space makes another name";

    const auto before = library;
    // A fresh random id belongs to no profile, and forgetting it changes nothing and throws
    // nothing.
    library.forget(platform::UUID());
    EXPECT_EQ(library, before);
    library.forget(ana.id);
    EXPECT_EQ(library.profiles.size(), 1u);
    library.likelyMaxDistance = 0.1f;
    // Forgetting everyone empties the list of profiles. The project name and the thresholds are
    // settings of the library and stay.
    library.forgetEveryone();
    EXPECT_TRUE(library.profiles.empty());
    EXPECT_EQ(library.project, "Interviews");
    EXPECT_EQ(library.likelyMaxDistance, 0.1f);
    EXPECT_EQ(SpeakerLibraryError::consentRequired().description(),
              "Record the consent the participant gave for saving their voice before enrolling it.");
    EXPECT_STREQ(SpeakerLibraryError::emptyEmbedding().what(), "There is no voice data to save.");
}

// The distance is 1 minus the cosine of the angle, so it runs from 0 for the same direction to 2
// for opposite ones, whatever the lengths: {3, 4} and {6, 8} give 1 - 50 / (5 * 10) = 0. Empty
// prints, prints of different lengths and zero vectors have no angle and get 2, the farthest
// value, so they never look like a good match.
TEST(SpeakersLibrary, CosineDistanceMarksPrintsThatCannotBeCompared) {
    const struct {
        std::vector<float> a, b;
        float distance;
    } cases[] = {{{1, 0}, {1, 0}, 0},   {{1, 0}, {0, 1}, 1},     {{1, 0}, {-1, 0}, 2},    {{3, 4}, {6, 8}, 0},
                 {{}, {}, 2},           {{1, 0}, {1, 0, 0}, 2}, {{0, 0}, {1, 0}, 2},     {{1, 0}, {0, 0}, 2}};
    for (const auto& c : cases)
        EXPECT_NEAR(SpeakerLibrary::cosineDistance(c.a, c.b), c.distance, 1e-6) << c.a.size() << "/" << c.b.size();
}

// A print at cosine distance `d` from {1, 0}.
std::vector<float> printAtDistance(double d) {
    // Inverts distance = 1 - cos(angle). d must lie between 0 and 2, or acos returns NaN. For d =
    // 0.2 the print is {0.8, 0.6}.
    const double angle = std::acos(1 - d);
    return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

TEST(SpeakersLibrary, SuggestionsAreGreedyByDistanceAndOneProfileServesOneLabel) {
    SpeakerLibrary library("p");
    const auto ana = library.enroll("Ana", {1, 0}, "yes", enrolment);
    const auto ben = library.enroll("Ben", {0, 1}, "yes", enrolment);
    using C = MatchConfidence;

    EXPECT_TRUE(library.suggestions({}).empty());
    // A label still gets its row when the library is empty, with no profile, the largest distance
    // and the lowest confidence.
    EXPECT_EQ(SpeakerLibrary("x").suggestions({{"S1", {1, 0}}}),
              (std::vector<SpeakerSuggestion>{{"S1", std::nullopt, std::nullopt, 2, C::uncertain}}));

    // S1 and S2 are both nearest to Ana: the nearer wins, the other falls to Ben when near enough.
    auto rows = library.suggestions({{"S2", printAtDistance(0.05)}, {"S1", printAtDistance(0.2)}});
    ASSERT_EQ(rows.size(), 2u);
    // Rows come back in label order, not in the order in which profiles were given out.
    EXPECT_EQ(rows[0].label, "S1");
    // S2 takes Ana first at 0.05. S1, {0.8, 0.6}, is 0.2 from Ana, who is no longer free, and 1 -
    // 0.6 = 0.4 from Ben, which is near enough for a possible match.
    EXPECT_EQ(rows[0].confidence, C::possible) << "Ben is " << rows[0].distance << " away";
    EXPECT_EQ(rows[0].profileID, ben.id);
    EXPECT_EQ(rows[1].profileID, ana.id);
    EXPECT_EQ(rows[1].name, "Ana");
    EXPECT_EQ(rows[1].confidence, C::likely);

    // Grades at and just past the thresholds.
    SpeakerLibrary one("p");
    // With a single profile no other label or voice can affect the result, so the grades depend on
    // the thresholds alone.
    one.enroll("Ana", {1, 0}, "yes", enrolment);
    const auto print = printAtDistance(0.4);
    // The distance is computed by the library and not written as 0.4, since the thresholds below
    // must equal the very float it compares with.
    const float d = SpeakerLibrary::cosineDistance(print, {1, 0});
    // Both limits are inclusive: a threshold of exactly d still accepts the print, and the next
    // smaller float, from nextafter, rejects it.
    const struct {
        std::vector<float> print;
        float likely, possible;
        C expected;
    } grades[] = {{print, d, 1, C::likely},
                  {print, 0.1f, d, C::possible},
                  {print, 0.1f, std::nextafter(d, 0.0f), C::uncertain},
                  {printAtDistance(0.5001), 0.3f, 0.5f, C::uncertain}};
    // The thresholds are plain fields read on each call to suggestions(), so one library serves
    // all the rows.
    for (const auto& grade : grades) {
        one.likelyMaxDistance = grade.likely;
        one.possibleMaxDistance = grade.possible;
        EXPECT_EQ(one.suggestions({{"S", grade.print}}).front().confidence, grade.expected)
            << grade.likely << " " << grade.possible;
    }

    // Prints that cannot be compared get distance 2: uncertain unless the thresholds reach 2.
    const std::map<std::string, std::vector<float>> odd = {{"S2", {0, 0}}, {"S10", {1, 0, 0}}, {"S1", {1, 0}}};
    rows = library.suggestions(odd);
    ASSERT_EQ(rows.size(), 3u);
    // Labels sort as text, so "S10" comes before "S2".
    EXPECT_EQ((std::vector<std::string>{rows[0].label, rows[1].label, rows[2].label}),
              (std::vector<std::string>{"S1", "S10", "S2"}));
    EXPECT_EQ(rows[1], (SpeakerSuggestion{"S10", std::nullopt, std::nullopt, 2, C::uncertain}));
    // The limit is inclusive, so raising it to 2 admits even prints that could not be compared,
    // and the distance still reads 2.
    library.possibleMaxDistance = 2;
    rows = library.suggestions(odd);
    EXPECT_EQ(rows[1].confidence, C::possible);
    EXPECT_EQ(rows[1].distance, 2);
}

/// A key that the test holds.
class FixedKey : public LibraryKeyProvider {
public:
    explicit FixedKey(platform::SymmetricKey key) : key_(std::move(key)) {}
    // Counts each request, so the tests can tell when the store asks for its key and when it fails
    // before doing so.
    platform::SymmetricKey key() const override {
        ++calls;
        return key_;
    }
    // Mutable because key() is const in the interface.
    mutable int calls = 0;

private:
    platform::SymmetricKey key_;
};

// Values that are hard to store: quotes, a dash and umlauts in the project name, and floats that
// come back equal only when written with enough digits.
SpeakerLibrary sampleLibrary() {
    SpeakerLibrary library("Field study \"Nord\" – Ärzte");
    library.likelyMaxDistance = 0.27f;
    library.possibleMaxDistance = 0.4999f;
    // Holds the largest negative float, the smallest normal one and a third, which has no exact
    // decimal form.
    library.enroll("Zoë", {0.1f, -3.4028235e38f, 1.17549435e-38f, 1.0f / 3}, "Verbal, at 10:02", enrolment);
    // One millisecond has no exact binary form, so this date tests the full precision of the
    // stored time.
    library.enroll("Ben", {0.5f, 0.25f, 0.125f, 0}, "Written form", enrolment.addingSeconds(0.001));
    // "ben" adds a second sample to Ben, so the library holds two profiles, one of them averaged.
    library.enroll("ben", {0.25f, 0.5f, 0.125f, 1}, "x", enrolment);
    return library;
}

// Returns the kind of CryptoError that load() raises, or nullopt when it succeeds. File, JSON and
// keyring errors pass through to the test.
std::optional<CryptoError::Kind> loadCryptoError(const SpeakerLibraryStore& store) {
    try {
        store.load();
    } catch (const CryptoError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(SpeakersLibraryStore, SealedFilesRoundTripAndRefuseChangesShortFilesAndOtherKeys) {
    testsupport::TemporaryDirectory folder;
    const auto keys = std::make_shared<FixedKey>(platform::SymmetricKey::random());
    const SpeakerLibraryStore store(folder / "voices.sealed", keys);
    EXPECT_FALSE(fs::exists(store.url)) << "creating a store touches nothing";
    // The constructor must not ask for the key: with a keyring behind it, that could create one
    // before anything is saved.
    EXPECT_EQ(keys->calls, 0);

    const auto library = sampleLibrary();
    store.save(library);
    const auto first = platform::readFileContents(store.url);
    EXPECT_EQ(testsupport::permissionBits(store.url), 0600u);
    EXPECT_EQ(store.load(), library);
    EXPECT_EQ(keys->calls, 2) << "one key per save and per load";
    store.save(library);
    // The same library under the same key gives different bytes, because AES-GCM must not use a
    // nonce twice with one key.
    EXPECT_NE(platform::readFileContents(store.url), first) << "a new nonce each save";
    EXPECT_EQ(store.load(), library);

    const SpeakerLibrary empty("Empty");
    store.save(empty);
    EXPECT_EQ(store.load(), empty);

    const auto write = [&](const std::string& bytes) { std::ofstream(store.url, std::ios::binary | std::ios::trunc) << bytes; };
    // The places are the first byte, byte 12, the middle and the last byte. Since the tag covers
    // the whole message, a change in any of them must surface as a failed authentication and not
    // as altered data.
    for (const std::size_t index : {std::size_t{0}, std::size_t{12}, first.size() / 2, first.size() - 1}) {
        auto changed = first;
        // Flipping one bit always yields a different byte, which writing a fixed value would not.
        // Each round starts from a new copy of the intact file, so one byte differs at a time.
        changed[index] = static_cast<char>(changed[index] ^ 0x80);
        write(changed);
        EXPECT_EQ(loadCryptoError(store), CryptoError::Kind::authenticationFailure) << "byte " << index;
    }
    // 27 bytes are one fewer than a 12-byte nonce and a 16-byte tag need together, so no message
    // can be in there.
    write(first.substr(0, 27));
    const int callsBefore = keys->calls;
    EXPECT_EQ(loadCryptoError(store), CryptoError::Kind::incorrectParameterSize);
    EXPECT_EQ(keys->calls, callsBefore) << "a short file is refused before the key is asked";
    write(first);
    // The file is intact again here, so the other random key is the sole reason for the failure.
    EXPECT_EQ(loadCryptoError(SpeakerLibraryStore(store.url, std::make_shared<FixedKey>(platform::SymmetricKey::random()))),
              CryptoError::Kind::authenticationFailure);

    // A plaintext that lacks a member is a decoding error.
    auto plain = nlohmann::json::parse(R"({"project":"p","profiles":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"A","embedding":[1],"consentNote":"c","enrolledAt":1}],"likelyMaxDistance":0.3,"possibleMaxDistance":0.5})");
    write(platform::AESGCM::seal(plain.dump(), keys->key()));
    // Sealed with the right key, the text decrypts, and the error comes from decoding it:
    // sampleCount is missing.
    EXPECT_THROW(store.load(), platform::JsonError);
    // Adding that one member makes the same text load, so nothing else in it caused the error.
    plain["profiles"][0]["sampleCount"] = 1;
    write(platform::AESGCM::seal(plain.dump(), keys->key()));
    EXPECT_EQ(store.load().profiles.at(0).enrolledAt, Date{1});
}

TEST(SpeakersLibraryStore, FailedSavesLeaveEverythingAsItWasAndDestroyNeedsAFile) {
    testsupport::TemporaryDirectory folder;
    const auto keys = std::make_shared<FixedKey>(platform::SymmetricKey::random());
    const SpeakerLibraryStore store(folder / "voices.sealed", keys);
    store.save(sampleLibrary());
    const auto saved = platform::readFileContents(store.url);

    auto bad = sampleLibrary();
    // JSON has no way to write NaN, so encoding fails.
    bad.profiles[0].embedding[1] = std::numeric_limits<float>::quiet_NaN();
    const int calls = keys->calls;
    EXPECT_THROW(store.save(bad), platform::JsonError);
    // Encoding comes before the key request and the write, so a library that cannot be encoded
    // neither creates a key nor touches the saved file.
    EXPECT_EQ(keys->calls, calls) << "the key is not asked for a library that cannot be encoded";
    EXPECT_EQ(platform::readFileContents(store.url), saved);

    // The parent folder is missing, and save() reports that and does not create the folder.
    const SpeakerLibraryStore nowhere(folder / "missing/voices.sealed", keys);
    EXPECT_THROW(nowhere.save(sampleLibrary()), platform::FileError);
    EXPECT_FALSE(fs::exists(folder / "missing"));
    EXPECT_THROW(nowhere.load(), platform::FileError);
    EXPECT_THROW(nowhere.destroy(), platform::FileError);
    store.destroy();
    EXPECT_FALSE(fs::exists(store.url));
    // Destroying a file that is no longer there is an error, unlike forgetting an unknown voice or
    // deleting a key twice.
    EXPECT_THROW(store.destroy(), platform::FileError);
}

/// A Secret Service of the test's own for the keyring provider.
class KeyringLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip is in SetUp because GTEST_SKIP there also keeps the test body from running,
        // which would use the null bus and keyring.
        if (!testsupport::KeyringDaemon::available()) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
        // The daemon needs a bus to register on, so the bus starts first.
        bus = std::make_unique<testsupport::SessionBus>(root / "bus");
        keyring = std::make_unique<testsupport::KeyringDaemon>(*bus, root / "keyring");
    }
    std::shared_ptr<KeychainKeyProvider> provider(const std::string& account) const {
        // Both the folder for key files and the bus address are the test's own, so the keyring of
        // the logged-in user is not involved.
        return std::make_shared<KeychainKeyProvider>(account,
                                                     platform::GenericPasswords::Options{root / "data/Keys", bus->address()});
    }
    // Counts by service and account, the attributes under which the provider stores its key.
    std::size_t items(const std::string& account) const {
        return keyring->itemCount({{"service", std::string(KeychainKeyProvider::defaultService)}, {"account", account}});
    }

    // Members are destroyed in reverse order: the daemon first, then its bus, then the folder both
    // work in.
    testsupport::TemporaryDirectory root;
    std::unique_ptr<testsupport::SessionBus> bus;
    std::unique_ptr<testsupport::KeyringDaemon> keyring;
};

TEST_F(KeyringLibrary, TheFirstSaveCreatesOneKeyLaterCallsReuseItAndDeletingItLosesTheLibrary) {
    const auto alice = provider("alice");
    const SpeakerLibraryStore store(root / "voices.sealed", alice);
    EXPECT_EQ(items("alice"), 0u);
    const auto library = sampleLibrary();
    store.save(library);
    EXPECT_EQ(items("alice"), 1u);
    store.save(library);
    EXPECT_EQ(store.load(), library);
    EXPECT_EQ(items("alice"), 1u);
    // Built without a bus address, this object serves only to work out where the key file would
    // be.
    EXPECT_FALSE(fs::exists(platform::GenericPasswords({root / "data/Keys", std::nullopt})
                                .keyFile(std::string(KeychainKeyProvider::defaultService), "alice")))
        << "no key in clear while a keyring answers";

    // Another account has its own key, which cannot open this file.
    EXPECT_EQ(loadCryptoError(SpeakerLibraryStore(store.url, provider("bob"))), CryptoError::Kind::authenticationFailure);
    // Loading asks for the key before it can fail, and asking creates a missing one, so bob has a
    // key now although nothing was ever saved with it.
    EXPECT_EQ(items("bob"), 1u);

    const auto sealed = platform::readFileContents(store.url);
    alice->deleteKey();
    EXPECT_EQ(items("alice"), 0u);
    // The new key made by this load cannot open a file sealed with the deleted one, so the
    // library's contents are lost for good.
    EXPECT_EQ(loadCryptoError(store), CryptoError::Kind::authenticationFailure);
    EXPECT_EQ(items("alice"), 1u) << "loading made a new key";
    // A failed load leaves the sealed file as it is, byte for byte.
    EXPECT_EQ(platform::readFileContents(store.url), sealed);
    store.destroy();
    EXPECT_EQ(items("alice"), 1u) << "destroying the file keeps the key";
    alice->deleteKey();
    // The second call finds no key and must not throw.
    alice->deleteKey();
}

TEST_F(KeyringLibrary, ALockedKeyringIsAnErrorAndGetsNoNewKey) {
    const SpeakerLibraryStore store(root / "voices.sealed", provider("alice"));
    store.save(sampleLibrary());
    keyring->lockDefaultCollection();
    // A locked keyring must not be taken for an empty one: a new key made here could not open the
    // existing file.
    EXPECT_THROW(store.load(), platform::KeychainError);
    EXPECT_THROW(store.save(SpeakerLibrary("new")), platform::KeychainError);
    EXPECT_THROW(SpeakerLibraryStore(root / "other.sealed", provider("carol")).save(SpeakerLibrary("c")),
                 platform::KeychainError);
    EXPECT_EQ(items("alice"), 1u);
    EXPECT_EQ(items("carol"), 0u);
    // The key is asked for before the file is written, so a failed first save leaves no file.
    EXPECT_FALSE(fs::exists(root / "other.sealed"));
}

TEST(SpeakersLibraryKeyFile, WithoutAKeyringTheKeyIsAnOwnerOnlyFileAndAWrongLengthIsRefused) {
    testsupport::TemporaryDirectory root;
    // Nothing listens on this socket path, so the provider finds no keyring and falls back to a
    // key file.
    const platform::GenericPasswords::Options noBus{root / "data/Keys", "unix:path=" + (root / "no-bus").string()};
    const auto keys = std::make_shared<KeychainKeyProvider>("alice", noBus);
    const SpeakerLibraryStore store(root / "voices.sealed", keys);
    const auto library = sampleLibrary();
    store.save(library);
    EXPECT_EQ(store.load(), library);
    const auto file = platform::GenericPasswords(noBus).keyFile(keys->service, "alice");
    // The file holds the raw 256-bit key, 32 bytes with no encoding around it.
    EXPECT_EQ(platform::readFileContents(file).size(), 32u);
    EXPECT_EQ(testsupport::permissionBits(file), 0600u);
    // The folder is closed to other users as well, not just the file.
    EXPECT_EQ(testsupport::permissionBits(root / "data/Keys"), 0700u);

    keys->deleteKey();
    // 16 bytes are a valid AES key length, so the cipher itself would accept this key. The
    // provider has to check for 32.
    platform::GenericPasswords(noBus).add(keys->service, "alice", std::string(16, 'k'), "short");
    try {
        keys->key();
        ADD_FAILURE() << "a 16-byte key was used";
    } catch (const CryptoError& error) {
        EXPECT_EQ(error.kind(), CryptoError::Kind::incorrectKeySize);
        EXPECT_STREQ(error.what(), "The stored key of the speaker library is 16 bytes long instead of 32, so it was not used.");
    }
    // The refused key is neither replaced nor deleted, since a new one could not open what the old
    // one sealed.
    EXPECT_EQ(platform::readFileContents(file), std::string(16, 'k')) << "the stored key is left alone";
}

} // namespace
} // namespace vellacord
