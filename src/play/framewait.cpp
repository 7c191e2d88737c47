// SPDX-License-Identifier: GPL-2.0-or-later
// The frame wait: a busy wait, as the game has always paced itself. The clock does not
// wrap at midnight (the platform counts on past it), so plain subtraction is safe.
// frameDelay is read at every check, and a negative delay ends the wait at the first one.
#include "play/play.h"

namespace boppler {

void waitFrame(Game& g) {
    double t0 = g.pf.clockSeconds();
    while (!(g.pf.clockSeconds() - t0 > g.st.frameDelay)) {
    }
}

}  // namespace boppler
