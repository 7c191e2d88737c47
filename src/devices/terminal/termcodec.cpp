// SPDX-License-Identifier: GPL-2.0-or-later
// Picture-to-cells rendering and the frame diff writer.
#include "devices/terminal/termcodec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace boppler {

// --- Layout ---------------------------------------------------------------------------------

namespace {

struct ModeSize {
    TermMode mode;
    int width;
    int height;
};

// Sharpest first.
constexpr ModeSize kModeSizes[] = {
    {TermMode::Half, kScreenWidth, kScreenHeight / 2},
    {TermMode::Quadrant, kScreenWidth / 2, kScreenHeight / 2},
    {TermMode::Small, kScreenWidth / 2, kScreenHeight / 4},
};

}  // namespace

bool parseTermMode(std::string_view name, TermMode& mode) {
    if (name.empty() || name == "auto")
        mode = TermMode::Auto;
    else if (name == "half")
        mode = TermMode::Half;
    else if (name == "quadrant")
        mode = TermMode::Quadrant;
    else if (name == "small")
        mode = TermMode::Small;
    else
        return false;
    return true;
}

const char* termModeName(TermMode mode) {
    switch (mode) {
    case TermMode::Auto: return "auto";
    case TermMode::Half: return "half";
    case TermMode::Quadrant: return "quadrant";
    case TermMode::Small: return "small";
    case TermMode::TooSmall: return "too small";
    }
    return "?";
}

TermLayout chooseLayout(TermMode wanted, int columns, int rows, double cellAspect) {
    TermLayout layout;
    layout.wanted = wanted;
    layout.columns = std::max(columns, 0);
    layout.rows = std::max(rows, 0);
    if (!(cellAspect > 0.1 && cellAspect < 10))
        cellAspect = kCellAspect;
    // How far a picture's shape is from 4:3, as a ratio either way; equal shapes compare
    // equal whatever the rounding.
    auto offShape = [&](const ModeSize& size) {
        const double shape = size.width / (size.height * cellAspect);
        return std::round(std::fabs(std::log(shape * 3 / 4)) * 1e6);
    };
    const ModeSize* best = nullptr;
    int bestScale = 0;
    for (const ModeSize& size : kModeSizes) {
        if (wanted != TermMode::Auto && size.mode != wanted)
            continue;
        const int scale = std::min({layout.columns / size.width, layout.rows / size.height, kMaxCellScale});
        if (scale < 1)
            continue;
        // Sharpest first: of two pictures of one shape the sharper stays, even where the
        // other could be drawn larger (it would only show fewer pixels larger).
        if (best && offShape(size) >= offShape(*best))
            continue;
        best = &size;
        bestScale = scale;
    }
    if (!best) {
        // The message's grid is never larger than the smallest picture's.
        const ModeSize& smallest = kModeSizes[std::size(kModeSizes) - 1];
        layout.mode = TermMode::TooSmall;
        layout.width = std::min(layout.columns, smallest.width);
        layout.height = std::min(layout.rows, smallest.height);
        layout.left = (layout.columns - layout.width) / 2;
        layout.top = (layout.rows - layout.height) / 2;
        return layout;
    }
    layout.mode = best->mode;
    layout.scale = bestScale;
    layout.width = best->width * bestScale;
    layout.height = best->height * bestScale;
    layout.left = (layout.columns - layout.width) / 2;
    layout.top = (layout.rows - layout.height) / 2;
    return layout;
}

// --- Rendering -------------------------------------------------------------------------------

void CellGrid::reset(int w, int h, int atLeft, int atTop) {
    width = w;
    height = h;
    left = atLeft;
    top = atTop;
    cells.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), Cell{});
}

