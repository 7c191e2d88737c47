// SPDX-License-Identifier: GPL-2.0-or-later
// SHA-256 as FIPS 180-4 defines it, fed in pieces: the digests a recording keeps of the
// data files a run read and of the game's state at its checkpoints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace boppler {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    void add(const void* bytes, std::size_t size);
    void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
    // The digest of everything added; the hasher is spent after it.
    Sha256Digest finish();

private:
    void block(const std::uint8_t* data);

    std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::uint8_t pending_[64] = {};
    std::size_t pendingSize_ = 0;
    std::uint64_t length_ = 0;  // bytes added
};

Sha256Digest sha256(std::string_view bytes);

// Lower-case hex, two digits a byte; `bytes` of the digest only (a checkpoint keeps 8).
std::string hexDigest(const Sha256Digest& digest, std::size_t bytes = 32);

}  // namespace boppler
