// SPDX-License-Identifier: GPL-2.0-or-later
// A small file read whole without waiting on it: the player's settings file and the
// desktop's user-dirs.dirs. Anything may stand under such a name (a FIFO, which would
// block the open; a device, whose reads block or never end; a huge file), so the file is
// opened without blocking, refused unless it is a plain file, and read no further than a
// limit.
#pragma once

#include <cstddef>
#include <string>

namespace boppler {

enum class PlainFileRead {
    Whole,     // all of it is in `text`
    Cut,       // `text` holds the first `limit` bytes; the file has more
    Missing,   // nothing by that name (ENOENT)
    NotPlain,  // a folder, a FIFO, a device...
    Failed,    // it cannot be opened or read; `error` holds errno
};

// Called by the settings reader at start-up and by the pictures folder's lookup.
PlainFileRead readPlainFile(const std::string& path, std::size_t limit, std::string& text, int& error);

}  // namespace boppler