namespace {

constexpr char32_t kUpperHalf = U'\u2580';

int red(CellColour c) { return static_cast<int>((c >> 16) & 0xff); }
int green(CellColour c) { return static_cast<int>((c >> 8) & 0xff); }
int blue(CellColour c) { return static_cast<int>(c & 0xff); }

CellColour rgb(int r, int g, int b) {
    return static_cast<CellColour>((r << 16) | (g << 8) | b);
}

int distance(CellColour a, CellColour b) {
    int dr = red(a) - red(b);
    int dg = green(a) - green(b);
    int db = blue(a) - blue(b);
    return dr * dr + dg * dg + db * db;
}

// One cell showing `top` over `bottom`. A cell of one colour is a plain space: cheaper to
// send, and immune to fonts that leave a seam inside block characters.
Cell halfCell(CellColour top, CellColour bottom) {
    if (top == bottom)
        return {U' ', kDefaultColour, top};
    return {kUpperHalf, top, bottom};
}

// Quadrant glyphs by the foreground quarters: upper left 8, upper right 4, lower left 2,
// lower right 1.
constexpr char32_t kQuadrantGlyphs[16] = {
    U' ',      U'\u2597', U'\u2596', U'\u2584', U'\u259d', U'\u2590', U'\u259e', U'\u259f',
    U'\u2598', U'\u259a', U'\u258c', U'\u2599', U'\u2580', U'\u259c', U'\u259b', U'\u2588',
};

struct Palette24 {
    CellColour colour[256];
};

Palette24 expandPalette(const ScreenBuffer& screen) {
    Palette24 p{};
    for (int n = 0; n < 256; ++n) {
        p.colour[n] = rgb(expandChannel(screen.palette[n][0]), expandChannel(screen.palette[n][1]),
                          expandChannel(screen.palette[n][2]));
    }
    return p;
}

CellColour pixelColour(const ScreenBuffer& screen, const Palette24& p, int x, int y) {
    return p.colour[screen.pixels[y * kScreenWidth + x]];
}

void renderHalf(const ScreenBuffer& screen, const Palette24& p, const TermLayout& layout,
                CellGrid& grid, int first, int last) {
    for (int y = first; y < last; ++y) {
        for (int x = 0; x < layout.width; ++x) {
            grid.at(x, y) =
                halfCell(pixelColour(screen, p, x, 2 * y), pixelColour(screen, p, x, 2 * y + 1));
        }
    }
}

void renderQuadrant(const ScreenBuffer& screen, const Palette24& p, const TermLayout& layout,
                    CellGrid& grid, int first, int last, QuadrantMemo* memo) {
    for (int y = first; y < last; ++y) {
        for (int x = 0; x < layout.width; ++x) {
            const CellColour quad[4] = {
                pixelColour(screen, p, 2 * x, 2 * y), pixelColour(screen, p, 2 * x + 1, 2 * y),
                pixelColour(screen, p, 2 * x, 2 * y + 1), pixelColour(screen, p, 2 * x + 1, 2 * y + 1)};
            grid.at(x, y) = memo ? memo->cell(quad) : quadrantCell(quad);
        }
    }
}

// The mean of the 2 x 2 pixels whose top-left is (2x, 2y), rounded.
CellColour blockMean(const ScreenBuffer& screen, const Palette24& p, int x, int y) {
    int r = 0, g = 0, b = 0;
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            CellColour c = pixelColour(screen, p, 2 * x + dx, 2 * y + dy);
            r += red(c);
            g += green(c);
            b += blue(c);
        }
    }
    return rgb((r + 2) / 4, (g + 2) / 4, (b + 2) / 4);
}

void renderSmall(const ScreenBuffer& screen, const Palette24& p, const TermLayout& layout,
                 CellGrid& grid, int first, int last) {
    for (int y = first; y < last; ++y) {
        for (int x = 0; x < layout.width; ++x) {
            grid.at(x, y) =
                halfCell(blockMean(screen, p, x, 2 * y), blockMean(screen, p, x, 2 * y + 1));
        }
    }
}

