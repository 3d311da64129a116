/*
 * Brings one remote asset to a local path, or hands its body back as a string. ensure picks
 * between two routes by the descriptor's transfer mode: a data writer gets the body in memory
 * through checkedBody, a file mover gets a temporary file filled by streamDownload. Both routes
 * check for a 2xx status before the writer or mover runs, so an error page does not reach the
 * destination. The temporaries made here sit beside the destination and are removed again when a
 * step throws.
 */
#include "Halvenmoor/Download/AssetDownloader.hpp"

#include <fstream>
#include <random>
#include <system_error>

#include "Halvenmoor/Download/HubSession.hpp"
#include "Halvenmoor/Download/StreamingDownload.hpp"

namespace fs = std::filesystem;

namespace halvenmoor::AssetDownloader {
namespace {

// For model.bin the name is .model.bin. plus a random 64-bit number and .tmp, so two downloads of
// one asset do not write into the same file. Staying in the destination's folder normally keeps
// the later rename within one file system. The generator is per thread and needs no lock.
fs::path temporaryNextTo(const fs::path& destination) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    auto name = "." + destination.filename().string() + "." + std::to_string(generator()) + ".tmp";
    return destination.parent_path() / name;
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream output(file, std::ios::binary | std::ios::trunc);
    output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes can still fail to reach the file, for instance on a full disk. Flushing makes
    // that show in the stream state tested next; the destructor would drop the error.
    output.flush();
    if (!output) throw fs::filesystem_error("Could not write the file", file, std::make_error_code(std::errc::io_error));
}

/// The whole answer, refused unless it is 2xx.
std::string checkedBody(const std::string& url, const std::string& description, platform::URLSession& session,
                        const platform::CancellationToken& token) {
    auto [body, response] = translatingTransportErrors([&] { return session.data(platform::URLRequest(url), token); });
    if (response.statusCode < 200 || response.statusCode > 299)
        throw Error::invalidResponse(description, response.statusCode);
    return std::move(body);
}

} // namespace

Error::Error(std::string description, int statusCode)
    : std::runtime_error("Unexpected response (status " + std::to_string(statusCode) + ") while downloading " + description),
      description_(std::move(description)), statusCode_(statusCode) {}

Error Error::invalidResponse(std::string description, int statusCode) { return Error(std::move(description), statusCode); }

const DataWriter defaultDataWriter = [](const std::string& bytes, const fs::path& destination) {
    const auto temporary = temporaryNextTo(destination);
    try {
        writeFile(temporary, bytes);
        fs::rename(temporary, destination);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
};

const FileMover defaultFileMover = [](const fs::path& temporary, const fs::path& destination) {
    // symlink_status looks at the link itself, so a dangling link counts as present and is removed
    // too. The path must be free because copy_file below, given no overwrite option, fails on an
    // existing file.
    if (fs::exists(fs::symlink_status(destination))) fs::remove(destination);
    std::error_code error;
    fs::rename(temporary, destination, error);
    if (error == std::errc::cross_device_link) {
        fs::copy_file(temporary, destination);
        fs::remove(temporary);
    } else if (error) {
        throw fs::filesystem_error("Could not move the downloaded file", temporary, destination, error);
    }
};

fs::path ensure(const Descriptor& descriptor, platform::URLSession& session, const AppLogger& logger,
                const platform::CancellationToken& token) {
    std::error_code error;
    if (descriptor.skipIfExists && fs::exists(descriptor.destinationURL, error)) return descriptor.destinationURL;
    fs::create_directories(descriptor.destinationURL.parent_path());
    logger.info("Downloading " + descriptor.description + "\u2026");
    if (const auto* writer = std::get_if<DataWriter>(&descriptor.transferMode.value)) {
        (*writer)(checkedBody(descriptor.remoteURL, descriptor.description, session, token), descriptor.destinationURL);
    } else {
        // The body streams into a temporary file; only a 2xx answer is handed to the mover.
        const auto temporary = temporaryNextTo(descriptor.destinationURL);
        try {
            const auto response = streamDownload(platform::URLRequest(descriptor.remoteURL), temporary, 0,
                                                 descriptor.description, 0, 0, session.configuration(), nullptr,
                                                 nullptr, token);
            if (response.statusCode < 200 || response.statusCode > 299)
                throw Error::invalidResponse(descriptor.description, response.statusCode);
            // The mover needs a file to move, so a 2xx answer that left none behind becomes an
            // empty one.
            if (!fs::exists(temporary)) std::ofstream(temporary, std::ios::binary);
            std::get<FileMover>(descriptor.transferMode.value)(temporary, descriptor.destinationURL);
        } catch (...) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw;
        }
        // A custom mover may copy rather than move; what it leaves is removed here, and a file
        // already gone is no error.
        fs::remove(temporary, error);
    }
    logger.info("Cached " + descriptor.description + " at " + descriptor.destinationURL.string());
    return descriptor.destinationURL;
}

std::string fetchData(const std::string& from, const std::string& description, platform::URLSession& session,
                      const AppLogger& logger, const platform::CancellationToken& token) {
    logger.debug("Fetching " + description + " from " + from);
    return checkedBody(from, description, session, token);
}

} // namespace halvenmoor::AssetDownloader
