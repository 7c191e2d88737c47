// SPDX-License-Identifier: GPL-2.0-or-later
// Links: a recording packed into bytes and base64url. Free of zlib, so that the browser's
// page, which inflates with the browser's own DEFLATE, reads and packs runs with the same
// code; the DEFLATE half and the links themselves are in runlink_deflate.cpp.
#include "platform/runlink.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

namespace boppler {
namespace {

constexpr std::uint8_t kLinkFormat = 1;

// Which of the optional parts a packed recording holds.
constexpr unsigned kRules = 1, kClock = 2, kLimit = 4, kBestScore = 8, kDataSet = 16, kResult = 32;
// Parts added since the first links: a link without them has the same bytes as ever.
constexpr unsigned kPack = 64;
constexpr unsigned kEveryPart = 127;

// The one-byte codes of the keys: the named keys 0 to 8, the printable characters as
// themselves.
constexpr const char* kNamedKeyCodes[] = {"left", "right", "up", "down", "space", "enter", "esc", "backspace", "tab"};
constexpr std::size_t kNamedKeyCount = std::size(kNamedKeyCodes);

int keyCode(std::string_view key) {
    const std::string name = keyScriptName(key);
    for (std::size_t i = 0; i < kNamedKeyCount; ++i)
        if (name == kNamedKeyCodes[i]) return static_cast<int>(i);
    return name.size() == 1 ? static_cast<unsigned char>(name[0]) : -1;
}

// A key code's name in a key script; empty for a code that is none.
std::string keyName(std::uint8_t code) {
    if (code < kNamedKeyCount) return kNamedKeyCodes[code];
    if (code > ' ' && code < 127) return std::string(1, static_cast<char>(code));
    return "";
}

class Packer {
public:
    void byte(std::uint8_t b) { out_ += static_cast<char>(b); }
    void varint(std::uint64_t v) {
        for (; v >= 0x80; v >>= 7) byte(static_cast<std::uint8_t>(v | 0x80));
        byte(static_cast<std::uint8_t>(v));
    }
    void text(std::string_view s) {
        varint(s.size());
        out_ += s;
    }
    void number(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    void bytes(std::string_view raw) { out_ += raw; }
    std::string& out() { return out_; }

private:
    std::string out_;
};

// Reads what Packer wrote; any read past the end, or of a value out of its range, leaves
// it failed.
class Unpacker {
public:
    explicit Unpacker(std::string_view in) : in_(in) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == in_.size(); }
    std::size_t left() const { return in_.size() - at_; }

    std::uint8_t byte() {
        if (at_ >= in_.size()) return fail(), 0;
        return static_cast<std::uint8_t>(in_[at_++]);
    }
    // A number of at most `most`; 0 for none, the unpacker failed.
    std::uint64_t varint(std::uint64_t most) {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64 && ok_; shift += 7) {
            std::uint8_t b = byte();
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) {
                if (v <= most) return v;
                break;
            }
        }
        fail();
        return 0;
    }
    // Printable ASCII only: it becomes a line of the recording.
    std::string text(std::size_t longest) {
        std::size_t size = static_cast<std::size_t>(varint(longest));
        std::string s = bytes(size);
        for (char c : s)
            if (c < ' ' || c > '~') fail();
        return s;
    }
    float number() {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (!std::isfinite(f)) fail();
        return f;
    }
    std::string bytes(std::size_t n) {
        if (n > left()) return fail(), std::string();
        std::string s(in_.substr(at_, n));
        at_ += n;
        return s;
    }

    void fail() {
        ok_ = false;
        at_ = in_.size();
    }

private:
    std::string_view in_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

std::string hexOf(std::string_view raw) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

std::string rawOf(std::string_view hex) {
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1]));
    return out;
}

const char* stockDigest(std::string_view name) {
    for (const StockFile& f : stockData())
        if (name == f.name) return f.sha256;
    return nullptr;
}

constexpr std::size_t kLongestText = 64;
constexpr std::size_t kMostFiles = 256;

}  // namespace

bool packRecording(const Recording& r, std::string& bytes, std::string& error) {
    const RecordingHeader& h = r.header;
    const std::optional<std::string> limit = r.limit ? r.limit : h.limit;
    const std::optional<std::string> texts[] = {h.version, h.clock, limit, h.bestScore, h.pack};
    for (const std::optional<std::string>& line : texts) {
        if (!line || line->size() <= kLongestText) continue;
        error = "a link holds header lines of " + std::to_string(kLongestText) + " characters at most, not '" +
                printableQuote(*line) + "'";
        return false;
    }
    unsigned parts = (r.rules ? kRules : 0) | (h.clock ? kClock : 0) | (limit ? kLimit : 0) |
                     (h.bestScore ? kBestScore : 0) | (r.dataSet || !r.data.empty() ? kDataSet : 0) |
                     (r.result ? kResult : 0) | (h.pack ? kPack : 0);
    Packer p;
    p.byte(kLinkFormat);
    p.varint(parts);
    p.text(h.version);
    if (r.rules) p.varint(static_cast<std::uint64_t>(*r.rules));
    if (h.clock) p.text(*h.clock);
    if (limit) p.text(*limit);
    if (h.bestScore) p.text(*h.bestScore);
    if (parts & kDataSet) {
        p.bytes(rawOf(r.dataSet ? *r.dataSet : dataSetDigest(r.data)));
        std::vector<const DataDigest*> own;
        for (const DataDigest& d : r.data) {
            const char* stock = stockDigest(d.name);
            if (!stock || d.sha256 != stock) own.push_back(&d);
        }
        p.varint(own.size());
        for (const DataDigest* d : own) {
            p.text(d->name);
            p.bytes(rawOf(d->sha256));
        }
    }
    // The keys as two columns, the gaps between their ticks and then their codes: each
    // column repeats itself, which is what DEFLATE feeds on.
    std::vector<const PackedKey*> keys;
    for (const PackedKey& k : r.keys)
        if (keyCode(k.key()) >= 0) keys.push_back(&k);
    p.varint(keys.size());
    std::int64_t tick = 0;
    for (const PackedKey* k : keys) {
        p.varint(static_cast<std::uint64_t>(k->tick - tick));
        tick = k->tick;
    }
    for (const PackedKey* k : keys) p.byte(static_cast<std::uint8_t>(keyCode(k->key())));
    if (const std::optional<RunOutcome>& o = r.result) {
        p.number(o->stage);
        p.number(o->score);
        p.number(o->best);
        p.byte(static_cast<std::uint8_t>(o->end));
        p.varint(static_cast<std::uint64_t>(o->ticks));
        p.byte(o->speedKeys ? 1 : 0);
        p.varint(o->heard);
    }
    // The stage pack it was played on, last, so that everything before it lies where it
    // lay in the first links.
    if (h.pack) p.text(*h.pack);
    bytes = std::move(p.out());
    return true;
}

