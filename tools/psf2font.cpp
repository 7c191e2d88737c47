// psf2font: turns Linux console fonts (PSF1 or PSF2, 8 x 8 glyphs) into the game's code
// page 437 font table, written as a C++ source file on standard output.
//
// Usage:
//   psf2font [--note TEXT]... [--codepage 437|865] FONT [FONT...]
//
// Each FONT is an uncompressed .psf file, or "-" for standard input, so a packaged font can
// be piped straight in:
//   gzip -dc /usr/share/consolefonts/Uni2-VGA8.psf.gz | psf2font - > font8x8.cpp
// Every --note TEXT becomes one more line of the generated file's header comment; use it to
// record where the fonts came from and how the file was made.
//
// For each code 0..255 the tool takes the code's Unicode code point as the PC shows it
// (smiley, hearts, arrows and so on for 1..31 and 127) and looks it up in the fonts in the
// order given, so a later font only fills gaps of an earlier one. A font with a unicode
// table is looked up through it. A font without one is taken to hold its glyphs in the order
// of a PC code page, 437 unless a --codepage option before it names 865 (the Nordic page,
// which differs from 437 in three codes). A few symbols that fonts often file under a sister
// code point (beta for sharp s, the ohm sign for omega) are tried under that one next.
// Whatever is still missing falls back to the replacement-character glyph (or blank) and is
// listed on standard error. Codes 0, 32 and 255 are always blank.
//
// The unicode tables of some packaged fonts are wrong (several console-setup 8 x 8 fonts file
// box-drawing pieces under Greek letters), so look at the result before committing it.
//
// Exit status: 0 when every code found a glyph, 1 when some fell back, 2 on bad input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Glyph = std::vector<std::uint8_t>;  // eight rows, bit 7 the leftmost pixel

constexpr int kCells = 8;

// What each code of the PC's code page shows, as Unicode.
constexpr char32_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The Nordic page 865 shows these in place of page 437's cent, yen and right guillemet.
constexpr struct {
    int code;
    char32_t shows;
} kCp865Changes[] = {{0x9B, 0x00F8}, {0x9D, 0x00D8}, {0xAF, 0x00A4}};

// Sister code points that fonts often use for the same PC symbol.
const std::multimap<char32_t, char32_t> kSisters = {
    {0x25BA, 0x25B6}, {0x25C4, 0x25C0}, {0x2219, 0x2022}, {0x00DF, 0x03B2},
    {0x00B5, 0x03BC}, {0x03A9, 0x2126}, {0x03A3, 0x2211}, {0x03B5, 0x2208},
    {0x03C6, 0x03D5}, {0x03C6, 0x2205}, {0x03B4, 0x00F0}, {0x2261, 0x2630},
};

struct Font {
    std::string name;
    std::vector<Glyph> glyphs;
    std::map<char32_t, int> index;  // code point to glyph number
};

[[noreturn]] void fail(const std::string& name, const std::string& why) {
    std::cerr << "psf2font: " << name << ": " << why << "\n";
    std::exit(2);
}