// The picture `scale` times larger each way, drawn with the mode's cells: each cell samples
// its half-cells (or quarters) from the scaled-up picture, so every pixel becomes a block
// of whole cells' parts of one size.
void renderScaled(const ScreenBuffer& screen, const Palette24& p, const TermLayout& layout, CellGrid& grid,
                  int first, int last) {
    const int k = layout.scale;
    for (int y = first; y < last; ++y) {
        for (int x = 0; x < layout.width; ++x) {
            Cell& cell = grid.at(x, y);
            switch (layout.mode) {
            case TermMode::Half:
                cell = halfCell(pixelColour(screen, p, x / k, 2 * y / k), pixelColour(screen, p, x / k, (2 * y + 1) / k));
                break;
            case TermMode::Quadrant: {
                const CellColour quad[4] = {
                    pixelColour(screen, p, 2 * x / k, 2 * y / k), pixelColour(screen, p, (2 * x + 1) / k, 2 * y / k),
                    pixelColour(screen, p, 2 * x / k, (2 * y + 1) / k),
                    pixelColour(screen, p, (2 * x + 1) / k, (2 * y + 1) / k)};
                cell = quadrantCell(quad);
                break;
            }
            case TermMode::Small:
                cell = halfCell(blockMean(screen, p, x / k, 2 * y / k), blockMean(screen, p, x / k, (2 * y + 1) / k));
                break;
            default:
                break;
            }
        }
    }
}

// Words into lines of at most `width` characters; a word longer than a line is cut.
std::vector<std::string> wrapWords(std::string_view text, int width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t pos = 0;
    auto limit = static_cast<std::size_t>(std::max(width, 1));
    while (pos < text.size()) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string word(text.substr(pos, end - pos).substr(0, limit));
        pos = end + 1;
        if (word.empty())
            continue;
        if (!line.empty() && line.size() + 1 + word.size() > limit) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

void renderTooSmall(const TermLayout& layout, CellGrid& grid) {
    if (layout.width <= 0 || layout.height <= 0)
        return;
    const ModeSize* needed = &kModeSizes[std::size(kModeSizes) - 1];
    for (const ModeSize& size : kModeSizes)
        if (size.mode == layout.wanted)
            needed = &size;
    const std::string who = layout.wanted == TermMode::Auto
                                ? std::string("BOPPLER")
                                : std::string("The ") + termModeName(layout.wanted) + " picture";
    const std::string paragraphs[] = {
        who + " needs a window of at least " + std::to_string(needed->width) + " x " +
            std::to_string(needed->height) + " characters; this one is " +
            std::to_string(layout.columns) + " x " + std::to_string(layout.rows) + ".",
        "Please enlarge the window or make the font smaller, or press Q to quit.",
    };
    std::vector<std::string> lines;
    for (const std::string& paragraph : paragraphs) {
        if (!lines.empty())
            lines.emplace_back();
        for (std::string& line : wrapWords(paragraph, layout.width))
            lines.push_back(std::move(line));
    }
    int top = std::max(0, (layout.height - static_cast<int>(lines.size())) / 2);
    for (int i = 0; i < static_cast<int>(lines.size()) && top + i < layout.height; ++i) {
        const std::string& line = lines[static_cast<std::size_t>(i)];
        int left = (layout.width - static_cast<int>(line.size())) / 2;
        for (int k = 0; k < static_cast<int>(line.size()); ++k)
            grid.at(left + k, top + i).glyph = static_cast<unsigned char>(line[static_cast<std::size_t>(k)]);
    }
}

}  // namespace

Cell quadrantCell(const CellColour quad[4]) {
    CellColour distinct[4];
    int count = 0;
    for (int k = 0; k < 4; ++k) {
        if (std::find(distinct, distinct + count, quad[k]) == distinct + count)
            distinct[count++] = quad[k];
    }
    if (count == 1)
        return {U' ', kDefaultColour, quad[0]};

    // Of every pair of the distinct colours, the one with the least total error when each
    // pixel takes the nearer colour of the pair. Keeping real colours, not means, keeps a
    // wall's edge sharp where a blend would smear it.
    CellColour bestA = distinct[0], bestB = distinct[1];
    long bestError = -1;
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            long error = 0;
            for (int k = 0; k < 4; ++k)
                error += std::min(distance(quad[k], distinct[i]), distance(quad[k], distinct[j]));
            if (bestError < 0 || error < bestError) {
                bestError = error;
                bestA = distinct[i];
                bestB = distinct[j];
            }
        }
    }

    // The upper-left pixel's colour is the background, so that a cell has one form only.
    bool ulIsA = distance(quad[0], bestA) <= distance(quad[0], bestB);
    CellColour bg = ulIsA ? bestA : bestB;
    CellColour fg = ulIsA ? bestB : bestA;
    int pattern = 0;
    for (int k = 0; k < 4; ++k) {
        bool isA = distance(quad[k], bestA) <= distance(quad[k], bestB);
        if (isA != ulIsA)
            pattern |= 8 >> k;
    }
    if (pattern == 0)
        return {U' ', kDefaultColour, bg};
    return {kQuadrantGlyphs[pattern], fg, bg};
}

