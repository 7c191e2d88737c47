// SPDX-License-Identifier: GPL-2.0-or-later
// What the terminal's screen is sent, kept apart from any real terminal so that it can be
// tested byte for byte: the 320 x 200 picture as coloured block characters, and the
// smallest byte stream that turns one shown frame into the next (what its keyboard sends
// is keydecoder.h's).
//
// The terminal device (devices/terminal/) owns the real file descriptors and the timing;
// everything here is plain computation on strings and arrays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"

namespace boppler {

// --- Screen -------------------------------------------------------------------------------

// How the 320 x 200 picture is laid onto character cells.
//   Half:     one cell per 1 x 2 pixels, upper-half block: 320 x 100 cells, every pixel.
//   Quadrant: one cell per 2 x 2 pixels, quadrant blocks in the two colours that keep the
//             cell's edges: 160 x 100 cells, every pixel's shape, two colours a cell.
//   Small:    the picture halved each way (2 x 2 pixels averaged), then drawn as Half:
//             160 x 50 cells.
//   TooSmall: the window cannot hold the mode asked for (or, asked for none, even Small);
//             a message asks for a larger one.
// Auto is only a request: of the modes the window allows, the one whose picture comes
// closest to the 4:3 shape of a monitor, as large as fits in whole cells.
enum class TermMode { Auto, Half, Quadrant, Small, TooSmall };

// "" or "auto", "half", "quadrant", "small"; false for anything else.
bool parseTermMode(std::string_view name, TermMode& mode);
const char* termModeName(TermMode mode);

// Where the picture sits in a window of `columns` x `rows` cells. When it is too small,
// the message asking for a larger one sits in the same way, in at most the smallest
// mode's size.
struct TermLayout {
    TermMode mode = TermMode::TooSmall;
    TermMode wanted = TermMode::Auto;  // what was asked for (for the TooSmall message)
    int scale = 1;     // each cell of the mode's picture drawn as scale x scale cells
    int columns = 0;   // the whole window
    int rows = 0;
    int left = 0;      // the picture's top-left cell, counted from 0
    int top = 0;
    int width = 0;     // the picture's size in cells
    int height = 0;
};

// The typical terminal cell: twice as tall as it is wide.
constexpr double kCellAspect = 2.0;

// The largest whole-cell scale: a window of any size costs at most this squared times the
// unscaled picture.
constexpr int kMaxCellScale = 4;

// The mode to use for `wanted` in a window of this size, centred. A mode asked for is used
// only when it fits (else TooSmall); Auto takes, of the modes that fit, the one whose
// picture is closest in shape to 4:3 when a cell is `cellAspect` times as tall as wide,
// then the sharpest. Each mode is scaled up by the largest whole number of cells that fits.
TermLayout chooseLayout(TermMode wanted, int columns, int rows, double cellAspect = kCellAspect);

// 0xRRGGBB, or kDefaultColour: the terminal's own foreground or background, or
// kIndexedColour | N: colour N of the xterm 256-colour palette, or kBasicColour | N: colour
// N of the sixteen every colour terminal has (in their ANSI order: black, red, green,
// yellow, blue, magenta, cyan, white, then the bright ones), or kMonoLit: a lit cell where
// there are no colours (the background of a cell in reverse video).
using CellColour = std::uint32_t;
constexpr CellColour kDefaultColour = 0x01000000;
constexpr CellColour kIndexedColour = 0x02000000;
constexpr CellColour kBasicColour = 0x04000000;
constexpr CellColour kMonoLit = 0x08000000;

// How colours are sent:
//   Truecolor   24-bit (SGR 38;2;R;G;B)
//   Palette256  the nearest of the xterm 256-colour palette (SGR 38;5;N)
//   Basic16     the nearest of the sixteen basic colours: any of them for a glyph (SGR 30 to
//               37, 90 to 97), the eight dark ones for a cell's background (40 to 47), as the
//               Linux console shows them; a bright colour goes into the glyph where it can
//   Mono        none: each pixel lit or dark (by its brightness, ordered-dithered), a lit
//               cell in reverse video (SGR 7)
enum class TermColours { Truecolor, Palette256, Basic16, Mono };

// Which characters the picture is drawn with: UTF-8 block elements, or plain ASCII, the
// cell's background for one part and a glyph whose ink lies in the other (an underscore
// for the lower half).
enum class TermCharset { Utf8, Ascii };

struct TermOutput {
    TermColours colours = TermColours::Palette256;
    TermCharset charset = TermCharset::Utf8;
    bool operator==(const TermOutput&) const = default;
};

// What the environment says of the terminal. `codeset` is the locale's character set
// (nl_langinfo(CODESET) after setlocale(LC_CTYPE, "")), empty when that locale could not
// be set; `localeName` the first of LC_ALL, LC_CTYPE and LANG that is set; `term` and
// `colorterm` the TERM and COLORTERM variables ("" when unset).
struct TermEnvironment {
    std::string codeset;
    std::string localeName;
    std::string term;
    std::string colorterm;
};

// The output for the settings' `colours` ("auto" or "", "16", "256", "truecolor", "mono")
// and `charset` ("auto" or "", "utf-8", "ascii") on the terminal `env` describes. Asked
// for "auto", the colours are 24-bit where COLORTERM says truecolor or 24bit, else what
// TERM names (a -direct or -truecolor terminal 24-bit, -256color 256, the Linux console
// and other 8- and 16-colour terminals 16, a VT100 and its kin none; any other the 256 of
// every current terminal), and the characters UTF-8 where the locale's character set is
// UTF-8 (or, the locale not installed, its name says so), else ASCII. False, with the
// reason, for an unknown name or a terminal that cannot show a picture at all (TERM=dumb).
bool chooseTermOutput(std::string_view colours, std::string_view charset, const TermEnvironment& env,
                      TermOutput& output, std::string& error);

// A line for the player after the game when the automatic choice drew less than the
// terminal may be able to show (ASCII for want of a UTF-8 locale, no colours for a
// TERM that has none), saying what to set; "" otherwise.
std::string termOutputNote(std::string_view colours, std::string_view charset, const TermEnvironment& env,
                           const TermOutput& output);

const char* termColoursName(TermColours colours);

// The nearest colour of the palette's colour cube (16 to 231) or grey ramp (232 to 255),
// as kIndexedColour | N. The first 16 are left out: every terminal themes them its own way.
CellColour nearestXterm256(CellColour rgb);

// The nearest of the sixteen basic colours, as the VGA shows them, as kBasicColour | N;
// black only for what is nearly black, so that the game's dim walls keep a colour.
CellColour nearestBasic16(CellColour rgb);

// One character cell. A space shows only its background, so its foreground is always
// kDefaultColour: two cells that look alike compare equal.
struct Cell {
    char32_t glyph = U' ';
    CellColour fg = kDefaultColour;
    CellColour bg = kDefaultColour;

