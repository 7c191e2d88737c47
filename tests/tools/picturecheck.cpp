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
// Prints what it found; exit status 0 when the picture passes, 1 when not, 2 on bad input.
#include <algorithm>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::cerr << "usage: picturecheck sharp|even WINDOW.ppm SCREEN.ppm X Y WIDTH HEIGHT\n";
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