void renderCells(const ScreenBuffer& screen, const TermLayout& layout, CellGrid& grid) {
    grid.reset(layout.width, layout.height, layout.left, layout.top);
    if (layout.mode == TermMode::TooSmall) {
        renderTooSmall(layout, grid);
        return;
    }
    renderCellRows(screen, layout, grid, 0, layout.height, nullptr);
}

void renderCellRows(const ScreenBuffer& screen, const TermLayout& layout, CellGrid& grid, int first,
                    int last, QuadrantMemo* memo) {
    first = std::max(first, 0);
    last = std::min(last, layout.height);
    if (first >= last || grid.width != layout.width || grid.height != layout.height || grid.left != layout.left ||
        grid.top != layout.top)
        return;
    Palette24 p = expandPalette(screen);
    if (layout.scale > 1) {
        renderScaled(screen, p, layout, grid, first, last);
        return;
    }
    switch (layout.mode) {
    case TermMode::Half: renderHalf(screen, p, layout, grid, first, last); break;
    case TermMode::Quadrant: renderQuadrant(screen, p, layout, grid, first, last, memo); break;
    case TermMode::Small: renderSmall(screen, p, layout, grid, first, last); break;
    default: break;
    }
}

// --- Colours ------------------------------------------------------------------------------------

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` without case, hyphens and underscores: "UTF-8", "utf8" and "Utf_8" are one.
std::string folded(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '-' && c != '_')
            out += lower(c);
    return out;
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

bool localeIsUtf8(const TermEnvironment& env) {
    if (!env.codeset.empty())
        return folded(env.codeset) == "utf8";
    // The locale is not installed: its name still says what the terminal was set up for.
    const std::string name = folded(env.localeName);
    return name.find("utf8") != std::string::npos;
}

// What a terminal of this name shows; the families by their usual names, the rest as
// every terminal of today (256 colours).
TermColours coloursOfTerm(std::string_view term) {
    const std::string t = folded(term);
    if (t.find("direct") != std::string::npos || t.find("truecolor") != std::string::npos ||
        t.find("24bit") != std::string::npos)
        return TermColours::Truecolor;
    if (t.find("256colo") != std::string::npos)
        return TermColours::Palette256;
    if (endsWith(t, "mono"))
        return TermColours::Mono;
    if (endsWith(t, "16color") || endsWith(t, "88color") || endsWith(t, "8color") || endsWith(t, "color") ||
        t == "linux" || startsWith(t, "linux") || endsWith(t, ".linux") || startsWith(t, "cons") || t == "ansi" ||
        startsWith(t, "pcansi"))
        return TermColours::Basic16;
    if (startsWith(t, "vt") && t.size() > 2 && t[2] >= '0' && t[2] <= '9')
        return TermColours::Mono;  // vt52, vt100, vt220, ...: no colours
    return TermColours::Palette256;
}

bool colourterm24(std::string_view colorterm) { return colorterm == "truecolor" || colorterm == "24bit"; }

}  // namespace

bool chooseTermOutput(std::string_view colours, std::string_view charset, const TermEnvironment& env,
                      TermOutput& output, std::string& error) {
    if (env.term == "dumb") {
        error = "TERM=dumb: this terminal cannot place the cursor, so no picture can be drawn in it; set TERM "
                "to the terminal's name (xterm-256color, for one)";
        return false;
    }
    if (colours.empty() || colours == "auto")
        output.colours = colourterm24(env.colorterm) ? TermColours::Truecolor : coloursOfTerm(env.term);
    else if (colours == "truecolor")
        output.colours = TermColours::Truecolor;
    else if (colours == "256")
        output.colours = TermColours::Palette256;
    else if (colours == "16")
        output.colours = TermColours::Basic16;
    else if (colours == "mono")
        output.colours = TermColours::Mono;
    else {
        error = "unknown terminal colours \"" + std::string(colours) + "\" (auto, truecolor, 256, 16 or mono)";
        return false;
    }
    if (charset.empty() || charset == "auto")
        output.charset = localeIsUtf8(env) ? TermCharset::Utf8 : TermCharset::Ascii;
    else if (charset == "utf-8")
        output.charset = TermCharset::Utf8;
    else if (charset == "ascii")
        output.charset = TermCharset::Ascii;
    else {
        error = "unknown terminal character set \"" + std::string(charset) + "\" (auto, utf-8 or ascii)";
        return false;
    }
    return true;
}

std::string termOutputNote(std::string_view colours, std::string_view charset, const TermEnvironment& env,
                           const TermOutput& output) {
    std::string note;
    const bool autoCharset = charset.empty() || charset == "auto";
    const bool autoColours = colours.empty() || colours == "auto";
    if (autoCharset && output.charset == TermCharset::Ascii) {
        const std::string set = env.codeset.empty() ? "that of the locale \"" + env.localeName + "\"" : env.codeset;
        note += "boppler: the character set (" + set +
                ") is not UTF-8, so the picture was drawn in ASCII characters; in a UTF-8 locale "
                "(LANG=C.UTF-8, for one) or with charset = utf-8 under [terminal] in the settings it is drawn in "
                "block characters.";
    }
    if (autoColours && output.colours == TermColours::Mono) {
        if (!note.empty())
            note += '\n';
        note += "boppler: TERM=" + env.term +
                " shows no colours, so the picture was drawn in light and dark; if the terminal has colours, set "
                "TERM to its name (xterm-256color, for one) or colours = 256 under [terminal] in the settings.";
    }
    return note;
}

const char* termColoursName(TermColours colours) {
    switch (colours) {
    case TermColours::Truecolor: return "truecolor";
    case TermColours::Palette256: return "256";
    case TermColours::Basic16: return "16";
    case TermColours::Mono: return "mono";
    }
    return "?";
}

namespace {

// The channel levels of xterm's 6 x 6 x 6 colour cube, and the nearest of them.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int nearestCubeLevel(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v))
            best = i;
    return best;
}

}  // namespace

CellColour nearestXterm256(CellColour c) {
    const int r = red(c), g = green(c), b = blue(c);
    const int ri = nearestCubeLevel(r), gi = nearestCubeLevel(g), bi = nearestCubeLevel(b);
    const CellColour cube = rgb(kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
    // The grey ramp runs 8, 18, ..., 238.
    const int grey = std::clamp((((r + g + b) / 3) - 3) / 10, 0, 23);
    const int level = 8 + 10 * grey;
    if (distance(c, rgb(level, level, level)) < distance(c, cube))
        return kIndexedColour | static_cast<CellColour>(232 + grey);
    return kIndexedColour | static_cast<CellColour>(16 + 36 * ri + 6 * gi + bi);
}

void reduceTo256(CellGrid& grid, int firstRow, int lastRow) {
    // A frame holds few colours; the last one looked up is usually the next one's too.
    CellColour lastIn = kDefaultColour, lastOut = kDefaultColour;
    auto reduce = [&](CellColour& c) {
        if (c == kDefaultColour || (c & kIndexedColour))
            return;
        if (c != lastIn) {
            lastIn = c;
            lastOut = nearestXterm256(c);
        }
        c = lastOut;
    };
    const int from = std::clamp(firstRow, 0, grid.height) * grid.width;
    const int to = std::clamp(std::min(lastRow, grid.height), 0, grid.height) * grid.width;
    for (int i = from; i < to; ++i) {
        Cell& cell = grid.cells[static_cast<std::size_t>(i)];
        reduce(cell.bg);
        reduce(cell.fg);
        // Two colours that came out the same are one: a plain space, as halfCell makes.
        if (cell.glyph != U' ' && cell.fg != kDefaultColour && cell.fg == cell.bg)
            cell = Cell{U' ', kDefaultColour, cell.bg};
    }
}

// --- Fitting the picture to the terminal -----------------------------------------------------

namespace {

// The sixteen as the VGA (and the Linux console) shows them, in the ANSI order.
constexpr CellColour kBasic16[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
                                     0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

// A channel as the eye weighs it: the square root of its share, in 1/4096ths. Close to
// black a little light counts for much.
int perceived(int channel) {
    static const auto table = [] {
        std::array<int, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[static_cast<std::size_t>(v)] = static_cast<int>(std::lround(std::sqrt(v / 255.0) * 4096));
        return t;
    }();
    return table[static_cast<std::size_t>(channel)];
}

// How light a colour looks, 0 to 4096.
int lightness(CellColour c) {
    return perceived((red(c) * 299 + green(c) * 587 + blue(c) * 114 + 500) / 1000);
}

// The 4 x 4 ordered-dither thresholds.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Lit or dark, for a part of a cell at (x, y) in parts of cells. Below a fifth of the way
// to white always dark, from four fifths always lit, between the two by the dither, so
// that the game's bright figures stay whole and its dim walls come out as a texture.
CellColour litOrDark(CellColour c, int x, int y) {
    if (c == kDefaultColour)
        return kDefaultColour;
    constexpr int kDark = 4096 / 5, kLit = 4096 * 4 / 5;
    const int threshold = kDark + (kLit - kDark) * (2 * kBayer[y & 3][x & 3] + 1) / 32;
    return lightness(c) >= threshold ? kMonoLit : kDefaultColour;
}

// A cell's four parts, upper left, upper right, lower left, lower right; false for a cell
// of text.
bool cellParts(const Cell& cell, CellColour parts[4]) {
    int pattern = 0;
    if (cell.glyph != U' ') {
        const auto* found = std::find(std::begin(kQuadrantGlyphs), std::end(kQuadrantGlyphs), cell.glyph);
        if (found == std::end(kQuadrantGlyphs))
            return false;
        pattern = static_cast<int>(found - std::begin(kQuadrantGlyphs));
    }
    for (int k = 0; k < 4; ++k)
        parts[k] = (pattern & (8 >> k)) ? cell.fg : cell.bg;
    return true;
}

// ASCII glyphs whose ink lies where the quadrant glyphs' does, as near as ASCII comes.
constexpr char32_t kAsciiGlyphs[16] = {
    U' ', U'.', U',', U'_', U'\'', U']', U'/', U'J', U'`', U'\\', U'[', U'L', U'"', U'7', U'F', U'#',
};

