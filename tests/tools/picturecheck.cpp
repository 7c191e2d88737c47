// SPDX-License-Identifier: GPL-2.0-or-later
// picturecheck: compares a picture of the window (a screen capture) with the 320 x 200
// screen it shows (the game's own screenshot), both as binary PPM files.
//
//   picturecheck sharp WINDOW.ppm SCREEN.ppm X Y WIDTH HEIGHT
//       The picture fills WIDTH x HEIGHT at (X, Y), a whole multiple of 320 x 200: the
//       centre of every logical pixel must have exactly that pixel's colour.
//   picturecheck even WINDOW.ppm SCREEN.ppm X Y WIDTH HEIGHT
//       Any size: down the picture, every window row must show one logical row exactly or
//       lie between two neighbouring rows in every channel (blended, not torn); the
//       runs of exact rows of every logical row that can be told from its neighbours must
//       differ by at most one pixel; and most edges between rows that differ must be
//       blended. The same across, for columns.
//   picturecheck terminal-up CAPTURE COLUMNS ROWS [--ascii] [--basic]
//       CAPTURE is what `tmux capture-pane -e -p` read of a COLUMNS x ROWS pane that holds
//       the terminal device's picture: it must be up, more than 2000 of its pixels lit.
//   picturecheck terminal CAPTURE SCREEN.png COLUMNS ROWS [--ascii] [--basic]
//       The picture in the pane must be SCREEN.png (the game's own --screenshot of that
//       moment, as it writes it: 8-bit RGB, stored uncompressed), every one of its 320 x 200
//       pixels in its colour. The pane is read as the device lays the picture out: centred,
//       in half cells (upper half blocks, one column and two pixel rows a cell) in a pane of
//       320 x 100 and more, else in quadrant cells (2 x 2 pixels), 24-bit colours. A quadrant
//       cell shows two colours of its four pixels: where its block of the screen holds more,
//       each pixel need only show one of them. With --ascii the cells are the ASCII glyphs
//       that stand for the blocks (an underscore the lower half, and so on); with --basic
//       the screen's colours are expected as their nearest of the sixteen basic ones, and a
//       bright one may show dimmed where it had to be a cell's background.
// Prints what it found; exit status 0 when the picture passes, 1 when not, 2 on bad input.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

bool readPpm(const std::string& path, Image& image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    if (!(in >> magic >> image.width >> image.height >> maxval) || magic != "P6" || maxval != 255 ||
        image.width <= 0 || image.height <= 0)
        return false;
    in.get();
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size())));
}

bool same(const unsigned char* a, const unsigned char* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

bool between(const unsigned char* v, const unsigned char* a, const unsigned char* b) {
    for (int c = 0; c < 3; ++c)
        if (v[c] < std::min(a[c], b[c]) || v[c] > std::max(a[c], b[c]))
            return false;
    return true;
}

// One axis of the picture as lines: line i of the window (a row, or a column) sampled at
// the centres of the logical pixels along the other axis, and the logical lines likewise.
struct Axis {
    const char* name;
    int logical;  // logical lines (200 rows or 320 columns)
    int shown;    // window lines
    std::vector<std::vector<const unsigned char*>> window, screen;
};

Axis rows(const Image& w, const Image& s, int x0, int y0, int width, int height) {
    Axis a{"rows", s.height, height, {}, {}};
    for (int y = 0; y < height; ++y) {
        std::vector<const unsigned char*> line;
        for (int x = 0; x < s.width; ++x)
            line.push_back(w.at(x0 + (2 * x + 1) * width / (2 * s.width), y0 + y));
        a.window.push_back(line);
    }
    for (int y = 0; y < s.height; ++y) {
        std::vector<const unsigned char*> line;
        for (int x = 0; x < s.width; ++x)
            line.push_back(s.at(x, y));
        a.screen.push_back(line);
    }
    return a;
}

Axis columns(const Image& w, const Image& s, int x0, int y0, int width, int height) {
    Axis a{"columns", s.width, width, {}, {}};
    for (int x = 0; x < width; ++x) {
        std::vector<const unsigned char*> line;
        for (int y = 0; y < s.height; ++y)
            line.push_back(w.at(x0 + x, y0 + (2 * y + 1) * height / (2 * s.height)));
        a.window.push_back(line);
    }
    for (int x = 0; x < s.width; ++x) {
        std::vector<const unsigned char*> line;
        for (int y = 0; y < s.height; ++y)
            line.push_back(s.at(x, y));
        a.screen.push_back(line);
    }
    return a;
}

bool lineEquals(const std::vector<const unsigned char*>& a, const std::vector<const unsigned char*>& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}

bool lineBetween(const std::vector<const unsigned char*>& v, const std::vector<const unsigned char*>& a,
                 const std::vector<const unsigned char*>& b) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!between(v[i], a[i], b[i]))
            return false;
    return true;
}

