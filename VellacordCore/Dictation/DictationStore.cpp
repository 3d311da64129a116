#include "VellacordCore/Dictation/DictationStore.hpp"

#include <cerrno>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"

namespace vellacord {

namespace {

constexpr const char* libraryFileName = "library.json";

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

// The way the library file has always been written: pretty, sorted keys, "/" escaped.
std::string encodedLibrary(const DictationLibrary& library) {
    const std::string pretty = platform::encodeJsonPretty(library.toJson());
    std::string escaped;
    escaped.reserve(pretty.size());
    // Outside strings JSON has no "/", so every one of them is inside a string.
    for (const char c : pretty) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

std::filesystem::path DictationStore::defaultRoot() {
    return platform::StandardFolders::applicationSupport() / "Vellacord" / "Dictation";
}

DictationLibrary DictationStore::loadLibrary() const {
    const auto file = root / libraryFileName;
    std::string bytes;
    try {
        bytes = platform::readFileContents(file);
    } catch (const std::exception&) {
        return DictationLibrary{};
    }
    try {
        return DictationLibrary::fromJson(platform::decodeJson(bytes));
    } catch (const std::exception& error) {
        try {
            const auto aside = platform::moveFileAside(file);
            logger().error("The dictation library could not be read and was moved to %s: %s", aside.c_str(), error.what());
        } catch (const std::exception& moveError) {
            logger().error("The dictation library could not be read or moved aside: %s", moveError.what());
        }
        return DictationLibrary{};
    }
}

void DictationStore::save(const DictationLibrary& library) const {
    createOwnerOnlyFolders(root);
    // A folder made earlier with wider permissions is tightened; a refusal is not fatal.
    ::chmod(root.c_str(), 0700);
    const std::string bytes = encodedLibrary(library);
    FilePermissions::writeOwnerOnly(bytes, root / libraryFileName);
}

bool DictationStore::addToWordList(std::string_view heard, std::string_view written) const {
    DictationLibrary library = loadLibrary();
    if (!library.addToWordList(heard, written)) return false;
    save(library);
    return true;
}

} // namespace vellacord