// Whether a colour can be a cell's background: the Linux console, and many like it, have
// no bright backgrounds.
bool backgroundShows(CellColour c) { return !(c & kBasicColour) || (c & 0xff) < 8; }

CellColour dimmed(CellColour c) { return kBasicColour | (c & 7); }

// The cell showing four parts of at most two colours: the upper left's colour behind, the
// other in the glyph's ink (or the other way round where the upper left's cannot be a
// background).
Cell composeCell(const CellColour parts[4], TermCharset charset) {
    const char32_t* glyphs = charset == TermCharset::Ascii ? kAsciiGlyphs : kQuadrantGlyphs;
    CellColour back = parts[0], ink = parts[0];
    int pattern = 0;
    for (int k = 1; k < 4; ++k) {
        if (parts[k] != back) {
            pattern |= 8 >> k;
            ink = parts[k];
        }
    }
    if (pattern == 0) {
        if (backgroundShows(back))
            return {U' ', kDefaultColour, back};
        return {glyphs[15], back, dimmed(back)};
    }
    if (!backgroundShows(back)) {
        if (backgroundShows(ink)) {
            std::swap(back, ink);
            pattern ^= 15;
        } else {
            back = dimmed(back);
        }
    }
    return {glyphs[pattern], ink, back};
}

}  // namespace

