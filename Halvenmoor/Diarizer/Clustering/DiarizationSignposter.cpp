/*
 * Creates the signpost emitter on first use and hands every caller that instance.
 */
#include "Halvenmoor/Diarizer/Clustering/DiarizationSignposter.hpp"

namespace halvenmoor {

const platform::Logger& diarizationSignposter() {
    static const platform::Logger signposter("com.halvenmoor.diarization", "PointsOfInterest");
    return signposter;
}

} // namespace halvenmoor