std::uint32_t readLe(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

void readGlyphs(Font& font, const std::string& b, std::size_t at, std::size_t count,
                std::size_t glyphBytes) {
    if (at + count * glyphBytes > b.size())
        fail(font.name, "file ends inside the glyphs");
    for (std::size_t g = 0; g < count; ++g) {
        auto first = b.begin() + static_cast<std::ptrdiff_t>(at + g * glyphBytes);
        font.glyphs.emplace_back(first, first + kCells);
    }
}

// Only single code points name a glyph; combining sequences (after 0xFFFE) are skipped.
void readPsf1Table(Font& font, const std::string& b, std::size_t at) {
    for (int g = 0; g < static_cast<int>(font.glyphs.size()); ++g) {
        bool inSequence = false;
        for (;; at += 2) {
            if (at + 2 > b.size())
                fail(font.name, "file ends inside the unicode table");
            std::uint32_t u = readLe(b, at, 2);
            if (u == 0xFFFF)
                break;
            if (u == 0xFFFE)
                inSequence = true;
            else if (!inSequence)
                font.index.emplace(u, g);
        }
        at += 2;
    }
}

// PSF2 tables hold UTF-8; 0xFE starts a combining sequence and 0xFF ends a glyph's entry.
void readPsf2Table(Font& font, const std::string& b, std::size_t at) {
    for (int g = 0; g < static_cast<int>(font.glyphs.size()); ++g) {
        bool inSequence = false;
        for (;;) {
            if (at >= b.size())
                fail(font.name, "file ends inside the unicode table");
            auto lead = static_cast<unsigned char>(b[at++]);
            if (lead == 0xFF)
                break;
            if (lead == 0xFE) {
                inSequence = true;
                continue;
            }
            int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
            char32_t u = more == 0 ? lead : lead & (0x3F >> more);
            for (; more > 0 && at < b.size(); --more)
                u = (u << 6) | (static_cast<unsigned char>(b[at++]) & 0x3F);
            if (!inSequence)
                font.index.emplace(u, g);
        }
    }
}

void parsePsf1(Font& font, const std::string& b) {
    auto mode = static_cast<unsigned char>(b[2]);
    auto height = static_cast<unsigned char>(b[3]);
    if (height != kCells)
        fail(font.name, "glyphs are 8 x " + std::to_string(height) + ", not 8 x 8");
    std::size_t count = (mode & 0x01) ? 512 : 256;
    readGlyphs(font, b, 4, count, height);
    if (mode & 0x06)
        readPsf1Table(font, b, 4 + count * height);
}

void parsePsf2(Font& font, const std::string& b) {
    if (b.size() < 32)
        fail(font.name, "header is cut short");
    std::uint32_t headerSize = readLe(b, 8, 4);
    std::uint32_t flags = readLe(b, 12, 4);
    std::uint32_t count = readLe(b, 16, 4);
    std::uint32_t glyphBytes = readLe(b, 20, 4);
    std::uint32_t height = readLe(b, 24, 4);
    std::uint32_t width = readLe(b, 28, 4);
    if (width != kCells || height != kCells)
        fail(font.name, "glyphs are " + std::to_string(width) + " x " + std::to_string(height) +
                            ", not 8 x 8");
    if (glyphBytes < kCells || count > 65536)
        fail(font.name, "header sizes make no sense");
    readGlyphs(font, b, headerSize, count, glyphBytes);
    if (flags & 0x01)
        readPsf2Table(font, b, headerSize + std::size_t{count} * glyphBytes);
}

// A font without a unicode table holds its glyphs in code page order.
void indexByCodePage(Font& font, int codePage) {
    std::map<int, char32_t> shows;
    for (int code = 0; code < 256; ++code)
        shows[code] = kCp437[code];
    if (codePage == 865)
        for (const auto& change : kCp865Changes)
            shows[change.code] = change.shows;
    for (const auto& [code, u] : shows)
        if (static_cast<std::size_t>(code) < font.glyphs.size())
            font.index.emplace(u, code);
}

Font loadFont(const std::string& path, int codePage) {
    Font font{path == "-" ? "<stdin>" : path, {}, {}};
    std::string bytes;
    if (path == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            fail(font.name, "cannot be opened");
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (bytes.size() >= 4 && readLe(bytes, 0, 4) == 0x864AB572)
        parsePsf2(font, bytes);
    else if (bytes.size() >= 4 && readLe(bytes, 0, 2) == 0x0436)
        parsePsf1(font, bytes);
    else
        fail(font.name, "not a PSF font (gunzip it first?)");
    if (font.index.empty())
        indexByCodePage(font, codePage);
    return font;
}

struct Found {
    Glyph glyph;
    std::size_t font = 0;
};

std::optional<Found> findCodePoint(const std::vector<Font>& fonts, char32_t u) {
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        auto it = fonts[f].index.find(u);
        if (it != fonts[f].index.end())
            return Found{fonts[f].glyphs[static_cast<std::size_t>(it->second)], f};
    }
    return std::nullopt;
}

std::optional<Found> findCode(const std::vector<Font>& fonts, int code) {
    char32_t u = kCp437[code];
    if (auto found = findCodePoint(fonts, u))
        return found;
    auto [first, last] = kSisters.equal_range(u);
    for (auto it = first; it != last; ++it)
        if (auto found = findCodePoint(fonts, it->second))
            return found;
    return std::nullopt;
}

bool isBlankCode(int code) { return code == 0x00 || code == 0x20 || code == 0xFF; }

std::string describe(int code) {
    char buf[48];
    if (code > 0x20 && code < 0x7F && code != '\\' && code != '\'')
        std::snprintf(buf, sizeof buf, "0x%02X '%c'", code, code);
    else
        std::snprintf(buf, sizeof buf, "0x%02X U+%04X", code, static_cast<unsigned>(kCp437[code]));
    return buf;
}

// One header line per font: how many codes it gave, and which ones when they are few.
void writeSources(const std::vector<Font>& fonts, const std::vector<int>& source) {
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        std::string codes;
        int count = 0;
        for (int code = 0; code < 256; ++code) {
            if (source[static_cast<std::size_t>(code)] != static_cast<int>(f))
                continue;
            char buf[8];
            std::snprintf(buf, sizeof buf, " %02X", code);
            codes += buf;
            ++count;
        }
        std::cout << "// " << fonts[f].name << ": " << count << " glyphs";
        if (count > 0 && count <= 8)
            std::cout << " (codes" << codes << ")";
        std::cout << "\n";
    }
}

