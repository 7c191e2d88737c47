// SPDX-License-Identifier: GPL-2.0-or-later
// Zip archives: the reader and the writer (platform/zip.h). Little-endian fields at fixed
// offsets, as the format's application note lays them out; packs/deflate.h does the raw
// DEFLATE and the CRC-32 (zlib on the desktop, the browser's own in the page).
#include "packs/zip.h"

#include "packs/deflate.h"

#include <cstdint>
#include <set>

namespace boppler {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50, kCentralSignature = 0x02014b50, kEndSignature = 0x06054b50;
constexpr std::size_t kLocalSize = 30, kCentralSize = 46, kEndSize = 22;
constexpr std::uint16_t kStored = 0, kDeflated = 8;
constexpr std::uint16_t kEncrypted = 1;
constexpr unsigned kUnixHost = 3, kLinkType = 0120000, kTypeMask = 0170000;
// The least a member's writer must have been: 2.0, stored and deflated members.
constexpr std::uint16_t kVersion = 20;
// 1980-01-01 00:00, the first moment a zip's time stamp can say.
constexpr std::uint16_t kFirstDate = (1 << 5) | 1;

std::uint32_t field(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

void put(std::string& out, std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string shownName(std::string_view name) {
    std::string out;
    for (char c : name.substr(0, 80)) out += c >= 0x20 && c < 0x7f ? c : '?';
    return "'" + out + (name.size() > 80 ? "...'" : "'");
}

// Empty when `name` is a plain relative path inside the archive; else why not.
std::string whyNotPlain(std::string_view name) {
    if (name.empty()) return "has no name";
    if (name.front() == '/') return "is an absolute path";
    if (name.size() >= 2 && name[1] == ':') return "names a drive";
    for (char c : name)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "holds a backslash or a control character";
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        if (name.substr(start, slash - start) == "..") return "leaves the archive ('..')";
        start = slash + 1;
    }
    return "";
}

// One member as the central directory gives it.
struct CentralEntry {
    std::string name;
    unsigned madeBy = 0, flags = 0, method = 0;
    std::uint32_t crc = 0, attributes = 0;
    std::size_t packedSize = 0, size = 0, local = 0;
};

// Where the end record is: the last thing in the archive, after a comment of at most 64 KiB.
std::size_t endRecord(std::string_view archive) {
    if (archive.size() < kEndSize) return std::string_view::npos;
    for (std::size_t at = archive.size() - kEndSize + 1; at-- > 0 && archive.size() - at <= kEndSize + 0xffff;)
        if (field(archive, at, 4) == kEndSignature && at + kEndSize + field(archive, at + 20, 2) == archive.size())
            return at;
    return std::string_view::npos;
}

// The central directory's entry at `at` (the `i`th, counted from 0), moving `at` past it.
bool readEntry(std::string_view archive, std::size_t directoryEnd, std::size_t i, std::size_t& at, CentralEntry& e,
               std::string& error) {
    if (directoryEnd - at < kCentralSize || field(archive, at, 4) != kCentralSignature) {
        error = "member " + std::to_string(i + 1) + " of the central directory cannot be read";
        return false;
    }
    e.madeBy = field(archive, at + 4, 2) >> 8;
    e.flags = field(archive, at + 8, 2);
    e.method = field(archive, at + 10, 2);
    e.crc = field(archive, at + 16, 4);
    e.packedSize = field(archive, at + 20, 4);
    e.size = field(archive, at + 24, 4);
    const std::size_t nameSize = field(archive, at + 28, 2), extra = field(archive, at + 30, 2),
                      comment = field(archive, at + 32, 2);
    e.attributes = field(archive, at + 38, 4);
    e.local = field(archive, at + 42, 4);
    if (directoryEnd - at - kCentralSize < nameSize + extra + comment) {
        error = "member " + std::to_string(i + 1) + " of the central directory runs past its end";
        return false;
    }
    e.name = std::string(archive.substr(at + kCentralSize, nameSize));
    at += kCentralSize + nameSize + extra + comment;
    return true;
}

// What is wrong with an entry before any of its data is read: its name, its kind, its
// method and its size against what the archive may still unpack ("" when nothing is).
std::string entryFault(const CentralEntry& e, std::set<std::string, std::less<>>& names, std::size_t& total,
                       const ZipLimits& limits) {
    const std::string shown = "member " + shownName(e.name);
    if (std::string why = whyNotPlain(e.name); !why.empty()) return shown + " " + why;
    if (e.madeBy == kUnixHost && ((e.attributes >> 16) & kTypeMask) == kLinkType) return shown + " is a symbolic link";
    if (!names.insert(e.name).second) return shown + " is there twice";
    if (e.flags & kEncrypted) return shown + " is encrypted";
    if (e.method != kStored && e.method != kDeflated)
        return shown + " is packed by method " + std::to_string(e.method) + " (only stored and deflated are read)";
    if (e.size > limits.member || e.size > limits.total - total)
        return shown + " is too large (" + std::to_string(e.size) + " bytes unpacked)";
    total += e.size;
    return "";
}

// The entry's bytes, found through its local header and unpacked; "" or what is wrong.
std::string memberData(std::string_view archive, std::size_t directory, const CentralEntry& e, std::string& out) {
    const std::string shown = "member " + shownName(e.name);
    if (e.local > directory || directory - e.local < kLocalSize || field(archive, e.local, 4) != kLocalSignature)
        return shown + ": its local header cannot be read";
    const std::size_t localName = field(archive, e.local + 26, 2), localExtra = field(archive, e.local + 28, 2);
    const std::size_t data = e.local + kLocalSize + localName + localExtra;
    if (data > directory || archive.substr(e.local + kLocalSize, localName) != e.name ||
        field(archive, e.local + 8, 2) != e.method)
        return shown + ": its local header does not match the central directory";
    if (e.packedSize > directory - data || (e.method == kStored && e.packedSize != e.size))
        return shown + ": its data runs past the end of the members";
    const std::string_view packed = archive.substr(data, e.packedSize);
    if (e.method == kStored)
        out = std::string(packed);
    else if (!inflateMember(packed, e.size, out))
        return shown + ": its deflated data is damaged or not " + std::to_string(e.size) + " bytes long";
    if (crc32Of(out) != e.crc)
        return shown + ": its CRC does not match (the archive is damaged)";
    if (e.name.back() == '/' && !out.empty()) return shown + " is a folder with data";
    return "";
}

}  // namespace

bool readZip(std::string_view archive, std::vector<ZipMember>& members, std::string& error, const ZipLimits& limits) {
    members.clear();
    if (archive.size() > limits.archive) {
        error = "larger than " + std::to_string(limits.archive >> 20) + " MiB";
        return false;
    }
    const std::size_t end = endRecord(archive);
    if (end == std::string_view::npos) {
        error = "not a zip archive (no end of its central directory)";
        return false;
    }
    const std::size_t count = field(archive, end + 10, 2), directorySize = field(archive, end + 12, 4),
                      directory = field(archive, end + 16, 4);
    if (field(archive, end + 4, 2) != 0 || field(archive, end + 6, 2) != 0 || field(archive, end + 8, 2) != count) {
        error = "spans more than one disk";
        return false;
    }
    if (count == 0xffff || directory == 0xffffffff || directory > end || directorySize > end - directory) {
        error = "a central directory that does not fit (or a Zip64 archive, which is not read)";
        return false;
    }
    if (count > limits.members) {
        error = "more than " + std::to_string(limits.members) + " members";
        return false;
    }
    std::set<std::string, std::less<>> names;
    std::size_t total = 0, at = directory;
    for (std::size_t i = 0; i < count; ++i) {
        CentralEntry entry;
        if (!readEntry(archive, directory + directorySize, i, at, entry, error)) return false;
        ZipMember member{entry.name, {}};
        error = entryFault(entry, names, total, limits);
        if (error.empty()) error = memberData(archive, directory, entry, member.data);
        if (!error.empty()) return false;
        if (entry.name.back() != '/') members.push_back(std::move(member));
    }
    return true;
}

std::string writeZip(const std::vector<ZipMember>& members) {
    std::string out, directory;
    for (const ZipMember& m : members) {
        std::string packed = deflateMember(m.data);
        const bool store = packed.empty() || packed.size() >= m.data.size();
        if (store) packed = m.data;
        const std::uint32_t crc = crc32Of(m.data);
        const std::size_t local = out.size();
        auto common = [&](std::string& to) {
            put(to, kVersion, 2);
            put(to, 0, 2);  // flags
            put(to, store ? kStored : kDeflated, 2);
            put(to, 0, 2);  // time
            put(to, kFirstDate, 2);
            put(to, crc, 4);
            put(to, static_cast<std::uint32_t>(packed.size()), 4);
            put(to, static_cast<std::uint32_t>(m.data.size()), 4);
            put(to, static_cast<std::uint32_t>(m.name.size()), 2);
            put(to, 0, 2);  // extra
        };
        put(out, kLocalSignature, 4);
        common(out);
        out += m.name;
        out += packed;
        put(directory, kCentralSignature, 4);
        put(directory, (kUnixHost << 8) | kVersion, 2);
        common(directory);
        put(directory, 0, 2);  // comment
        put(directory, 0, 2);  // disk
        put(directory, 0, 2);  // internal attributes
        put(directory, 0100644u << 16, 4);
        put(directory, static_cast<std::uint32_t>(local), 4);
        directory += m.name;
    }
    const std::size_t start = out.size();
    out += directory;
    put(out, kEndSignature, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, static_cast<std::uint32_t>(members.size()), 2);
    put(out, static_cast<std::uint32_t>(members.size()), 2);
    put(out, static_cast<std::uint32_t>(directory.size()), 4);
    put(out, static_cast<std::uint32_t>(start), 4);
    put(out, 0, 2);
    return out;
}

}  // namespace boppler
