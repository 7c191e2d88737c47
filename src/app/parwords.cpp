// SPDX-License-Identifier: GPL-2.0-or-later
// The words for one stage of a par run (app/runs.h), shared by bopasset solve and the
// browser's stage editor so that both say the same of the same search.
#include <cstdio>

#include "app/runs.h"

namespace boppler {
namespace {

std::string secondsOf(std::int64_t pit) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(pit) / kPitHz);
    return text;
}

}  // namespace

std::string parStageWords(const ParStage& s, const SolveOptions& options, bool searchFigures) {
    const std::string bound = std::to_string(static_cast<int>(options.stageSeconds));
    std::string out;
    if (s.cleared) {
        out = "cleared in " + secondsOf(s.pit) + " of its " + bound + " s";
    } else {
        out = "none found within " + bound + " s of play";
        // A search that ends well inside the bound ended because the chaser caught every line.
        if (s.reached + 2 * kPitHz < static_cast<std::int64_t>(options.stageSeconds * kPitHz))
            out.append(" (the chaser caught every line of play by ").append(secondsOf(s.reached)).append(")");
    }
    if (!searchFigures) return out;
    char took[32];
    std::snprintf(took, sizeof took, "%.2f s", s.searchSeconds);
    return out.append("; search ").append(took).append(" (").append(std::to_string(s.frames)).append(" frames deep, ")
        .append(std::to_string(s.framesPlayed)).append(" frames played, beam ").append(std::to_string(options.beamWidth))
        .append(")");
}

}  // namespace boppler