void writeTable(const std::vector<Glyph>& table, const std::vector<Font>& fonts,
                const std::vector<int>& source, const std::vector<std::string>& notes) {
    std::cout << "// The 8x8 PC font, code page 437: row 0 first, bit 7 the leftmost pixel.\n"
                 "// Generated by tools/psf2font; do not edit by hand.\n";
    writeSources(fonts, source);
    for (const std::string& n : notes)
        std::cout << "// " << n << "\n";
    std::cout << "#include \"platform/font8x8.h\"\n\n"
                 "namespace boppler {\n\n"
                 "const unsigned char kFont8x8[256][8] = {\n";
    for (int code = 0; code < 256; ++code) {
        std::cout << "    {";
        for (int row = 0; row < kCells; ++row) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%02X", table[static_cast<std::size_t>(code)][row]);
            std::cout << buf << (row + 1 < kCells ? ", " : "");
        }
        std::cout << "},  // " << describe(code) << "\n";
    }
    std::cout << "};\n\n}  // namespace boppler\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> notes;
    std::vector<Font> fonts;
    int codePage = 437;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--note" && i + 1 < argc) {
            notes.emplace_back(argv[++i]);
        } else if (arg == "--codepage" && i + 1 < argc) {
            codePage = std::atoi(argv[++i]);
            if (codePage != 437 && codePage != 865)
                fail(argv[i], "code page must be 437 or 865");
        } else {
            fonts.push_back(loadFont(arg, codePage));
        }
    }
    if (fonts.empty()) {
        std::cerr << "usage: psf2font [--note TEXT]... [--codepage 437|865] FONT.psf|- ...\n";
        return 2;
    }

    Glyph blank(kCells, 0);
    std::optional<Found> replacement = findCodePoint(fonts, 0xFFFD);
    Glyph fallback = replacement ? replacement->glyph : blank;
    std::vector<Glyph> table;
    std::vector<int> source;  // font number per code; -1 for blanks and fallbacks
    int missing = 0;
    for (int code = 0; code < 256; ++code) {
        std::optional<Found> found;
        if (!isBlankCode(code)) {
            found = findCode(fonts, code);
            if (!found) {
                std::cerr << "psf2font: no glyph for " << describe(code) << "; using fallback\n";
                ++missing;
            }
        }
        table.push_back(found ? found->glyph : isBlankCode(code) ? blank : fallback);
        source.push_back(found ? static_cast<int>(found->font) : -1);
    }
    writeTable(table, fonts, source, notes);
    return missing == 0 ? 0 : 1;
}