bool checkEven(const Axis& a) {
    bool ok = true;
    std::vector<int> runs(static_cast<std::size_t>(a.logical), 0);
    int blendedEdges = 0;
    for (int i = 0; i < a.shown; ++i) {
        const int expected = (2 * i + 1) * a.logical / (2 * a.shown);
        bool exact = false, blended = false;
        for (int r = std::max(0, expected - 1); r <= std::min(a.logical - 1, expected + 1); ++r) {
            if (lineEquals(a.window[i], a.screen[r])) {
                exact = true;
                ++runs[r];
            }
        }
        for (int r = std::max(0, expected - 1); !exact && r <= std::min(a.logical - 2, expected); ++r)
            blended = blended || lineBetween(a.window[i], a.screen[r], a.screen[r + 1]);
        if (!exact && !blended) {
            std::cout << a.name << ": window line " << i << " is neither a logical line nor a blend of two\n";
            ok = false;
        }
        blendedEdges += blended;
    }
    // Only lines unlike their neighbours (two each way) have runs of their own.
    int lo = 1 << 30, hi = 0, told = 0, edges = 0;
    for (int r = 0; r < a.logical; ++r) {
        bool distinct = true;
        for (int d : {-2, -1, 1, 2})
            if (r + d >= 0 && r + d < a.logical && lineEquals(a.screen[r], a.screen[r + d]))
                distinct = false;
        if (r + 1 < a.logical && !lineEquals(a.screen[r], a.screen[r + 1]))
            ++edges;
        if (!distinct || r == 0 || r == a.logical - 1)
            continue;
        ++told;
        lo = std::min(lo, runs[r]);
        hi = std::max(hi, runs[r]);
    }
    std::cout << a.name << ": " << told << " logical lines told apart, exact runs " << lo << " to " << hi << ", "
              << blendedEdges << " blended window lines over " << edges << " edges\n";
    if (told > 0 && hi - lo > 1) {
        std::cout << a.name << ": runs differ by more than one pixel\n";
        ok = false;
    }
    if (told > 0 && lo < 1) {
        std::cout << a.name << ": a logical line has no window line of its own\n";
        ok = false;
    }
    if (a.shown % a.logical != 0 && a.shown > 2 * a.logical && blendedEdges * 2 < edges) {
        std::cout << a.name << ": most edges are torn, not blended\n";
        ok = false;
    }
    return ok;
}

// --- The game's own screenshot -----------------------------------------------------------

std::uint32_t be32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

bool refuse(std::string& why, const char* what) {
    why = what;
    return false;
}

