// SPDX-License-Identifier: GPL-2.0-or-later
// Terminal input decoding, picture-to-cells rendering and the frame diff writer.
#include "platform/termcodec.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace boppler {

// --- Keyboard -------------------------------------------------------------------------

namespace {

constexpr unsigned char kEsc = 0x1b;

// The final byte of a cursor-key sequence, CSI or SS3 alike; false for any other key.
bool arrowKey(unsigned char final, std::vector<std::string>& keys) {
    switch (final) {
    case 'A': keys.emplace_back(kKeyUp); return true;
    case 'B': keys.emplace_back(kKeyDown); return true;
    case 'C': keys.emplace_back(kKeyRight); return true;
    case 'D': keys.emplace_back(kKeyLeft); return true;
    default: return false;
    }
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::vector<std::string>& keys) {
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        switch (state_) {
        case State::Ground: ground(byte, keys); break;
        case State::Escape:
            if (byte == '[') {
                state_ = State::Csi;
            } else if (byte == 'O') {
                state_ = State::Ss3;
            } else {
                // ESC and then something else: the Esc key, then that byte on its own
                // (Alt+key arrives this way; the game has no use for Alt).
                keys.emplace_back(1, static_cast<char>(kEsc));
                state_ = State::Ground;
                ground(byte, keys);
            }
            break;
        case State::Csi: csi(byte, keys); break;
        case State::Ss3: ss3(byte, keys); break;
        }
        afterCr_ = state_ == State::Ground && byte == '\r';
    }
}

void KeyDecoder::timeout(std::vector<std::string>& keys) {
    if (state_ == State::Escape)
        keys.emplace_back(1, static_cast<char>(kEsc));
    state_ = State::Ground;
}

void KeyDecoder::ground(unsigned char byte, std::vector<std::string>& keys) {
    if (byte == kEsc) {
        state_ = State::Escape;
    } else if (byte == '\r') {
        keys.emplace_back("\r");
    } else if (byte == '\n') {
        if (!afterCr_)
            keys.emplace_back("\r");
    } else if (byte == 0x7f || byte == 0x08) {
        keys.emplace_back("\b");
    } else if (byte == '\t') {
        keys.emplace_back("\t");
    } else if (byte == 0x03) {
        keys.emplace_back("\x03");
    } else if (byte == 0x1a) {
        keys.emplace_back("\x1a");
    } else if (byte >= 0x20 && byte < 0x7f) {
        keys.emplace_back(1, static_cast<char>(byte));
    }
    // Other control bytes and every byte of a non-ASCII character: no key.
}

// CSI: parameter and intermediate bytes, then one final byte. Only the final byte
// matters; modifiers (ESC [ 1 ; 2 A) leave an arrow an arrow.
void KeyDecoder::csi(unsigned char byte, std::vector<std::string>& keys) {
    if (byte >= 0x20 && byte <= 0x3f)
        return;
    state_ = State::Ground;
    if (byte >= 0x40 && byte <= 0x7e) {
        arrowKey(byte, keys);
        return;
    }
    // Not part of any sequence: the sequence is abandoned and the byte stands alone.
    ground(byte, keys);
}

void KeyDecoder::ss3(unsigned char byte, std::vector<std::string>& keys) {
    if ((byte >= '0' && byte <= '9') || byte == ';')
        return;  // some terminals put a modifier here
    state_ = State::Ground;
    if (byte >= 0x40 && byte <= 0x7e) {
        arrowKey(byte, keys);
        return;
    }
    ground(byte, keys);
}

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

bool parseTermColours(std::string_view name, const char* colorterm, TermColours& colours) {
    if (name == "256") {
        colours = TermColours::Palette256;
    } else if (name == "truecolor") {
        colours = TermColours::Truecolor;
    } else if (name.empty() || name == "auto") {
        const std::string_view said = colorterm ? colorterm : "";
        colours = said == "truecolor" || said == "24bit" ? TermColours::Truecolor : TermColours::Palette256;
    } else {
        return false;
    }
    return true;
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

// One SGR colour parameter: 38;2;r;g;b, 38;5;n or 39 for the foreground, 48/49 for the
// background.
void appendColour(std::string& out, int base, CellColour c) {
    if (c == kDefaultColour) {
        appendNumber(out, base + 1);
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
    bool fgChanges = cell.glyph != U' ' && cell.fg != fg_;
    bool bgChanges = cell.bg != bg_;
    if (!fgChanges && !bgChanges)
        return;
    out += "\x1b[";
    if (fgChanges) {
        appendColour(out, 38, cell.fg);
        fg_ = cell.fg;
    }
    if (bgChanges) {
        if (fgChanges)
            out += ';';
        appendColour(out, 48, cell.bg);
        bg_ = cell.bg;
    }
    out += 'm';
}

}  // namespace boppler
