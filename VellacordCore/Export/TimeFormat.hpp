#pragma once
// Times and the integer conversion under every time text of the exports and the document model.

#include <cstdint>
#include <string>

namespace vellacord {

/// A non-finite value gives 0; otherwise the value rounded half away from zero and clamped to
/// [-1e12, 1e12].
std::int64_t clampedRoundedInt(double value);

/// The text forms of a time in seconds used by the review window, the summaries and the exports.
/// Negative and non-finite times give the zero time of each form.
struct TimeFormat {
    TimeFormat() = delete;

    /// "m:ss" below one hour, "h:mm:ss" from one hour; whole seconds rounded down.
    static std::string clock(double seconds);
    /// "hh:mm:ss"; whole seconds rounded down.
    static std::string hms(double seconds);
    /// "hh:mm:ss.mmm", rounded to the millisecond.
    static std::string vtt(double seconds);
    /// "hh:mm:ss,mmm", rounded to the millisecond.
    static std::string srt(double seconds);
    /// "hh:mm:ss.t", rounded to the tenth of a second.
    static std::string nvivo(double seconds);
    /// The MAXQDA time marker "#hh:mm:ss-t#", rounded to the tenth of a second.
    static std::string maxqda(double seconds);
};

} // namespace vellacord
