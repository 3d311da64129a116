// Hashing a 2 GiB file, as the offline check of a large model does: our SHA-256 of a mirrored file
// against `sha256sum` on the same file, side by side in one run. The file is written once per run
// into the temporary folder and removed at exit; the first pass of each side warms the page cache.
//   quorbel_core_bench --benchmark_filter=FileHash

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Security/SHA256.hpp"
#include "QuorbelCore/Hub/LocalMirror.hpp"

namespace file_hash_bench {

namespace fs = std::filesystem;

const fs::path& largeHashFile() {
    static const fs::path path = [] {
        const fs::path file = fs::temp_directory_path() / ("quorbel-bench-hash-" + std::to_string(::getpid()) + ".bin");
        std::vector<char> block(1 << 20);
        std::mt19937_64 random(45);
        for (std::size_t at = 0; at + 8 <= block.size(); at += 8) {
            const auto value = random();
            std::memcpy(block.data() + at, &value, 8);
        }
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (int index = 0; index < 2048; ++index) {
            block[static_cast<std::size_t>(index)] ^= 0x5a;  // no two blocks alike
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        if (!out) throw std::runtime_error("cannot write " + file.string());
        std::atexit([] { std::error_code ignored; fs::remove(largeHashFile(), ignored); });
        return file;
    }();
    return path;
}

std::string sha256sumOf(const fs::path& file) {
    const std::string command = "sha256sum '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot start sha256sum");
    std::array<char, 65> digest{};
    if (std::fread(digest.data(), 1, 64, pipe.get()) != 64) throw std::runtime_error("sha256sum gave no digest");
    return std::string(digest.data(), 64);
}

void BM_FileHashOurs(benchmark::State& state) {
    const auto& file = largeHashFile();
    std::string digest;
    for (auto _ : state) digest = quorbel::computeFileHash(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(file)));
    state.SetLabel(digest.substr(0, 12));
}
BENCHMARK(BM_FileHashOurs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FileHashSha256sum(benchmark::State& state) {
    const auto& file = largeHashFile();
    std::string digest;
    for (auto _ : state) digest = sha256sumOf(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(file)));
    state.SetLabel(digest.substr(0, 12));
}
BENCHMARK(BM_FileHashSha256sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace file_hash_bench
