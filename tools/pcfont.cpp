// SPDX-License-Identifier: GPL-2.0-or-later
// pcfont: turns the PC's 8 x 8 character set, written out as text, into the game's font
// table, a C++ source file on standard output.
//
// Usage:
//   pcfont FONT.txt > src/platform/font8x8.cpp
//
// FONT.txt holds one glyph a line, codes 00 to FF in order: the code in hex, then its eight
// rows from the top, each a byte in hex whose bit 7 is the leftmost pixel. Lines starting
// with "#" are comments; they are carried into the generated file's header, so the table
// always says where its glyphs came from. tools/pc-font-8x8.txt is the game's copy, byte for
// byte, of the PC's set as published beside the project (../shared/pc-font-8x8.txt, the VGA
// BIOS figures). The build never runs this tool: the table is committed, and the font test
// checks that it is exactly what this tool makes of the copy, and the copy the published
// file whenever that is there.
//
// Anything else in the file (a missing or repeated code, a row that is not a byte, a ninth
// row) is refused with the line number, exit status 2, and nothing is written.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kCodes = 256;
constexpr int kRows = 8;

// What each code of code page 437 shows, as Unicode, for the comment beside its glyph.
constexpr char32_t kCp437[kCodes] = {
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

struct Source {
    std::vector<std::string> comments;
    unsigned glyphs[kCodes][kRows] = {};
};

[[noreturn]] void fail(const std::string& where, const std::string& why) {
    std::cerr << "pcfont: " << where << ": " << why << "\n";
    std::exit(2);
}

// A two-digit hex byte, or -1.
int hexByte(const std::string& word) {
    if (word.size() != 2) return -1;
    int value = 0;
    for (char c : word) {
        int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

Source readSource(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) fail(name, "cannot be read");
    Source source;
    std::string line;
    int lineNumber = 0, next = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string where = name + ":" + std::to_string(lineNumber);
        if (!line.empty() && line[0] == '#') {
            std::size_t text = line.find_first_not_of("# ");
            source.comments.push_back(text == std::string::npos ? "" : line.substr(text));
            continue;
        }
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;) fields.push_back(w);
        if (fields.empty()) continue;
        if (next == kCodes) fail(where, "a glyph after code FF");
        if (hexByte(fields[0]) != next) {
            char want[12];  // room for any int, so that GCC sees no truncation
            std::snprintf(want, sizeof want, "%02X", next);
            fail(where, "expected the glyph of code " + std::string(want));
        }
        if (fields.size() != 1 + kRows) fail(where, "a glyph needs exactly 8 rows");
        for (int r = 0; r < kRows; ++r) {
            int row = hexByte(fields[static_cast<std::size_t>(1 + r)]);
            if (row < 0) fail(where, "row " + std::to_string(r + 1) + " is not a hex byte");
            source.glyphs[next][r] = static_cast<unsigned>(row);
        }
        ++next;
    }
    if (next != kCodes) fail(name, "ends after " + std::to_string(next) + " of 256 glyphs");
    return source;
}

std::string describe(int code) {
    char buf[48];
    if (code > 0x20 && code < 0x7F && code != '\\' && code != '\'')
        std::snprintf(buf, sizeof buf, "0x%02X '%c'", code, code);
    else
        std::snprintf(buf, sizeof buf, "0x%02X U+%04X", code, static_cast<unsigned>(kCp437[code]));
    return buf;
}

void writeTable(const Source& source, const std::string& name) {
    std::cout << "// SPDX-License-Identifier: GPL-2.0-or-later\n"
                 "// The 8x8 PC font, code page 437: row 0 first, bit 7 the leftmost pixel.\n"
                 "// Generated by tools/pcfont from " << name << "; do not edit by hand. Made again with:\n"
                 "//   build/pcfont " << name << " > src/platform/font8x8.cpp\n"
                 "// The source says of itself:\n";
    for (const std::string& c : source.comments)
        std::cout << "//   " << c << "\n";
    std::cout << "#include \"platform/font8x8.h\"\n\n"
                 "namespace boppler {\n\n"
                 "const unsigned char kFont8x8[256][8] = {\n";
    for (int code = 0; code < kCodes; ++code) {
        std::cout << "    {";
        for (int row = 0; row < kRows; ++row) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%02X", source.glyphs[code][row]);
            std::cout << buf << (row + 1 < kRows ? ", " : "");
        }
        std::cout << "},  // " << describe(code) << "\n";
    }
    std::cout << "};\n\n}  // namespace boppler\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pcfont FONT.txt > font8x8.cpp\n";
        return 2;
    }
    std::string name = argv[1];
    Source source = readSource(name);
    writeTable(source, name);
    std::cout.flush();
    return std::cout ? 0 : 1;
}
