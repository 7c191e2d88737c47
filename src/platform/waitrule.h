// SPDX-License-Identifier: GPL-2.0-or-later
// The wait rule of the timing model, kept by the platform's clock and keyboard: the game
// waits only where it plainly polls. A clock read waits when the read before it found the
// same tick; a key poll waits when the poll before it found nothing and no clock read came
// between; any real work (drawing, sound, files) ends a polling run. One read never waits.
//
// It knows nothing of real time: every device, headless included, shares it, and how long
// a wait really takes is the device's business (devices/kit/pacer.h for the real ones).
#pragma once

#include <cstdint>

namespace boppler {

class WaitRule {
public:
    bool clockReadWaits(std::int64_t tick) const { return tick == pollTick_; }
    void clockRead(std::int64_t tick) {
        pollTick_ = tick;
        emptyKeyPolls_ = 0;
    }
    bool keyPollWaits() const { return emptyKeyPolls_ >= 1; }
    void keyPolled(bool found) { emptyKeyPolls_ = found ? 0 : emptyKeyPolls_ + 1; }
    void activity() {
        pollTick_ = -1;
        emptyKeyPolls_ = 0;
    }

private:
    std::int64_t pollTick_ = -1;  // tick of the last clock read while polling, -1: none
    int emptyKeyPolls_ = 0;
};

}  // namespace boppler
