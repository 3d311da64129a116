#pragma once
// Debian's python3-jieba as the reference for the jieba HMM segmenter: its finalseg
// probabilities written as our three table files, and its own finalseg.cut on sample texts.
// Header-only so that the benchmark can use it too.

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport/RunCommand.hpp"

namespace halvenmoor::testing {

/// The system interpreter: python3-jieba installs into its packages, not into other pythons on PATH.
inline constexpr const char* jiebaPython = "/usr/bin/python3";

/// Modes: "tables DIR" writes the table files into DIR (values jieba lacks, and its -3.14e100,
/// become -3.14e38, which a 32-bit float holds); "cut" prints finalseg.cut of each input line as
/// words joined by "/"; "time" prints the seconds finalseg.cut takes over the whole input.
inline constexpr const char* jiebaReferenceScript = R"PY(
import struct, sys, time
from jieba import finalseg
mode = sys.argv[1]
def narrow(value):
    return max(value, -3.14e38)
if mode == "tables":
    folder = sys.argv[2]
    states = "BMES"
    with open(folder + "/jieba_hmm_start.bin", "wb") as f:
        for s in states:
            f.write(struct.pack("<f", narrow(finalseg.start_P.get(s, -3.14e100))))
    with open(folder + "/jieba_hmm_trans.bin", "wb") as f:
        for p in states:
            for s in states:
                f.write(struct.pack("<f", narrow(finalseg.trans_P[p].get(s, -3.14e100))))
    chars = set()
    for s in states:
        chars.update(finalseg.emit_P[s].keys())
    with open(folder + "/jieba_hmm_emit.bin", "wb") as f:
        for c in sorted(chars):
            if len(c) != 1:
                continue
            f.write(struct.pack("<I", ord(c)))
            for s in states:
                f.write(struct.pack("<f", narrow(finalseg.emit_P[s].get(c, -3.14e100))))
else:
    text = sys.stdin.buffer.read().decode("utf-8")
    lines = text.split("\n")
    if mode == "cut":
        out = ["/".join(finalseg.cut(line)) for line in lines]
        sys.stdout.buffer.write("\n".join(out).encode("utf-8"))
    else:
        start = time.perf_counter()
        for line in lines:
            for _ in finalseg.cut(line):
                pass
        print(time.perf_counter() - start)
)PY";

inline testsupport::CommandResult runJiebaReference(const std::vector<std::string>& arguments, const std::string& input = {}) {
    std::vector<std::string> command{jiebaPython, "-c", jiebaReferenceScript};
    command.insert(command.end(), arguments.begin(), arguments.end());
    testsupport::CommandOptions options;
    options.standardInput = input;
    auto result = testsupport::runCommand(command, options);
    if (!result.succeeded())
        throw std::runtime_error("python3-jieba reference failed (Debian's python3-jieba missing? scripts/setup): " +
                                 result.summary());
    return result;
}

/// Writes "jieba_hmm_start.bin", "jieba_hmm_trans.bin" and "jieba_hmm_emit.bin" into `folder`.
inline void writeJiebaTables(const std::filesystem::path& folder) { runJiebaReference({"tables", folder.string()}); }

/// jieba's finalseg.cut of each line (lines must not contain "/" or line breaks).
inline std::vector<std::vector<std::string>> jiebaFinalsegCut(const std::vector<std::string>& lines) {
    std::string input;
    for (std::size_t index = 0; index < lines.size(); ++index) input += (index ? "\n" : "") + lines[index];
    const auto output = runJiebaReference({"cut"}, input).standardOutput;
    std::vector<std::vector<std::string>> cuts;
    std::stringstream lineStream(output);
    std::string line;
    while (std::getline(lineStream, line)) {
        std::vector<std::string> words;
        std::stringstream wordStream(line);
        std::string word;
        while (std::getline(wordStream, word, '/')) words.push_back(word);
        cuts.push_back(words);
    }
    return cuts;
}

} // namespace halvenmoor::testing
