// SPDX-License-Identifier: GPL-2.0-or-later
// Links that hold a whole run: the recording packed small (docs/RECORDINGS.md has the
// exact bytes), squeezed with raw DEFLATE and written in base64url into the fragment of
// the browser page's address, which a browser never sends to any server. A page reads it
// back with what browsers have built in (DecompressionStream('deflate-raw')).
//
// A link leaves out what a replay can work out again: the checkpoints, and the digests of
// the data files that are the stock ones this program was built with (one digest of the
// whole data set stands for them). Desktop only: it needs zlib.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/recording.h"

namespace boppler {

// The page a link opens when no other is named: the one tools/web.sh serves.
inline constexpr std::string_view kDefaultLinkPage = "http://127.0.0.1:8080/";

// What marks the fragment of a link: PAGE#run=DATA.
inline constexpr std::string_view kLinkMark = "#run=";

// The shipped data files (data/ when this program was built) and their digests.
struct StockFile {
    const char* name;
    const char* sha256;
};
std::span<const StockFile> stockData();

// The recording's bytes as a link carries them, and back into a recording's text (the
// stock data's digests written out again). False, with `error`, for a recording a link
// cannot hold (a header line of more than 64 characters) or bytes that are no such
// recording.
bool packRecording(const Recording& recording, std::string& bytes, std::string& error);
bool unpackRecording(std::string_view bytes, std::string& text, std::string& error);

// Raw DEFLATE (no zlib header), as a link carries it; inflating stops with an error past
// `limit` bytes, so that a small link cannot unpack into a huge one.
std::string deflateRaw(std::string_view bytes);
bool inflateRaw(std::string_view bytes, std::size_t limit, std::string& out, std::string& error);

// base64url without padding (RFC 4648, section 5).
std::string base64url(std::string_view bytes);
bool unbase64url(std::string_view text, std::string& bytes);

// The link to `page` that holds `recording`; false, with `error`, as packRecording.
bool linkTo(std::string_view page, const Recording& recording, std::string& link, std::string& error);
// True when `text` holds a link (anything with "#run=" in it).
bool isLink(std::string_view text);
// A link's recording, as text. False, with `error`, when it holds none.
bool recordingFromLink(std::string_view link, std::string& text, std::string& error);

// A recording for --verify, --watch and --link: `source` is a file holding a recording or
// a link, or a link itself. False, with `error` saying why, when it cannot be read.
bool loadRecording(const std::string& source, Recording& recording, std::string& error);

}  // namespace boppler
