#include "VellacordCore/Dictation/DictationStore.hpp"

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"

namespace vellacord {

namespace {

constexpr const char* libraryFileName = "library.json";
constexpr const char* historyFileName = "history.json";

const platform::Logger& logger() {
    static const platform::Logger log("llc.kestravine.vellacord", "DictationStore");
    return log;
}

// Creates the folder and its missing parents, each made owner-only.
void createOwnerOnlyFolders(const std::filesystem::path& folder) {
    std::filesystem::path built;
    for (const auto& part : folder) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) throw platform::FileError(built, errno, "create the folder");
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) throw platform::FileError(folder, ENOTDIR, "create the folder");
}

// The way the dictation files have always been written: pretty, sorted keys, "/" escaped.
std::string encodedDictationFile(const nlohmann::json& document) {
    const std::string pretty = platform::encodeJsonPretty(document);
    std::string escaped;
    escaped.reserve(pretty.size());
    // Outside strings JSON has no "/", so every one of them is inside a string.
    for (const char c : pretty) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The bytes of the file, or none when it cannot be read (absent, a folder, no permission).
std::optional<std::string> readableBytes(const std::filesystem::path& file) {
    try {
        return platform::readFileContents(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <class Document>
std::optional<Document> decodedDictationFile(const std::string& bytes, std::string* problem = nullptr) {
    try {
        return Document::fromJson(platform::decodeJson(bytes));
    } catch (const std::exception& error) {
        if (problem) *problem = error.what();
        return std::nullopt;
    }
}

// Reads and decodes one dictation file; an undecodable one is moved aside when it can be.
template <class Document>
std::optional<Document> loadDictationFile(const std::filesystem::path& file, const DictationStore& store) {
    const auto bytes = readableBytes(file);
    if (!bytes) return std::nullopt;
    std::string problem;
    if (auto document = decodedDictationFile<Document>(*bytes, &problem)) return document;
    try {
        const auto aside = platform::moveFileAside(file, store.clock());
        logger().error("%s could not be read and was moved to %s: %s", file.c_str(), aside.c_str(), problem.c_str());
    } catch (const std::exception& moveError) {
        logger().error("%s could not be read, nor moved aside: %s", file.c_str(), moveError.what());
    }
    return std::nullopt;
}

template <class Document>
void saveDictationFile(const DictationStore& store, const char* name, const Document& document) {
    createOwnerOnlyFolders(store.root);
    // A folder made earlier with wider permissions is tightened; a refusal is not fatal.
    ::chmod(store.root.c_str(), 0700);
    const std::string bytes = encodedDictationFile(document.toJson());
    const auto file = store.root / name;
    // A file in place that cannot be decoded holds the user's data: when loading could not move
    // it aside, this tries again, and its failure (thrown) keeps the file from being replaced.
    if (const auto old = readableBytes(file); old && !decodedDictationFile<Document>(*old))
        platform::moveFileAside(file, store.clock());
    FilePermissions::writeOwnerOnly(bytes, file);
}

} // namespace

std::filesystem::path DictationStore::defaultRoot() {
    return platform::StandardFolders::applicationSupport() / "Vellacord" / "Dictation";
}

DictationLibrary DictationStore::loadLibrary() const {
    return loadDictationFile<DictationLibrary>(root / libraryFileName, *this).value_or(DictationLibrary{});
}

DictationHistory DictationStore::loadHistory() const {
    return loadDictationFile<DictationHistory>(root / historyFileName, *this).value_or(DictationHistory{});
}

void DictationStore::save(const DictationLibrary& library) const { saveDictationFile(*this, libraryFileName, library); }

void DictationStore::save(const DictationHistory& history) const { saveDictationFile(*this, historyFileName, history); }

void DictationStore::deleteHistory() const {
    const auto file = root / historyFileName;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw platform::FileError(file, errno, "remove");
}

bool DictationStore::addToWordList(std::string_view heard, std::string_view written) const {
    DictationLibrary library = loadLibrary();
    if (!library.addToWordList(heard, written)) return false;
    save(library);
    return true;
}

} // namespace vellacord
