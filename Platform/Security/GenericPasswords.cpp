/*
 * Finds, adds and removes small secrets, trying the Secret Service over D-Bus and falling back to
 * an owner-only file when nothing answers there. Each operation opens its own short-lived session,
 * which closes itself when it goes out of scope. Opening yields null when no service is present
 * and throws when a present one fails; that difference decides whether the file fallback may be
 * used. Files are named by a hash of service and account, and a marker beside them remembers that
 * a key went to the keyring. Lookup checks the key file first, then the keyring, then the marker.
 */
#include "Platform/Security/GenericPasswords.hpp"

#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/OwnerOnly.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Security/SHA256.hpp"

namespace platform {
namespace {

// Built on first use, and the language makes that initialisation thread-safe.
const platform::Logger& keyringLogger() {
    static const platform::Logger logger("llc.kestravine.vellacord", "Keyring");
    return logger;
}

// The flag is shared by every GenericPasswords object in the process, so just the first key file
// to get here is named in the log; later ones pass silently.
void noteKeyInClear(const std::filesystem::path& file) {
    static std::once_flag once;
    std::call_once(once, [&] {
        keyringLogger().write(LogLevel::error, "No Secret Service answers: a key is kept in clear in the owner-only file " +
                                                   file.string() + " instead of a keyring.");
    });
}

// lstat does not follow links, so a symbolic link with a missing target still counts as present
// and find tries to read it instead of moving on to the keyring.
bool itemExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

constexpr const char* secretsName = "org.freedesktop.secrets";
constexpr const char* secretsPath = "/org/freedesktop/secrets";
constexpr const char* serviceInterface = "org.freedesktop.Secret.Service";
// Stored with each item and matched again on search, so changing it would leave items already in a
// keyring unfindable.
constexpr const char* schemaName = "llc.kestravine.vellacord.GenericPassword";

// Owns the strings sd-bus puts into an error. The text falls back from message to name, then to
// "no answer", which also covers a call that succeeded but whose reply could not be read.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
    std::string message() const { return error.message ? error.message : (error.name ? error.name : "no answer"); }
};

// Holds one reference to a message and drops it on destruction. Moving empties the source, so the
// reference is released once; a null message is fine because sd-bus ignores it.
struct MessageRef {
    sd_bus_message* message = nullptr;
    MessageRef() = default;
    MessageRef(MessageRef&& other) noexcept : message(std::exchange(other.message, nullptr)) {}
    MessageRef(const MessageRef&) = delete;
    MessageRef& operator=(const MessageRef&) = delete;
    ~MessageRef() { sd_bus_message_unref(message); }
};

// A session with the Secret Service on a private connection to the bus. The "plain" transfer is
// used: secrets travel unencrypted over the user's own bus socket and are never stored by us.
class SecretServiceSession {
public:
    // None when there is no bus or no Secret Service on it; throws when the service is there but
    // fails.
    static std::unique_ptr<SecretServiceSession> open(const std::optional<std::string>& busAddress) {
        sd_bus* bus = nullptr;
        if (busAddress) {
            if (sd_bus_new(&bus) < 0) return nullptr;
            // The client flag must be set before the start: it makes sd-bus introduce itself to a
            // message bus, as opposed to talking directly to a single peer.
            if (sd_bus_set_address(bus, busAddress->c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
                sd_bus_start(bus) < 0) {
                sd_bus_unref(bus);
                return nullptr;
            }
        } else if (sd_bus_open_user(&bus) < 0) {
            return nullptr;
        }
        // From here the session owns the connection, so every later return or throw closes it. Its
        // path is still empty, so no Close call is sent for a session that was never opened.
        std::unique_ptr<SecretServiceSession> session(new SecretServiceSession(bus));
        BusError error;
        MessageRef reply;
        if (sd_bus_call_method(bus, secretsName, secretsPath, serviceInterface, "OpenSession", &error.error,
                               &reply.message, "sv", "plain", "s", "") < 0) {
            // Both errors mean that nobody provides the service name, and null lets the caller use
            // a key file. Any other error throws, so a keyring that is merely failing does not
            // cause a key to be written in clear.
            if (sd_bus_error_has_name(&error.error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                sd_bus_error_has_name(&error.error, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
                return nullptr;
            throw KeychainError(KeychainError::Kind::unavailable,
                                "The keyring (Secret Service) did not answer: " + error.message());
        }
        // The reply holds a variant and then the session's object path. The variant has to be
        // skipped to reach the path, which points into the reply and is therefore copied into the
        // session before the reply is released.
        const char* path = nullptr;
        if (sd_bus_message_skip(reply.message, "v") < 0 || sd_bus_message_read(reply.message, "o", &path) < 0)
            throw KeychainError(KeychainError::Kind::unavailable, "The keyring (Secret Service) gave an unexpected answer.");
        session->path_ = path;
        return session;
    }

    // The Close call's result is ignored, as a destructor has nobody to report it to. It must come
    // before the connection is released.
    ~SecretServiceSession() {
        if (!path_.empty())
            sd_bus_call_method(bus_, secretsName, path_.c_str(), "org.freedesktop.Secret.Session", "Close", nullptr,
                               nullptr, "");
        sd_bus_flush_close_unref(bus_);
    }

    struct Found {
        std::vector<std::string> unlocked;
        std::vector<std::string> locked;
    };

    // SearchItems answers with two arrays, unlocked items first and locked ones second. Each
    // readPaths call consumes one array, so swapping the two calls would swap the lists.
    Found search(const std::string& service, const std::string& account) {
        MessageRef call;
        sd_bus_message_new_method_call(bus_, &call.message, secretsName, secretsPath, serviceInterface, "SearchItems");
        appendAttributes(call.message, service, account);
        MessageRef reply = send(call.message, "The keyring could not be searched");
        Found found;
        found.unlocked = readPaths(reply.message);
        found.locked = readPaths(reply.message);
        return found;
    }

    // Needs an unlocked item. The session path goes along because the service encodes the secret
    // for a particular session.
    std::string secret(const std::string& item) {
        MessageRef call;
        sd_bus_message_new_method_call(bus_, &call.message, secretsName, item.c_str(), "org.freedesktop.Secret.Item",
                                       "GetSecret");
        sd_bus_message_append(call.message, "o", path_.c_str());
        MessageRef reply = send(call.message, "The key could not be read from the keyring");
        const void* bytes = nullptr;
        std::size_t size = 0;
        // The secret is a structure of session path, parameters, value and content type. Skipping
        // "oay" passes the first two, leaving the value next. The bytes belong to the reply, so
        // they are copied with their length, which also preserves zero bytes inside a key.
        if (sd_bus_message_enter_container(reply.message, 'r', "oayays") < 0 ||
            sd_bus_message_skip(reply.message, "oay") < 0 ||
            sd_bus_message_read_array(reply.message, 'y', &bytes, &size) < 0)
            throw KeychainError(KeychainError::Kind::unavailable, "The keyring returned no key.");
        return std::string(static_cast<const char*>(bytes), size);
    }

    // The default collection's path; throws when there is none or it is locked.
    std::string unlockedDefaultCollection() {
        BusError error;
        MessageRef reply;
        const char* path = nullptr;
        if (sd_bus_call_method(bus_, secretsName, secretsPath, serviceInterface, "ReadAlias", &error.error,
                               &reply.message, "s", "default") < 0 ||
            sd_bus_message_read(reply.message, "o", &path) < 0)
            throw KeychainError(KeychainError::Kind::unavailable,
                                "The keyring's default collection could not be found: " + error.message());
        const std::string collection = path;
        // The Secret Service answers with the path "/" when the alias points to no collection.
        if (collection == "/")
            throw KeychainError(KeychainError::Kind::unavailable, "The keyring has no default collection to keep the key in.");
        // sd-bus writes a boolean property as an int, so this must not become a bool.
        int locked = 1;
        if (sd_bus_get_property_trivial(bus_, secretsName, collection.c_str(), "org.freedesktop.Secret.Collection",
                                        "Locked", &error.error, 'b', &locked) < 0)
            throw KeychainError(KeychainError::Kind::unavailable,
                                "The keyring's default collection did not answer: " + error.message());
        if (locked) throw KeychainError(KeychainError::Kind::locked, "The keyring is locked. Unlock it and try again.");
        return collection;
    }

    void create(const std::string& collection, const std::string& service, const std::string& account,
                const std::string& bytes, const std::string& label) {
        MessageRef call;
        sd_bus_message* m = nullptr;
        sd_bus_message_new_method_call(bus_, &call.message, secretsName, collection.c_str(),
                                       "org.freedesktop.Secret.Collection", "CreateItem");
        m = call.message;
        // The properties form a dictionary from names to variants. The label fits in one append,
        // but the attributes are themselves a dictionary, so their entry and variant are opened by
        // hand and closed from the inside out: variant, entry, array.
        sd_bus_message_open_container(m, 'a', "{sv}");
        sd_bus_message_append(m, "{sv}", "org.freedesktop.Secret.Item.Label", "s", label.c_str());
        sd_bus_message_open_container(m, 'e', "sv");
        sd_bus_message_append(m, "s", "org.freedesktop.Secret.Item.Attributes");
        sd_bus_message_open_container(m, 'v', "a{ss}");
        appendAttributes(m, service, account);
        sd_bus_message_close_container(m);
        sd_bus_message_close_container(m);
        sd_bus_message_close_container(m);
        // Same layout that secret() reads back: session path, parameters, value, content type. The
        // parameters stay empty because the plain transfer has none.
        sd_bus_message_open_container(m, 'r', "oayays");
        sd_bus_message_append(m, "o", path_.c_str());
        sd_bus_message_append_array(m, 'y', "", 0);
        sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
        sd_bus_message_append(m, "s", "application/octet-stream");
        sd_bus_message_close_container(m);
        // False for "replace": the service is asked not to overwrite an item with the same
        // attributes.
        sd_bus_message_append(m, "b", 0);
        MessageRef reply = send(m, "The key could not be stored in the keyring");
        const char* item = nullptr;
        const char* prompt = nullptr;
        sd_bus_message_read(reply.message, "oo", &item, &prompt);
        // An item path of "/" means the service wants a prompt answered first. No prompt is shown
        // here, so the call ends as locked; a reply that could not be read leaves the pointer null
        // and ends the same way.
        if (!item || std::string(item) == "/")
            throw KeychainError(KeychainError::Kind::locked, "The keyring asks to be unlocked before it keeps the key.");
    }

    // The outcome is dropped, in keeping with a removal that reports no failures.
    void remove(const std::string& item) {
        sd_bus_call_method(bus_, secretsName, item.c_str(), "org.freedesktop.Secret.Item", "Delete", nullptr, nullptr, "");
    }

private:
    // Takes over the caller's reference to the bus.
    explicit SecretServiceSession(sd_bus* bus) : bus_(bus) {}

    // Shared by search and create, because an item is found again by exactly these attributes. The
    // two uses must stay in step.
    static void appendAttributes(sd_bus_message* m, const std::string& service, const std::string& account) {
        sd_bus_message_open_container(m, 'a', "{ss}");
        sd_bus_message_append(m, "{ss}", "xdg:schema", schemaName);
        sd_bus_message_append(m, "{ss}", "service", service.c_str());
        sd_bus_message_append(m, "{ss}", "account", account.c_str());
        sd_bus_message_close_container(m);
    }

    // Sends and waits for the answer; a timeout of 0 selects sd-bus's default. The caller keeps
    // its reference to the call message.
    MessageRef send(sd_bus_message* call, const std::string& failure) {
        BusError error;
        MessageRef reply;
        if (sd_bus_call(bus_, call, 0, &error.error, &reply.message) < 0)
            throw KeychainError(KeychainError::Kind::unavailable, failure + ": " + error.message());
        return reply;
    }

    static std::vector<std::string> readPaths(sd_bus_message* reply) {
        std::vector<std::string> paths;
        if (sd_bus_message_enter_container(reply, 'a', "o") < 0)
            throw KeychainError(KeychainError::Kind::unavailable, "The keyring gave an unexpected answer.");
        const char* path = nullptr;
        while (sd_bus_message_read(reply, "o", &path) > 0) paths.emplace_back(path);
        // Leaving the array moves the reader on to whatever follows it, which search relies on for
        // its second list.
        sd_bus_message_exit_container(reply);
        return paths;
    }

    sd_bus* bus_;
    std::string path_;
};

void writeOwnerOnlyFile(const std::filesystem::path& folder, const std::filesystem::path& file, const std::string& bytes) {
    std::error_code error;
    // Parents are created with ordinary permissions; the last folder is made by mkdir with 0700,
    // so it is not open to others even briefly. For data/Keys that means Keys alone. A failure to
    // create the parents surfaces through mkdir, and EEXIST is accepted because another process
    // may have created the folder meanwhile.
    if (!std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder.parent_path(), error);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw FileError(folder, errno, "create the folder");
    }
    // Applied to a folder that already existed as well, before any key is written into it.
    setOwnerOnly(folder);
    writeFileAtomically(file, bytes, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Turns "<hash>.key" into "<hash>.keyring". The hash has no dot, so nothing else of the name is
// replaced.
std::filesystem::path markerFile(std::filesystem::path keyFile) { return keyFile.replace_extension(".keyring"); }

KeychainError keyringGone() {
    return KeychainError(KeychainError::Kind::unavailable,
                         "The keyring (Secret Service) that holds the key does not answer. Start it and try again.");
}

} // namespace

GenericPasswords::GenericPasswords(Options options) : options_(std::move(options)) {}

std::filesystem::path GenericPasswords::keyFile(const std::string& service, const std::string& account) const {
    // The zero byte keeps the pair unambiguous: without it "ab" with "c" and "a" with "bc" would
    // both hash "abc". Hashing also gives a fixed-length name free of slashes. Changing this
    // recipe would orphan existing files and markers.
    std::string name = service;
    name.push_back('\0');
    name += account;
    return options_.keyFileFolder / (SHA256::hexString(SHA256::hash(name)) + ".key");
}

std::optional<std::string> GenericPasswords::find(const std::string& service, const std::string& account) const {
    const auto file = keyFile(service, account);
    // A key file wins over the keyring, so a key saved while no service was running is still found
    // once one appears. An unreadable file is an error, not "none", since the caller would
    // otherwise add a second key.
    if (itemExists(file)) {
        try {
            auto bytes = readFileContents(file);
            noteKeyInClear(file);
            return bytes;
        } catch (const std::exception& failure) {
            throw KeychainError(KeychainError::Kind::keyFileFailed, std::string("The key file could not be read: ") + failure.what());
        }
    }
    auto session = SecretServiceSession::open(options_.busAddress);
    if (!session) {
        // The marker separates "the keyring is silent but has the key" from "no key was ever
        // made"; only the latter may answer none.
        if (itemExists(markerFile(file))) throw keyringGone();
        return std::nullopt;
    }
    const auto found = session->search(service, account);
    // If several unlocked items match, the first one is used. Locked matches matter only when
    // there is no unlocked one.
    if (!found.unlocked.empty()) return session->secret(found.unlocked.front());
    if (!found.locked.empty())
        throw KeychainError(KeychainError::Kind::locked, "The keyring that holds the key is locked. Unlock it and try again.");
    return std::nullopt;
}

GenericPasswords::Place GenericPasswords::add(const std::string& service, const std::string& account,
                                              const std::string& bytes, const std::string& label) const {
    const auto file = keyFile(service, account);
    auto session = SecretServiceSession::open(options_.busAddress);
    if (!session) {
        // Without this check a second, different key could be started in a file while the first
        // still sits in the keyring.
        if (itemExists(markerFile(file))) throw keyringGone();
        try {
            writeOwnerOnlyFile(options_.keyFileFolder, file, bytes);
        } catch (const std::exception& failure) {
            throw KeychainError(KeychainError::Kind::keyFileFailed, std::string("The key file could not be written: ") + failure.what());
        }
        noteKeyInClear(file);
        return Place::keyFile;
    }
    // The collection is looked up before create runs, so a missing or locked one throws before
    // anything is stored.
    session->create(session->unlockedDefaultCollection(), service, account, bytes, label);
    // Written only after the item is stored, so a failed create leaves no marker. A failure here
    // is just logged because the key is already kept; the cost is that a silent keyring later
    // looks like no item. The file is empty, as its presence is all that is tested.
    try {
        writeOwnerOnlyFile(options_.keyFileFolder, markerFile(file), "");
    } catch (const std::exception& failure) {
        keyringLogger().write(LogLevel::error, std::string("The keyring marker could not be written: ") + failure.what());
    }
    return Place::secretService;
}

void GenericPasswords::remove(const std::string& service, const std::string& account) const noexcept {
    const auto file = keyFile(service, account);
    // Errors go into this code instead of being thrown, and a file that does not exist is not an
    // error. The files go first, so they are removed even when the keyring cannot be reached.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    std::filesystem::remove(markerFile(file), ignored);
    try {
        if (auto session = SecretServiceSession::open(options_.busAddress)) {
            const auto found = session->search(service, account);
            // Deletes every match, locked or not, so duplicates with the same attributes are
            // covered too.
            for (const auto* list : {&found.unlocked, &found.locked})
                for (const auto& item : *list) session->remove(item);
        }
    } catch (const std::exception&) {
        // Removal never fails: a keyring that does not answer keeps its item.
    }
}

} // namespace platform