CellColour nearestBasic16(CellColour rgb) {
    // Black is the floor the game draws on: only what is nearly black becomes black, so
    // that a dim wall does not vanish into the floor.
    constexpr int kNearlyBlack = 28;
    const bool nearlyBlack = std::max({red(rgb), green(rgb), blue(rgb)}) < kNearlyBlack;
    int best = 0;
    int bestDistance = -1;
    for (int n = nearlyBlack ? 0 : 1; n < 16; ++n) {
        const int d = distance(rgb, kBasic16[n]);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = n;
        }
    }
    return kBasicColour | static_cast<CellColour>(best);
}

// A cell of text over the picture (a notice) keeps its glyph; only its colours are brought
// to what the terminal shows, and without colours it is the terminal's own.
template <class Nearest>
void fitTextCell(Cell& cell, const TermOutput& output, Nearest& nearest) {
    if (output.colours == TermColours::Mono) {
        cell.fg = cell.bg = kDefaultColour;
    } else if (output.colours != TermColours::Truecolor) {
        cell.fg = nearest(cell.fg);
        cell.bg = nearest(cell.bg);
        if (!backgroundShows(cell.bg))
            cell.bg = dimmed(cell.bg);
    }
}

void fitToTerminal(CellGrid& grid, TermMode mode, const TermOutput& output, int firstRow, int lastRow) {
    if (mode != TermMode::Half && mode != TermMode::Quadrant && mode != TermMode::Small)
        return;
    if (output.charset == TermCharset::Utf8 && output.colours == TermColours::Truecolor)
        return;
    if (output.charset == TermCharset::Utf8 && output.colours == TermColours::Palette256) {
        reduceTo256(grid, firstRow, lastRow);
        return;
    }
    // Half and Small cells are two parts, one above the other; Quadrant's four.
    const bool quarters = mode == TermMode::Quadrant;
    CellColour lastIn = kDefaultColour, lastOut = kDefaultColour;
    auto nearest = [&](CellColour c) {
        if (c == kDefaultColour || (c & (kIndexedColour | kBasicColour)))
            return c;
        if (c != lastIn) {
            lastIn = c;
            lastOut = output.colours == TermColours::Basic16 ? nearestBasic16(c) : nearestXterm256(c);
        }
        return lastOut;
    };
    const int from = std::clamp(firstRow, 0, grid.height), to = std::clamp(lastRow, from, grid.height);
    for (int y = from; y < to; ++y) {
        for (int x = 0; x < grid.width; ++x) {
            Cell& cell = grid.at(x, y);
            CellColour parts[4];
            if (!cellParts(cell, parts)) {
                fitTextCell(cell, output, nearest);
                continue;
            }
            for (int k = 0; k < 4; ++k) {
                switch (output.colours) {
                case TermColours::Truecolor: break;
                case TermColours::Palette256:
                case TermColours::Basic16: parts[k] = nearest(parts[k]); break;
                case TermColours::Mono:
                    parts[k] = litOrDark(parts[k], quarters ? 2 * x + (k & 1) : x, 2 * y + (k >> 1));
                    break;
                }
            }
            cell = composeCell(parts, output.charset);
            // Without colours the ink is always the other of light and dark: the terminal's
            // own foreground, or in reverse video its own background.
            if (output.colours == TermColours::Mono)
                cell.fg = kDefaultColour;
        }
    }
}

