// SPDX-License-Identifier: GPL-2.0-or-later
// Links, the half that needs zlib (desktop only): raw DEFLATE, the link made and read
// whole, and a recording loaded from a file or a link. The packing and base64url are in
// runlink.cpp, which the browser's page shares.
#include <sys/stat.h>
#include <zlib.h>

#include <cctype>
#include <cstring>

#include "platform/runlink.h"

namespace boppler {

std::string deflateRaw(std::string_view bytes) {
    z_stream z{};
    // Window bits below 0: raw DEFLATE, no zlib header or checksum.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, Z_FINISH);
    out.resize(done == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

bool inflateRaw(std::string_view bytes, std::size_t limit, std::string& out, std::string& error) {
    out.clear();
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        error = "cannot unpack the link";
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    char piece[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = sizeof piece;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(piece, sizeof piece - z.avail_out);
        if (out.size() > limit) {
            status = Z_MEM_ERROR;
            break;
        }
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // the stream ends early
    }
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) {
        error = out.size() > limit ? "the link unpacks into more than a recording can be"
                                   : "the link is cut short or damaged";
        out.clear();
    }
    return whole;
}

bool linkTo(std::string_view page, const Recording& recording, std::string& link, std::string& error) {
    std::string bytes;
    if (!packRecording(recording, bytes, error)) return false;
    link = std::string(page.substr(0, page.find('#'))) + std::string(kLinkMark) + base64url(deflateRaw(bytes));
    return true;
}

bool isLink(std::string_view text) { return text.find(kLinkMark) != std::string_view::npos; }

bool recordingFromLink(std::string_view link, std::string& text, std::string& error) {
    std::string_view data = link.substr(link.find(kLinkMark) + kLinkMark.size());
    data = data.substr(0, data.find_first_of(" \t\r\n&"));
    std::string packed, bytes;
    if (!unbase64url(data, packed)) {
        error = "the link's fragment is not base64url";
        return false;
    }
    // A recording packs into far fewer bytes than its text: a sixteenth of the largest
    // recording is room enough for any link.
    return inflateRaw(packed, kLargestRecording / 16, bytes, error) && unpackRecording(bytes, text, error);
}

namespace {

// A file that holds nothing but a link, on one line.
bool holdsLink(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return isLink(text) && text.find('\n') == std::string_view::npos && text.rfind("#", 0) != 0;
}

}  // namespace

bool loadRecording(const std::string& source, Recording& recording, std::string& error) {
    std::string text;
    struct stat info {};
    const bool file = ::stat(source.c_str(), &info) == 0 || !isLink(source);
    if (file) {
        if (!readRecordingFile(source, text, error)) return false;
        std::string unpacked;
        if (holdsLink(text)) {
            if (!recordingFromLink(text, unpacked, error)) {
                error = "'" + source + "': " + error;
                return false;
            }
            text = std::move(unpacked);
        }
    } else if (!recordingFromLink(source, text, error)) {
        return false;
    }
    if (readRecording(text, recording, error)) return true;
    error = (file ? "'" + source + "'" : std::string("the link")) + ": " + error;
    return false;
}

}  // namespace boppler
