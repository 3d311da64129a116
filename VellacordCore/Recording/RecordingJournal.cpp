/*
 * Converts recording journals to and from JSON and keeps one file per journal in a folder.
 * Decoding goes through small typed readers that throw on the first missing or mistyped value, and
 * loading turns such a throw into a skipped file. File names taken from a journal become paths
 * only through one plain-name check, which saving and removing apply to the id as well.
 */
#include "VellacordCore/Recording/RecordingJournal.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"

namespace vellacord {
namespace {

using Json = nlohmann::json;

// The reference points into the given object, so it is valid only while that object lives. The
// object must be a JSON object, which decode checks before its first read.
const Json& required(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw platform::JsonError(std::string("The journal has no \"") + key + "\".");
    return *found;
}

// The JSON type decides, not the value: 48000 is accepted, while 48000.0 is a floating-point
// number and is refused.
std::int64_t integer(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_number_integer()) throw platform::JsonError(std::string("\"") + key + "\" is not an integer.");
    return value.get<std::int64_t>();
}

std::string text(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_string()) throw platform::JsonError(std::string("\"") + key + "\" is not text.");
    return value.get<std::string>();
}

platform::Date date(const Json& object, const char* key) {
    const auto parsed = platform::Date::fromISO8601(text(object, key));
    if (!parsed) throw platform::JsonError(std::string("\"") + key + "\" is not an ISO 8601 date.");
    return *parsed;
}

// Reads the text first, so a value that is not a string is reported as such, and one outside the
// known names as unknown.
template <class T>
T enumeration(const Json& object, const char* key) {
    const auto parsed = fromRawValue<T>(text(object, key));
    if (!parsed) throw platform::JsonError(std::string("\"") + key + "\" has an unknown value.");
    return *parsed;
}

