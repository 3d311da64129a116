/*
 * Replays stored fuzz inputs through a fuzz entry point inside an ordinary test, and gives fuzz
 * targets a scratch folder and a way to write input files.
 */
#include "TestSupport/FuzzCorpus.hpp"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "TestSupport/ProjectPaths.hpp"

namespace testsupport {

void replayFuzzCorpus(const std::filesystem::path& corpus, FuzzEntry entry) {
    const auto folder = corpus.is_absolute() ? corpus : sourceDirectory() / corpus;
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // A folder that cannot be opened sets `error` and yields no entries, so it ends in the failed
    // assertion below. An empty corpus thus never passes unnoticed.
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
        if (item.is_regular_file()) files.push_back(item.path());
    ASSERT_FALSE(files.empty()) << "no corpus in " << folder;
    // Directory order is unspecified; sorting makes each run replay in the same order.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Exceptions become non-fatal failures naming the file, so the remaining files are still
        // replayed.
        try {
            EXPECT_EQ(entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0) << file;
        } catch (const std::exception& e) {
            ADD_FAILURE() << file << ": " << e.what();
        } catch (...) {
            ADD_FAILURE() << file << ": an exception that is not a std::exception";
        }
    }
}

namespace {

struct FuzzScratch {
    std::filesystem::path path;
    FuzzScratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vellacord-fuzz.XXXXXX").string();
        // mkdtemp writes the final name over the X's in `pattern`, which is why the path is taken
        // from it afterwards.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder for fuzzing");
        path = pattern;
    }
    ~FuzzScratch() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

const std::filesystem::path& fuzzScratchFolder() {
    // Made on the first call, shared by later ones and removed at normal program exit.
    static const FuzzScratch scratch;
    return scratch.path;
}

void writeFuzzFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the buffer, so the check below also catches late write errors.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

} // namespace testsupport
