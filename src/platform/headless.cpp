// SPDX-License-Identifier: GPL-2.0-or-later
// The headless device: keys from a script, no waiting, nothing shown or heard.
#include "platform/headless.h"

#include <algorithm>
#include <cstring>

namespace boppler {

HeadlessDevice::HeadlessDevice(std::vector<ScriptKey> keys) {
    keys_.reserve(keys.size());
    std::uint32_t line = 0;
    for (const ScriptKey& k : keys) {
        PackedKey p;
        p.tick = keyEntryTick(k.seconds);
        p.line = line++;
        p.size = static_cast<std::uint8_t>(std::min<std::size_t>(k.key.size(), sizeof p.bytes));
        std::memcpy(p.bytes, k.key.data(), p.size);
        keys_.push_back(p);
    }
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const PackedKey& a, const PackedKey& b) { return a.tick < b.tick; });
}

HeadlessDevice::HeadlessDevice(KeyScript keys) : keys_(std::move(keys)) {}

void HeadlessDevice::pollKeys(std::int64_t nowTick, std::vector<TimedKey>& out) {
    // Only the keys that are due: the platform then never holds more than a few.
    for (; next_ < keys_.size() && keys_[next_].tick <= nowTick; ++next_)
        out.push_back({keys_[next_].tick, std::string(keys_[next_].key())});
}

}  // namespace boppler