bool somethingAt(const std::filesystem::path& path) {
    struct stat info {};
    // lstat does not follow links, so a link whose target is gone still counts as something there.
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

// These words are stored in the journal files and read back by caseForRawValue; changing one makes
// journals already on disk undecodable.
std::string_view rawValue(RecordingJournal::Kind kind) {
    return kind == RecordingJournal::Kind::call ? "call" : "microphone";
}

std::string_view rawValue(RecordingJournal::State state) {
    switch (state) {
    case RecordingJournal::State::recording: return "recording";
    case RecordingJournal::State::paused: return "paused";
    case RecordingJournal::State::finished: return "finished";
    }
    // Reached only by a value outside the enumeration; the switch covers the named states.
    return "recording";
}

std::optional<RecordingJournal::Kind> caseForRawValue(std::type_identity<RecordingJournal::Kind>, std::string_view text) {
    if (text == "microphone") return RecordingJournal::Kind::microphone;
    if (text == "call") return RecordingJournal::Kind::call;
    return std::nullopt;
}

std::optional<RecordingJournal::State> caseForRawValue(std::type_identity<RecordingJournal::State>, std::string_view text) {
    // Matching through rawValue keeps both directions in step, but a new state must be added to
    // this list or its journals will not decode.
    for (auto state : {RecordingJournal::State::recording, RecordingJournal::State::paused, RecordingJournal::State::finished})
        if (rawValue(state) == text) return state;
    return std::nullopt;
}

// Refuses "a/b" and "..", but accepts "a..b" or a name that begins with a dot.
bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The parameters hide the members of the same name, so each initializer reads the argument.
// Members not listed keep their defaults from the declaration.
RecordingJournal::RecordingJournal(std::string id, Kind kind, const std::filesystem::path& folder, std::string output,
                                   std::vector<std::string> tracks, platform::Date startedAt, std::int64_t sampleRate,
                                   std::int64_t channels)
    : id(std::move(id)), kind(kind), folder(folder.string()), output(std::move(output)), tracks(std::move(tracks)),
      startedAt(startedAt), sampleRate(sampleRate), channels(channels), updatedAt(startedAt) {}

std::optional<std::filesystem::path> RecordingJournal::file(std::string_view name) const {
    // Appending an absolute path would replace the folder altogether, and ".." would climb out of
    // it, so the check comes before the join.
    if (!isPlainFileName(name)) return std::nullopt;
    return std::filesystem::path(folder) / name;
}

std::optional<std::filesystem::path> RecordingJournal::outputURL() const { return file(output); }

std::vector<std::filesystem::path> RecordingJournal::trackURLs() const {
    std::vector<std::filesystem::path> urls;
    // A refused name is dropped without an error, so the result can be shorter than tracks and its
    // indexes need not match.
    for (const auto& track : tracks)
        if (auto url = file(track)) urls.push_back(std::move(*url));
    return urls;
}

std::vector<std::filesystem::path> RecordingJournal::existingFiles() const {
    auto candidates = trackURLs();
    if (auto url = outputURL()) candidates.push_back(std::move(*url));
    std::vector<std::filesystem::path> files;
    for (size_t i = 0; i < candidates.size(); ++i) {
        // Searches only the candidates before this one, so the first mention wins: tracks "a.wav"
        // and "b.wav" with output "a.wav" give two paths. Paths are compared as written, without
        // resolving links.
        if (std::find(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(i), candidates[i]) !=
            candidates.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        if (somethingAt(candidates[i])) files.push_back(candidates[i]);
    }
    return files;
}

std::string RecordingJournal::encode() const {
    // decode requires each of these keys, so a key renamed or dropped here must change there as
    // well.
    Json object = {
        {"channels", channels},
        {"folder", folder},
        {"id", id},
        {"kind", std::string(rawValue(kind))},
        {"lastFlushedFrame", lastFlushedFrame},
        {"output", output},
        {"pauses", pauses},
        {"sampleRate", sampleRate},
        {"startedAt", startedAt.iso8601()},
        {"state", std::string(rawValue(state))},
        {"tracks", tracks},
        {"updatedAt", updatedAt.iso8601()},
    };
    // Written as the journals have always been written: every "/" escaped. A "/" can only
    // stand inside a string in JSON text, so escaping them all is exact.
    const std::string plain = platform::encodeJsonPretty(object);
    std::string escaped;
    // The extra 16 bytes leave room for that many escapes before the string has to grow.
    escaped.reserve(plain.size() + 16);
    for (const char c : plain) {
        // The text a/b becomes a\/b, which a JSON parser reads back as a/b.
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Fills the journal field by field and throws at the first problem, so a caller gets a whole
// journal or none. Extra keys are ignored. File names are taken as they stand; file() checks them
// when a path is asked for.
RecordingJournal RecordingJournal::decode(std::string_view textValue) {
    const Json object = platform::decodeJson(textValue);
    if (!object.is_object()) throw platform::JsonError("The journal is not a JSON object.");
    RecordingJournal journal;
    journal.channels = integer(object, "channels");
    journal.folder = text(object, "folder");
    journal.id = text(object, "id");
    journal.kind = enumeration<Kind>(object, "kind");
    journal.lastFlushedFrame = integer(object, "lastFlushedFrame");
    journal.output = text(object, "output");
    const Json& pauses = required(object, "pauses");
    if (!pauses.is_array()) throw platform::JsonError("\"pauses\" is not a list.");
    for (const Json& pause : pauses) {
        // Whole numbers pass as well as fractions, so a pause stored as 12 is read as 12.0.
        if (!pause.is_number()) throw platform::JsonError("\"pauses\" holds something other than numbers.");
        journal.pauses.push_back(pause.get<double>());
    }
    journal.sampleRate = integer(object, "sampleRate");
    journal.startedAt = date(object, "startedAt");
    journal.state = enumeration<State>(object, "state");
    const Json& tracks = required(object, "tracks");
    if (!tracks.is_array()) throw platform::JsonError("\"tracks\" is not a list.");
    for (const Json& track : tracks) {
        if (!track.is_string()) throw platform::JsonError("\"tracks\" holds something other than names.");
        journal.tracks.push_back(track.get<std::string>());
    }
    journal.updatedAt = date(object, "updatedAt");
    return journal;
}

std::filesystem::path RecordingJournalStore::defaultRoot() {
    return platform::StandardFolders::applicationSupport() / "Vellacord" / "Recordings in progress";
}

void RecordingJournalStore::save(const RecordingJournal& journal) const {
    const auto dataRoot = FilePermissions::appDataRoot();
    // The folder has to exist before the journal can be written into it.
    FilePermissions::ensureFolder(root, dataRoot);
    // The id names the file: it must stay a plain name inside the store.
    if (!isPlainFileName(journal.id)) throw platform::FileError(root / "", EINVAL, "save the journal in");
    FilePermissions::write(journal.encode(), root / (journal.id + ".json"), dataRoot);
}

std::vector<RecordingJournal> RecordingJournalStore::load() const {
    std::vector<RecordingJournal> journals;
    std::error_code error;
    std::filesystem::directory_iterator entries(root, error);
    // A root that is missing or cannot be opened gives an empty list, not an error.
    if (error) return journals;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        // The length test keeps the subtraction from wrapping below zero. For "abc.json", 8
        // characters, the comparison starts at 3.
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
        // The try block sits inside the loop so that one bad file costs only its own entry.
        try {
            journals.push_back(RecordingJournal::decode(platform::readFileContents(entry.path())));
        } catch (const std::exception&) {
            // Not a journal this version can read: it stays on disk, unseen.
        }
    }
    // Directory order is unspecified, hence the sort; journals with equal start times keep the
    // order in which they were read.
    std::stable_sort(journals.begin(), journals.end(),
                     [](const RecordingJournal& a, const RecordingJournal& b) { return a.startedAt < b.startedAt; });
    return journals;
}

void RecordingJournalStore::remove(std::string_view id) const {
    // Applies the same test as save, so an id that could not have been saved deletes nothing.
    if (!isPlainFileName(id)) return;
    std::error_code ignored;
    // The overload with an error code reports a failed deletion there instead of throwing, and a
    // file already gone is no error.
    std::filesystem::remove(root / (std::string(id) + ".json"), ignored);
}

} // namespace vellacord