bool unpackRecording(std::string_view bytes, std::string& text, std::string& error) {
    Unpacker u(bytes);
    std::ostringstream out;
    if (u.byte() != kLinkFormat) {
        error = "the link is of a format this program does not know";
        return false;
    }
    const auto parts = static_cast<unsigned>(u.varint(kEveryPart));
    const std::string version = u.text(kLongestText);
    out << "# boppler " << (version.empty() ? "?" : version) << " session, from a link\n"
        << "# (a link leaves out the checkpoints and the stock data's digests; these are this program's)\n";
    if (parts & kRules) out << rulesLine(static_cast<int>(u.varint(1000000000))) << '\n';
    if (parts & kClock) out << "# clock " << u.text(kLongestText) << '\n';
    if (parts & kLimit) out << "# limit " << u.text(kLongestText) << '\n';
    if (parts & kBestScore) out << "# best score " << u.text(kLongestText) << '\n';
    if (parts & kDataSet) {
        out << dataSetLine(hexOf(u.bytes(16))) << '\n';
        std::vector<std::string> own;
        for (std::uint64_t n = u.varint(kMostFiles); n > 0 && u.ok(); --n) {
            std::string name = u.text(kLongestText);
            out << dataLine({name, hexOf(u.bytes(32))}) << '\n';
            own.push_back(name);
        }
        for (const StockFile& f : stockData())
            if (std::find(own.begin(), own.end(), f.name) == own.end()) out << dataLine({f.name, f.sha256}) << '\n';
    }
    // Every key takes at least two bytes, so the count cannot outgrow the link.
    const std::uint64_t count = u.varint(u.left() / 2);
    std::vector<std::int64_t> ticks;
    ticks.reserve(static_cast<std::size_t>(count));
    std::int64_t tick = 0;
    for (std::uint64_t i = 0; i < count && u.ok(); ++i) {
        tick += static_cast<std::int64_t>(u.varint(static_cast<std::uint64_t>(kLastRecordedTick)));
        if (tick > kLastRecordedTick) break;
        ticks.push_back(tick);
    }
    if (ticks.size() != count) {
        error = "the link's keys cannot be read";
        return false;
    }
    for (std::int64_t at : ticks) {
        const std::string name = keyName(u.byte());
        if (name.empty()) u.fail();
        out << keyLine(at, name) << '\n';
    }
    if (parts & kResult) {
        RunOutcome o;
        o.stage = u.number();
        o.score = u.number();
        o.best = u.number();
        const std::uint8_t end = u.byte();
        if (end > static_cast<std::uint8_t>(RunEnd::Error)) u.fail();
        o.end = static_cast<RunEnd>(end);
        o.ticks = static_cast<std::int64_t>(u.varint(static_cast<std::uint64_t>(kLastRecordedTick)));
        o.speedKeys = u.byte() != 0;
        o.heard = u.varint(static_cast<std::uint64_t>(kLastRecordedTick));
        out << resultLine(o) << '\n';
    }
    if (parts & kPack) out << packLine(u.text(kLongestText)) << '\n';
    if (!u.ok() || !u.atEnd()) {
        error = "the link is cut short or damaged";
        return false;
    }
    text = out.str();
    return true;
}

namespace {
constexpr char kBase64url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}

std::string base64url(std::string_view bytes) {
    std::string out;
    std::uint32_t bits = 0;
    int held = 0;
    for (unsigned char c : bytes) {
        bits = bits << 8 | c;
        held += 8;
        while (held >= 6) {
            held -= 6;
            out += kBase64url[(bits >> held) & 63];
        }
    }
    if (held > 0) out += kBase64url[(bits << (6 - held)) & 63];
    return out;
}

bool unbase64url(std::string_view text, std::string& bytes) {
    bytes.clear();
    std::uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        const char* at = c ? std::strchr(kBase64url, c) : nullptr;
        if (!at) return false;
        bits = bits << 6 | static_cast<std::uint32_t>(at - kBase64url);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    // What is left over must be the zero bits that pad the last byte out.
    return held < 6 && (bits & ((1u << held) - 1)) == 0;
}

}  // namespace boppler
