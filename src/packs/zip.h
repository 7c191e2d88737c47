// SPDX-License-Identifier: GPL-2.0-or-later
// Zip archives, as a stage pack travels: a small reader of our own over an inflate (zlib's,
// or the browser's: packs/deflate.h), and the writer `bopasset pack` makes them with.
//
// The reader takes a whole archive in memory and trusts nothing in it. It reads the
// central directory (from the end record, no Zip64, one disk), and for each member its
// local header and data: stored or deflated, not encrypted, its sizes within the limits
// before anything is inflated, inflated to exactly the size the directory gives and held
// to its CRC-32. A member's name must be a plain relative path (no absolute path, no ".."
// step, no backslash, no drive letter) and no symbolic link; a name given twice is an
// error too, so that no reader can be shown another member than the one checked.
//
// The writer gives the same bytes for the same members: deflated at level 9 (stored where
// that is no smaller), one fixed time stamp, no extra fields, members in the order given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace boppler {

struct ZipMember {
    std::string name;  // '/' between folders; a folder's own entry ends in '/'
    std::string data;
    bool operator==(const ZipMember&) const = default;
};

struct ZipLimits {
    std::size_t archive = 16u << 20;  // the archive's own size
    std::size_t members = 256;        // entries in the central directory
    std::size_t member = 4u << 20;    // one member, unpacked
    std::size_t total = 16u << 20;    // all members, unpacked
};

// Called by pack loading and the fuzz target: every member of `archive`, folders left
// out. False with `error` saying what is wrong (naming the member where there is one).
bool readZip(std::string_view archive, std::vector<ZipMember>& members, std::string& error,
             const ZipLimits& limits = {});

// Called by `bopasset pack` and tests: the archive of `members`, in their order.
std::string writeZip(const std::vector<ZipMember>& members);

}  // namespace boppler