    bool operator==(const Cell&) const = default;
};

// The cells of the window that the game draws on: the picture's, or the message's when
// the window is too small, at (left, top) of the window. The margins around them are
// cleared once and never drawn on, so the grid's size is the picture's, however large
// the window.
struct CellGrid {
    int width = 0;
    int height = 0;
    int left = 0;  // the grid's top-left cell in the window, counted from 0
    int top = 0;
    std::vector<Cell> cells;  // row by row from the top

    // Every cell a blank in the terminal's own colours.
    void reset(int w, int h, int atLeft = 0, int atTop = 0);
    Cell& at(int x, int y) { return cells[static_cast<std::size_t>(y * width + x)]; }
    const Cell& at(int x, int y) const { return cells[static_cast<std::size_t>(y * width + x)]; }
};

// Every colour of the grid's rows [firstRow, lastRow) as its nearest xterm 256-colour entry.
void reduceTo256(CellGrid& grid, int firstRow = 0, int lastRow = 1 << 30);

// The picture cells of rows [firstRow, lastRow) of a grid renderCells filled for a picture
// of `mode`, redrawn in the colours and characters `output` allows. Cells of text (the
// request for a larger window) are left as they are: they are ASCII in the terminal's own
// colours already.
void fitToTerminal(CellGrid& grid, TermMode mode, const TermOutput& output, int firstRow = 0,
                   int lastRow = 1 << 30);

// The quadrant cell for four pixel colours (upper left, upper right, lower left, lower
// right): of every pair of the distinct colours, the one that shows the four with the
// least error, each pixel in the nearer of the two.
Cell quadrantCell(const CellColour quad[4]);

// Fills `grid` (resized and placed as the layout's picture) with the screen as `layout`
// shows it; for TooSmall, the request for a larger window, centred.
void renderCells(const ScreenBuffer& screen, const TermLayout& layout, CellGrid& grid);

// Remembers the quadrant cells already chosen: a frame holds few distinct blocks of four
// colours, and the choice is the costly part of a quadrant frame.
class QuadrantMemo {
public:
    Cell cell(const CellColour quad[4]);

private:
    struct Entry {
        CellColour quad[4] = {kDefaultColour, kDefaultColour, kDefaultColour, kDefaultColour};
        Cell cell;
    };
    static constexpr std::size_t kEntries = 4096;  // a power of two
    std::vector<Entry> entries_ = std::vector<Entry>(kEntries);
};

// The picture rows [first, last) that a change to pixel rows [top, bottom) of the screen
// touches in this layout (none for TooSmall).
void pictureRowsOf(const TermLayout& layout, int top, int bottom, int& first, int& last);

// Renders only the picture rows [first, last) (counted from the picture's top) into a grid
// that renderCells has already filled for the same layout.
void renderCellRows(const ScreenBuffer& screen, const TermLayout& layout, CellGrid& grid, int first,
                    int last, QuadrantMemo* memo);

// Writes the bytes that change a terminal showing one grid into showing the next: only the
// cells that differ, colours (SGR, in the form each cell's colours name) only when they
// change, reverse video for a kMonoLit background, the cursor
// moved only when the next changed cell is not where it stands. The writer remembers the
// colours and cursor it left behind from frame to frame; `forget` after anything else has
// written to the terminal (a clear, a reset).
class FrameWriter {
public:
    std::string write(const CellGrid& shown, const CellGrid& next);
    // The same for grid rows [first, last) only, appended to `out`. Rows written in order
    // from the top give the bytes that write would.
    void writeRows(const CellGrid& shown, const CellGrid& next, int first, int last, std::string& out);
    void forget();

private:
    void moveTo(std::string& out, int x, int y);
    void setColours(std::string& out, const Cell& cell);

    static constexpr CellColour kUnknown = 0xFFFFFFFF;
    CellColour fg_ = kUnknown;
    CellColour bg_ = kUnknown;
    int cursorX_ = -1;  // -1: unknown
    int cursorY_ = -1;
};

// A code point as UTF-8.
void appendUtf8(std::string& out, char32_t c);

}  // namespace boppler
