/*
 * Checks SHA-256 hashing of memory, of streamed pieces and of files. The first test ties the
 * in-memory hash to fixed digests; the file test then uses that hash as its reference, so a
 * failure in the first puts the second in doubt too. The last test requires a FileError when a
 * path cannot be opened or read.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Security/SHA256.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using platform::SHA256;

std::string hex(std::string_view bytes) { return SHA256::hexString(SHA256::hash(bytes)); }

TEST(SHA256, KnownDigestsInOneCallAndInUnevenPieces) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(hex(test.input), test.digest) << test.input.size();
        SHA256 streaming;
        std::size_t offset = 0;
        // Piece sizes run 1, 4, 13, 40, 121 and so on, so updates start and stop inside the
        // 64-byte blocks SHA-256 works on. The 56-byte input is fed as 1, 4, 13 and the remaining
        // 38; the empty input gets no update at all before finalize.
        for (std::size_t piece = 1; offset < test.input.size(); piece = piece * 3 + 1) {
            const auto count = std::min(piece, test.input.size() - offset);
            streaming.update(test.input.data() + offset, count);
            offset += count;
        }
        EXPECT_EQ(SHA256::hexString(streaming.finalize()), test.digest) << test.input.size();
        // Finishing starts the digest afresh.
        EXPECT_EQ(SHA256::hexString(streaming.finalize()), hex(""));
    }
}

TEST(SHA256, FileDigestMatchesTheBytesWhateverTheBlockSize) {
    testsupport::TemporaryDirectory folder;
    std::string contents;
    // Lines that all differ make a block read twice, skipped or misplaced change the digest. The
    // largest product, 4999 * 7919 = 39587081, fits an int.
    for (int index = 0; index < 5000; ++index) contents += std::to_string(index * 7919) + "\n";
    const auto file = folder.write("data.bin", contents);
    // 7 does not divide the 64-byte hash block, and 1 MiB exceeds the whole file, which stays
    // below 45000 bytes.
    for (std::size_t block : {std::size_t(1), std::size_t(7), std::size_t(4096), std::size_t(1) << 20}) {
        EXPECT_EQ(platform::sha256OfFile(file, block), SHA256::hash(contents)) << block;
        const auto counted = platform::sha256OfFileCounted(file, block);
        EXPECT_EQ(counted.digest, SHA256::hash(contents)) << block;
        EXPECT_EQ(counted.bytes, contents.size()) << block;
    }
    EXPECT_EQ(SHA256::hexString(platform::sha256OfFile(folder.write("empty", ""))), hex(""));
}

TEST(SHA256, FileThatCannotBeOpenedOrReadFailsInsteadOfHashingPartOfIt) {
    testsupport::TemporaryDirectory folder;
    EXPECT_THROW(platform::sha256OfFile(folder / "missing"), platform::FileError);
    // A folder opens but every read fails.
    try {
        platform::sha256OfFile(folder.path());
        FAIL() << "a folder was hashed";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.errorNumber(), EISDIR);
        EXPECT_EQ(error.action(), "read");
    }
}

} // namespace