// The PNG the game writes for --screenshot: 8-bit RGB without interlace, its zlib stream
// made of stored blocks. Anything else is bad input: this reads the game's pictures only.
bool readScreenshot(const std::string& path, Image& image, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return refuse(why, "not a PNG");
    std::string z;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length = be32(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (at + 12 + length > bytes.size()) return refuse(why, "cut off");
        if (type == "IHDR") {
            image.width = static_cast<int>(be32(bytes, at + 8));
            image.height = static_cast<int>(be32(bytes, at + 12));
            if (bytes.compare(at + 16, 5, std::string("\x08\x02\x00\x00\x00", 5)) != 0)
                return refuse(why, "not 8-bit RGB without interlace");
        } else if (type == "IDAT") {
            z += bytes.substr(at + 8, length);
        }
        at += 12 + length;
    }
    std::string raw;
    std::size_t at = 2;  // the zlib header
    for (bool last = false; !last;) {
        if (at + 5 > z.size() || (z[at] & 0x06) != 0) return refuse(why, "not stored uncompressed");
        last = z[at] & 1;
        const std::size_t n = static_cast<unsigned char>(z[at + 1]) | static_cast<unsigned char>(z[at + 2]) << 8;
        if (at + 5 + n > z.size()) return refuse(why, "cut off");
        raw += z.substr(at + 5, n);
        at += 5 + n;
    }
    const std::size_t row = static_cast<std::size_t>(image.width) * 3;
    if (image.width <= 0 || image.height <= 0 || raw.size() != (row + 1) * image.height)
        return refuse(why, "the wrong number of pixels");
    image.rgb.clear();
    for (int y = 0; y < image.height; ++y) {
        if (raw[y * (row + 1)] != 0) return refuse(why, "filtered rows");
        image.rgb.insert(image.rgb.end(), raw.begin() + y * (row + 1) + 1, raw.begin() + (y + 1) * (row + 1));
    }
    return true;
}

// --- The terminal's picture --------------------------------------------------------------

using Colour = int;                // 0xRRGGBB
constexpr Colour kDefault = -1;    // the terminal's own colour (SGR 0, 39, 49)
constexpr Colour kNotShown = -2;   // no cell of the pane covers the pixel

constexpr std::array<Colour, 16> kBasic = {0x000000, 0xaa0000, 0x00aa00, 0xaa5500, 0x0000aa, 0xaa00aa,
                                           0x00aaaa, 0xaaaaaa, 0x555555, 0xff5555, 0x55ff55, 0xffff55,
                                           0x5555ff, 0xff55ff, 0x55ffff, 0xffffff};

int channel(Colour c, int k) { return (c >> (16 - 8 * k)) & 0xff; }

// A colour as its nearest basic one; black only for the nearly black.
Colour nearestBasic(Colour c) {
    const int top = std::max({channel(c, 0), channel(c, 1), channel(c, 2)});
    int best = 0, bestDistance = -1;
    for (int i = top < 28 ? 0 : 1; i < 16; ++i) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d += (channel(c, k) - channel(kBasic[i], k)) * (channel(c, k) - channel(kBasic[i], k));
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return kBasic[best];
}

// The picture a pane shows: 320 x 200 pixels (kNotShown where no cell covers one), and how
// many pixels of the whole pane are lit (neither black nor the terminal's own colour).
struct Shown {
    std::vector<Colour> pixels = std::vector<Colour>(320 * 200, kNotShown);
    int lit = 0;
};

// The quarters of a cell its glyph inks: 8 upper left, 4 upper right, 2 lower left, 1
// lower right. The block characters are U+2580 to U+259F, "\xe2\x96" and one byte more.
int blockBits(unsigned char third) {
    static const std::map<unsigned char, int> bits = {
        {0x80, 12}, {0x84, 3},  {0x88, 15}, {0x8c, 10}, {0x90, 5},  {0x96, 2},  {0x97, 1}, {0x98, 8},
        {0x99, 11}, {0x9a, 9},  {0x9b, 14}, {0x9c, 13}, {0x9d, 4},  {0x9e, 6},  {0x9f, 7}};
    auto it = bits.find(third);
    return it == bits.end() ? 0 : it->second;
}

int asciiBits(char c) {
    static const std::string glyphs = " .,_']/J`\\[L\"7F#";  // by the quarters their ink covers
    const std::size_t at = glyphs.find(c);
    return at == std::string::npos ? 0 : static_cast<int>(at);
}

class PaneReader {
public:
    PaneReader(int columns, int rows, bool ascii)
        : quadrant_(!(columns >= 320 && rows >= 100)),
          ascii_(ascii),
          left_(quadrant_ ? (columns - 160) / 2 : (columns - 320) / 2),
          top_((rows - 100) / 2) {}