void pictureRowsOf(const TermLayout& layout, int top, int bottom, int& first, int& last) {
    int pixelsPerRow = 0;
    switch (layout.mode) {
    case TermMode::Half:
    case TermMode::Quadrant: pixelsPerRow = 2; break;
    case TermMode::Small: pixelsPerRow = 4; break;
    default: break;
    }
    if (pixelsPerRow == 0 || bottom <= top) {
        first = last = 0;
        return;
    }
    // Scaled up, a pixel row spans `scale` times as many picture rows.
    const int k = std::max(layout.scale, 1);
    first = std::max(top, 0) * k / pixelsPerRow;
    last = std::min((bottom * k + pixelsPerRow - 1) / pixelsPerRow, layout.height);
}

Cell QuadrantMemo::cell(const CellColour quad[4]) {
    std::uint32_t hash = 2166136261u;
    for (int k = 0; k < 4; ++k)
        hash = (hash ^ quad[k]) * 16777619u;
    Entry& entry = entries_[(hash ^ (hash >> 15)) & (kEntries - 1)];
    if (!std::equal(quad, quad + 4, entry.quad)) {
        std::copy(quad, quad + 4, entry.quad);
        entry.cell = quadrantCell(quad);
    }
    return entry.cell;
}

// --- Writing ------------------------------------------------------------------------------------

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

