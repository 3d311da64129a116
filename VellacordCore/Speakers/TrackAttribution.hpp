#pragma once
// "You" from the separate microphone track of a two-track call: the loudness of both tracks in
// short frames, and the words whose microphone level is high enough and clearly above the call's.
// The same frame levels feed the silence guard.

#include <filesystem>
#include <string_view>
#include <vector>

#include "VellacordCore/Speakers/SpeakerTurn.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {

struct TrackAttribution {
    /// The speaker label of the user's own words.
    static constexpr std::string_view youLabel = "You";
    static constexpr double frameSeconds = 0.02;
    /// How far the microphone must be above the call, in decibels.
    static constexpr double marginDB = 8;
    /// The microphone level a word must exceed, in decibels.
    static constexpr double micFloorDB = -50;

    /// The root mean square of each frame of max(1, round(sampleRate × frameSeconds)) samples,
    /// the last frame holding what is left.
    static std::vector<float> frameRMS(const std::vector<float>& samples, double sampleRate, double frameSeconds);
    /// The frame levels of a file at 16 kHz framing. A 16 kHz mono file (a recorder track) is
    /// read ten seconds at a time; any other file is decoded whole with AudioSamples. Throws the
    /// reader's open and read errors and the decoder's errors.
    static std::vector<float> frameRMS(const std::filesystem::path& wavAt, double frameSeconds);

    /// The words in order, those loud enough on the microphone and at least `marginDB` above the
    /// call relabelled "You"; the others keep their speaker.
    static std::vector<Segment> assign(const std::vector<Segment>& words, const std::vector<float>& micRMS,
                                       const std::vector<float>& callRMS, double frameSeconds, double marginDB,
                                       double micFloorDB);
};

} // namespace vellacord