    void line(const std::string& text) {
        column_ = 0;
        for (std::size_t i = 0; i < text.size();) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == 0x1b) {
                i = escape(text, i + 1);
            } else if (c == 0xe2 && i + 2 < text.size()) {
                put(static_cast<unsigned char>(text[i + 1]) == 0x96 ? blockBits(static_cast<unsigned char>(text[i + 2])) : 0);
                i += 3;
            } else {
                put(ascii_ && c < 0x80 ? asciiBits(static_cast<char>(c)) : 0);
                ++i;
            }
        }
        ++row_;
    }
    const Shown& shown() const { return shown_; }

private:
    // After an ESC: a CSI sequence is read (SGR sets the colours), anything else is text.
    std::size_t escape(const std::string& text, std::size_t i) {
        if (i >= text.size() || text[i] != '[') return i;
        std::size_t end = i + 1;
        while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';')) ++end;
        if (end >= text.size() || !std::isalpha(static_cast<unsigned char>(text[end]))) return i;
        if (text[end] == 'm') sgr(text.substr(i + 1, end - i - 1));
        return end + 1;
    }

    void sgr(const std::string& params) {
        std::vector<int> a;
        for (std::size_t from = 0; from <= params.size();) {
            std::size_t to = params.find(';', from);
            if (to == std::string::npos) to = params.size();
            a.push_back(std::atoi(params.substr(from, to - from).c_str()));
            from = to + 1;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            const int v = a[i];
            if (v == 0) fg_ = bg_ = kDefault;
            else if (v == 39) fg_ = kDefault;
            else if (v == 49) bg_ = kDefault;
            else if ((v == 38 || v == 48) && i + 4 < a.size() && a[i + 1] == 2) {
                (v == 38 ? fg_ : bg_) = a[i + 2] << 16 | a[i + 3] << 8 | a[i + 4];
                i += 4;
            } else if (v >= 30 && v <= 37) fg_ = kBasic[v - 30];
            else if (v >= 90 && v <= 97) fg_ = kBasic[v - 90 + 8];
            else if (v >= 40 && v <= 47) bg_ = kBasic[v - 40];
            else if (v >= 100 && v <= 107) bg_ = kBasic[v - 100 + 8];
        }
    }

    void set(int x, int y, bool ink) {
        const Colour c = ink ? fg_ : bg_;
        if (c != 0 && c != kDefault) ++shown_.lit;
        if (x >= 0 && x < 320 && y >= 0 && y < 200) shown_.pixels[y * 320 + x] = c;
    }

    void put(int bits) {
        const int y = 2 * (row_ - top_);
        if (quadrant_) {
            const int x = 2 * (column_ - left_);
            set(x, y, bits & 8);
            set(x + 1, y, bits & 4);
            set(x, y + 1, bits & 2);
            set(x + 1, y + 1, bits & 1);
        } else {
            const int x = column_ - left_;
            set(x, y, bits & 8);
            set(x, y + 1, bits & 2);
        }
        ++column_;
    }

    bool quadrant_, ascii_;
    int left_, top_;
    int row_ = 0, column_ = 0;
    Colour fg_ = kDefault, bg_ = kDefault;
    Shown shown_;
};

bool readPane(const std::string& path, int columns, int rows, bool ascii, Shown& shown) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    PaneReader reader(columns, rows, ascii);
    for (std::string line; std::getline(in, line);) reader.line(line);
    shown = reader.shown();
    return true;
}

// Every pixel of the screen as the pane must show it; prints the first wrong ones.
bool paneShowsScreen(const Shown& shown, const Image& screen, bool quadrant, bool basic) {
    std::vector<Colour> expected(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const unsigned char* p = screen.at(x, y);
            const Colour c = p[0] << 16 | p[1] << 8 | p[2];
            expected[y * 320 + x] = basic ? nearestBasic(c) : c;
        }
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const Colour want = expected[y * 320 + x], got = shown.pixels[y * 320 + x];
            bool ok;
            if (quadrant) {
                std::set<Colour> block;
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i) block.insert(expected[(y - y % 2 + j) * 320 + x - x % 2 + i]);
                ok = block.size() <= 2 ? got == want : block.count(got) > 0;
            } else {
                const auto bright = std::find(kBasic.begin() + 8, kBasic.end(), want);
                ok = got == want || (basic && bright != kBasic.end() && got == *(bright - 8));
            }
            if (!ok && ++wrong <= 10)
                std::printf("pixel (%d, %d): expected %06x, shown %06x\n", x, y, want, static_cast<unsigned>(got));
        }
    std::printf("%d pixels checked, %d wrong\n", 320 * 200, wrong);
    return wrong == 0;
}

