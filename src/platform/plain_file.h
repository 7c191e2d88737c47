// SPDX-License-Identifier: GPL-2.0-or-later
// A file read whole, never past a limit: the player's settings file, the desktop's
// user-dirs.dirs, a data folder's files, a pack's files and archive, key scripts and
// recordings. Anything may stand under such a name (a FIFO, which would block the open; a
// device, whose reads block or never end; a huge file; a link out of a pack's folder), so
// by default the file is opened without blocking, refused unless it is a plain file, and
// read no further than its limit; a reader that must not follow a link says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace boppler {

enum class PlainFileRead {
    Whole,     // all of it is in `text`
    Cut,       // `text` holds the first `limit` bytes; the file has more
    Missing,   // nothing by that name (ENOENT)
    NotPlain,  // a folder, a FIFO, a device... (with `pipesToo`: a folder)
    Link,      // a link, where `followLink` is false
    Failed,    // it cannot be opened or read; `error` holds errno
};

// What a reader takes under a name.
struct PlainFileRules {
    std::size_t limit = SIZE_MAX;  // bytes at most; one more and the read is Cut
    bool followLink = true;        // false: a link under the name is refused (Link)
    // A key script or a recording may come down a pipe (a shell's <(...)): then anything
    // but a folder is read to its end, and the open waits for a writer as a pipe's does.
    bool pipesToo = false;
};

// Called by each reader above when it reads its file; `error` is errno for Missing and
// Failed, else 0. On anything but Whole and Cut, `text` is empty.
PlainFileRead readFileBounded(const std::string& path, const PlainFileRules& rules, std::string& text, int& error);

// A plain file of at most `limit` bytes, through links. Called by the settings reader at
// start-up and by the pictures folder's lookup.
inline PlainFileRead readPlainFile(const std::string& path, std::size_t limit, std::string& text, int& error) {
    return readFileBounded(path, {.limit = limit}, text, error);
}

// What went wrong in a few words, for a message that names the file before them:
// "missing", "is a link", "not a plain file", "larger than 64 KiB", or the system's own
// words for `error`. Called by the data checker and the pack reader.
std::string plainFileTrouble(PlainFileRead result, int error, std::size_t limit);

}  // namespace boppler