namespace {

void appendNumber(std::string& out, int n) {
    char digits[12];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len > 0)
        out += digits[--len];
}

// One SGR colour parameter: 38;2;r;g;b, 38;5;n, 30 to 37, 90 to 97 or 39 for the
// foreground, 48;2, 48;5, 40 to 47, 100 to 107 or 49 for the background.
void appendColour(std::string& out, int base, CellColour c) {
    if (c == kDefaultColour) {
        appendNumber(out, base + 1);
        return;
    }
    if (c & kBasicColour) {
        const int n = static_cast<int>(c & 15);
        appendNumber(out, (n < 8 ? base - 8 : base + 52) + (n & 7));
        return;
    }
    if (c & kIndexedColour) {
        appendNumber(out, base);
        out += ";5;";
        appendNumber(out, static_cast<int>(c & 0xff));
        return;
    }
    appendNumber(out, base);
    out += ";2;";
    appendNumber(out, red(c));
    out += ';';
    appendNumber(out, green(c));
    out += ';';
    appendNumber(out, blue(c));
}

}  // namespace

std::string FrameWriter::write(const CellGrid& shown, const CellGrid& next) {
    std::string out;
    writeRows(shown, next, 0, next.height, out);
    return out;
}

void FrameWriter::writeRows(const CellGrid& shown, const CellGrid& next, int first, int last,
                            std::string& out) {
    const bool sameSize = shown.width == next.width && shown.height == next.height && shown.left == next.left &&
                          shown.top == next.top;
    for (int y = std::max(first, 0); y < std::min(last, next.height); ++y) {
        for (int x = 0; x < next.width; ++x) {
            const Cell& cell = next.at(x, y);
            if (sameSize && shown.at(x, y) == cell)
                continue;
            moveTo(out, next.left + x, next.top + y);
            setColours(out, cell);
            appendUtf8(out, cell.glyph);
            // At the right edge the cursor's place differs between terminals.
            cursorX_ = x + 1 < next.width ? next.left + x + 1 : -1;
        }
    }
}

void FrameWriter::forget() {
    fg_ = bg_ = kUnknown;
    cursorX_ = cursorY_ = -1;
}

void FrameWriter::moveTo(std::string& out, int x, int y) {
    if (cursorY_ == y && cursorX_ >= 0 && cursorX_ <= x) {
        int gap = x - cursorX_;
        if (gap == 1) {
            out += "\x1b[C";
        } else if (gap > 1) {
            out += "\x1b[";
            appendNumber(out, gap);
            out += 'C';
        }
    } else {
        out += "\x1b[";
        appendNumber(out, y + 1);
        if (x > 0) {
            out += ';';
            appendNumber(out, x + 1);
        }
        out += 'H';
    }
    cursorX_ = x;
    cursorY_ = y;
}

void FrameWriter::setColours(std::string& out, const Cell& cell) {
    const CellColour fg = cell.glyph == U' ' ? fg_ : cell.fg;  // a space shows no ink
    if (fg == fg_ && cell.bg == bg_)
        return;
    out += "\x1b[";
    if (cell.bg == kMonoLit) {
        // Reverse video: the cell in the terminal's foreground, the ink in its background.
        out += "0;7m";
        fg_ = kDefaultColour;
        bg_ = kMonoLit;
        return;
    }
    const char* separator = "";
    // Out of reverse video, or back to the terminal's own colours both: one reset.
    if (bg_ == kMonoLit || (fg == kDefaultColour && cell.bg == kDefaultColour && fg != fg_)) {
        out += '0';
        separator = ";";
        fg_ = bg_ = kDefaultColour;
    }
    if (fg != fg_) {
        out += separator;
        appendColour(out, 38, fg);
        fg_ = fg;
        separator = ";";
    }
    if (cell.bg != bg_) {
        out += separator;
        appendColour(out, 48, cell.bg);
        bg_ = cell.bg;
    }
    out += 'm';
}

}  // namespace boppler