int terminalCheck(int argc, char** argv) {
    const std::string mode = argv[1];
    const bool up = mode == "terminal-up";
    const int fixed = up ? 5 : 6;
    if (argc < fixed) {
        std::cerr << "usage: picturecheck terminal CAPTURE SCREEN.png COLUMNS ROWS [--ascii] [--basic]\n"
                     "       picturecheck terminal-up CAPTURE COLUMNS ROWS [--ascii] [--basic]\n";
        return 2;
    }
    bool ascii = false, basic = false;
    for (int i = fixed; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--ascii") ascii = true;
        else if (flag == "--basic") basic = true;  // lit is lit in any colours
        else {
            std::cerr << "picturecheck: unknown option " << flag << "\n";
            return 2;
        }
    }
    const int columns = std::atoi(argv[fixed - 2]), rows = std::atoi(argv[fixed - 1]);
    Shown shown;
    if (columns <= 0 || rows <= 0 || !readPane(argv[2], columns, rows, ascii, shown)) {
        std::cerr << "picturecheck: cannot read the pane " << argv[2] << " of " << columns << " x " << rows << "\n";
        return 2;
    }
    if (up) {
        std::printf("%d pixels lit\n", shown.lit);
        return shown.lit > 2000 ? 0 : 1;
    }
    Image screen;
    std::string why;
    if (!readScreenshot(argv[3], screen, why) || screen.width != 320 || screen.height != 200) {
        std::cerr << "picturecheck: " << argv[3] << " is no screenshot of the game's: " << (why.empty() ? "not 320 x 200" : why) << "\n";
        return 2;
    }
    return paneShowsScreen(shown, screen, !(columns >= 320 && rows >= 100), basic) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]).rfind("terminal", 0) == 0) return terminalCheck(argc, argv);
    if (argc != 8) {
        std::cerr << "usage: picturecheck sharp|even WINDOW.ppm SCREEN.ppm X Y WIDTH HEIGHT\n"
                     "       picturecheck terminal CAPTURE SCREEN.png COLUMNS ROWS [--ascii] [--basic]\n"
                     "       picturecheck terminal-up CAPTURE COLUMNS ROWS [--ascii] [--basic]\n";
        return 2;
    }
    const std::string mode = argv[1];
    Image window, screen;
    if (!readPpm(argv[2], window) || !readPpm(argv[3], screen)) {
        std::cerr << "picturecheck: cannot read the pictures as binary PPM\n";
        return 2;
    }
    const int x0 = std::atoi(argv[4]), y0 = std::atoi(argv[5]), width = std::atoi(argv[6]), height = std::atoi(argv[7]);
    if (x0 < 0 || y0 < 0 || width <= 0 || height <= 0 || x0 + width > window.width || y0 + height > window.height) {
        std::cerr << "picturecheck: the picture's place lies outside the window\n";
        return 2;
    }
    if (mode == "sharp") {
        if (width % screen.width != 0 || height % screen.height != 0 || width / screen.width != height / screen.height) {
            std::cerr << "picturecheck: " << width << "x" << height << " is no whole multiple\n";
            return 2;
        }
        const int k = width / screen.width;
        int wrong = 0;
        for (int y = 0; y < screen.height; ++y)
            for (int x = 0; x < screen.width; ++x)
                wrong += !same(window.at(x0 + x * k + k / 2, y0 + y * k + k / 2), screen.at(x, y));
        std::cout << "sharp x" << k << ": " << wrong << " of " << screen.width * screen.height
                  << " logical pixels differ at their centre\n";
        return wrong == 0 ? 0 : 1;
    }
    if (mode == "even") {
        const bool rowsOk = checkEven(rows(window, screen, x0, y0, width, height));
        const bool columnsOk = checkEven(columns(window, screen, x0, y0, width, height));
        return rowsOk && columnsOk ? 0 : 1;
    }
    std::cerr << "picturecheck: unknown check " << mode << "\n";
    return 2;
}
