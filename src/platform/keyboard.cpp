// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard buffer: 15 keys, oldest first; a key typed into a full buffer is lost.
//
// Devices hand over keys stamped with the tick at which they enter the buffer; keys enter
// only at tick boundaries, on every device, which is what lets a recorded session replay
// exactly.
#include <algorithm>

#include "platform/platform.h"
#include "platform/recording.h"

namespace boppler {

void Platform::deliverKeys() {
    arrivals_.clear();
    device_.pollKeys(currentTick(), arrivals_);
    for (TimedKey& key : arrivals_) {
        // Keep the pending list in tick order; equal ticks keep their order of arrival.
        auto at = std::upper_bound(pending_.begin(), pending_.end(), key.tick,
                                   [](std::int64_t t, const TimedKey& k) { return t < k.tick; });
        pending_.insert(at, std::move(key));
    }
    while (!pending_.empty() && pending_.front().tick <= currentTick()) {
        TimedKey& key = pending_.front();
        if (recorder_) writeRecordedKey(*recorder_, key.tick, key.key);
        if (static_cast<int>(buffer_.size()) < kKeyBufferSize) buffer_.push_back(std::move(key.key));
        pending_.pop_front();
    }
}

std::string Platform::readKey() {
    checkQuitRequest();
    deliverKeys();
    if (buffer_.empty() && waitRule_.keyPollWaits()) {
        // The game is polling for a key: nothing can arrive before the next tick.
        advanceTo((currentTick() + 1) * kPitPerTick);
        deliverKeys();
    }
    waitRule_.keyPolled(!buffer_.empty());
    if (buffer_.empty()) return "";
    std::string key = std::move(buffer_.front());
    buffer_.pop_front();
    return key;
}

}  // namespace boppler
