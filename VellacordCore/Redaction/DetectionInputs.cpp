/*
 * Builds, once per process, a text that stands for the state of what detection reads, and a list
 * of the detectors whose files are absent. The text grows line by line: loaded objects first, then
 * word lists, model files with their runtime, and locale variables. Files enter it by path, size
 * and modification time, so their contents are not read here. The first request does the work and
 * later ones share the same result, which reports are then checked against.
 */
#include "VellacordCore/Redaction/DetectionInputs.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include "PIICore/OutboundShadrelDetector.hpp"
#include "PIICore/resource_bundle_accessor/BundledModel.hpp"
#include "Platform/ML/MLRuntime.hpp"
#include "Platform/NaturalLanguage/NameGazetteer.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;

// The file's size and modification time in nanoseconds, or "missing".
std::string fileIdentityText(const fs::path& path) {
    struct stat info {};
    // stat follows symbolic links, so a link counts as the file it points to; a directory or other
    // non-regular file reads as missing.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return path.string() + " missing";
    return path.string() + " " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

// The GNU build id of one loaded object, in hexadecimal; empty when it has none.
std::string buildIdOf(const dl_phdr_info& object) {
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        const auto& header = object.dlpi_phdr[i];
        if (header.p_type != PT_NOTE) continue;
        // Segment addresses are relative to where the object was loaded, so the load address is
        // added to reach the notes in memory.
        const auto* bytes = reinterpret_cast<const unsigned char*>(object.dlpi_addr + header.p_vaddr);
        std::size_t offset = 0;
        while (offset + sizeof(ElfW(Nhdr)) <= header.p_memsz) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(bytes + offset);
            // Name and descriptor are each padded to a multiple of 4: a length of 5 gives (5 + 3)
            // & ~3 = 8, while 20 stays 20.
            const std::size_t nameSize = (note->n_namesz + 3) & ~std::size_t{3};
            const std::size_t descSize = (note->n_descsz + 3) & ~std::size_t{3};
            const unsigned char* desc = bytes + offset + sizeof(ElfW(Nhdr)) + nameSize;
            // The name size of 4 counts the terminating NUL, hence only three characters are
            // compared.
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                std::string_view(reinterpret_cast<const char*>(bytes + offset + sizeof(ElfW(Nhdr))), 3) == "GNU") {
                static constexpr char digits[] = "0123456789abcdef";
                std::string hex;
                for (std::size_t b = 0; b < note->n_descsz; ++b) {
                    // High half first, so the byte 0xa7 becomes "a7".
                    hex += digits[desc[b] >> 4];
                    hex += digits[desc[b] & 15];
                }
                return hex;
            }
            // For a 4-byte name and a 20-byte descriptor this steps 12 + 4 + 20 = 36 bytes to the
            // next note.
            offset += sizeof(ElfW(Nhdr)) + nameSize + descSize;
        }
    }
    return {};
}

// One line per loaded object: its build id, or its file's identity when it has none.
std::string loadedCode() {
    std::string text;
    ::dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* data) {
            // The callback is passed as a plain function pointer and can capture nothing, so the
            // text travels through the data pointer.
            auto& lines = *static_cast<std::string*>(data);
            const std::string id = buildIdOf(*object);
            const std::string name = object->dlpi_name ? object->dlpi_name : "";
            if (!id.empty())
                lines += "code " + id + "\n";
            else if (!name.empty())
                lines += "code " + fileIdentityText(name) + "\n";
            // Zero continues the walk; any other value would end it at this object.
            return 0;
        },
        &text);
    return text;
}

DetectionInputs workOut() {
    DetectionInputs inputs;
    std::string text = "vellacord detection inputs 1\n" + loadedCode();

    const auto sources = platform::NameGazetteerSources::standard();
    std::vector<fs::path> lists = {sources.wordLists / "humannames.txt", sources.wordLists / "people-names.txt",
                                   sources.wordLists / "cities.pbf", sources.wordLists / "spoken-words.json",
                                   sources.isoCodes / "iso_3166-1.json", sources.isoCodes / "iso_3166-2.json",
                                   sources.isoCodes / "iso_639-2.json"};
    lists.insert(lists.end(), sources.englishWords.begin(), sources.englishWords.end());
    bool listMissing = false;
    for (const auto& list : lists) {
        const std::string identity = fileIdentityText(list);
        // An existing file's identity ends in digits, so this suffix can't be mistaken for part of
        // a path.
        listMissing = listMissing || identity.ends_with(" missing");
        text += "list " + identity + "\n";
    }
    // One absent list is enough to name the tagger, and doing this after the loop enters it once
    // however many are absent.
    if (listMissing) inputs.missing.push_back(IdentifierDetector::nameTagger);

    // Starts true so that a throw while finding the model's directory leaves the model counted as
    // missing.
    bool modelMissing = true;
    try {
        const fs::path model = pii::BundledModel::directory();
        for (const char* name : {pii::OutboundShadrelDetector::modelFileName, pii::OutboundShadrelDetector::configFileName,
                                 pii::OutboundShadrelDetector::vocabularyFileName})
            text += "model " + fileIdentityText(model / name) + "\n";
        modelMissing = !fs::is_regular_file(model / pii::OutboundShadrelDetector::modelFileName);
        if (!modelMissing) text += "runtime " + fileIdentityText(platform::MLRuntime::libraryPath()) + "\n";
    } catch (const std::exception&) {
        text += "model missing\n";
    }
    if (modelMissing) inputs.missing.push_back(IdentifierDetector::identifierModel);

    // The data detector reads phone numbers for the locale's region first.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An unset variable gives the same line as an empty one.
        text += std::string("locale ") + name + "=" + (value ? value : "") + "\n";
    }
    inputs.fingerprint = std::move(text);
    return inputs;
}

} // namespace

const DetectionInputs& DetectionInputs::current() {
    // Initialisation of a local static is thread-safe: concurrent first callers wait for one
    // result. Files changed later in the process don't alter it.
    static const DetectionInputs inputs = workOut();
    return inputs;
}

// A report with no unavailable detectors gives true. If only the name tagger is in the missing
// list, a report lacking both it and the identifier model gives false.
bool DetectionInputs::explains(const DetectionReport& report) const {
    return std::all_of(report.detectorsUnavailable.begin(), report.detectorsUnavailable.end(),
                       [&](IdentifierDetector detector) {
                           return std::find(missing.begin(), missing.end(), detector) != missing.end();
                       });
}

} // namespace vellacord
