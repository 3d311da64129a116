#pragma once
// Single auxiliary files over HTTP(S) (lexicon caches, grapheme-to-phoneme assets and the like):
// one request per call, no retries, resume or progress.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Net/URLSession.hpp"

namespace halvenmoor::AssetDownloader {

/// Receives the body in memory and writes it to the destination.
using DataWriter = std::function<void(const std::string& bytes, const std::filesystem::path& destination)>;
/// Moves the temporary file holding the body to the destination.
using FileMover = std::function<void(const std::filesystem::path& temporary, const std::filesystem::path& destination)>;

struct TransferMode {
    std::variant<DataWriter, FileMover> value;
    static TransferMode data(DataWriter writer) { return {std::move(writer)}; }
    static TransferMode file(FileMover mover) { return {std::move(mover)}; }
};

struct Descriptor {
    std::string description;
    std::string remoteURL;
    std::filesystem::path destinationURL;
    bool skipIfExists;
    TransferMode transferMode;
};

class Error : public std::runtime_error {
public:
    enum class Kind { invalidResponse };
    /// "Unexpected response (status <code>) while downloading <description>"; -1 for no HTTP status.
    static Error invalidResponse(std::string description, int statusCode);

    Kind kind() const { return kind_; }
    const std::string& description() const { return description_; }
    int statusCode() const { return statusCode_; }

private:
    Error(std::string description, int statusCode);
    Kind kind_ = Kind::invalidResponse;
    std::string description_;
    int statusCode_;
};

/// Writes atomically: a temporary file next to the destination, then a rename.
extern const DataWriter defaultDataWriter;
/// Removes a file at the destination, then moves the temporary file there.
extern const FileMover defaultFileMover;

/// Puts the asset in place (or leaves an existing one when asked) and returns the destination.
std::filesystem::path ensure(const Descriptor& descriptor, platform::URLSession& session, const AppLogger& logger,
                             const platform::CancellationToken& token = {});
/// The body of a 2xx answer.
std::string fetchData(const std::string& from, const std::string& description, platform::URLSession& session,
                      const AppLogger& logger, const platform::CancellationToken& token = {});

} // namespace halvenmoor::AssetDownloader
