// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's input decoder, picture layout and renderer, the colours and characters
// chosen for a terminal and the picture fitted to them, and the frame diff writer. The
// writer is checked against a small terminal model: whatever it sends must turn the shown
// grid into the next one, cell for cell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "devices/terminal/keydecoder.h"
#include "devices/terminal/termcodec.h"

namespace boppler {
namespace {

const std::string kUp("\0H", 2);
const std::string kDown("\0P", 2);
const std::string kRight("\0M", 2);
const std::string kLeft("\0K", 2);
const std::string kEscKey("\x1b");

std::vector<std::string> decode(std::string_view bytes) {
    KeyDecoder decoder;
    std::vector<std::string> keys;
    decoder.feed(bytes, keys);
    return keys;
}

// --- Keyboard ------------------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> keys;
};

const std::vector<DecodeCase>& decodeCases() {
    static const std::vector<DecodeCase> cases = {
        {"csi arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {kUp, kDown, kRight, kLeft}},
        {"ss3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {kUp, kDown, kRight, kLeft}},
        {"arrows with modifiers", "\x1b[1;2A\x1b[1;5D\x1b[1;3B", {kUp, kLeft, kDown}},
        {"printable as typed", "qQ -+p", {"q", "Q", " ", "-", "+", "p"}},
        {"enter as cr or lf", "\r\n\n\r", {"\r", "\r", "\r"}},
        {"backspace and tab", std::string("\x7f\x08\t"), {"\b", "\b", "\t"}},
        {"ctrl c kept for the device", "\x03", {"\x03"}},
        {"unknown sequences dropped", "\x1b[3~\x1b[15~\x1bOP\x1b[200~x", {"x"}},
        {"other controls and non-ascii dropped", "\x01\x02\xc3\xa9" "a", {"a"}},
        {"Ctrl+Z for the device", "\x1a" "a", {"\x1a", "a"}},
        {"esc then a letter", "\x1bx", {kEscKey, "x"}},
        {"esc esc arrow", "\x1b\x1b[A", {kEscKey, kUp}},
        {"sequence broken by a control byte", "\x1b[1\r", {"\r"}},
    };
    return cases;
}

TEST(KeyDecoder, DecodesEachKindOfInput) {
    for (const DecodeCase& c : decodeCases())
        EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

// Reads from a terminal can end anywhere, even inside a sequence.
TEST(KeyDecoder, SequencesSplitAcrossReadsDecodeTheSame) {
    for (const DecodeCase& c : decodeCases()) {
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            KeyDecoder decoder;
            std::vector<std::string> keys;
            decoder.feed(std::string_view(c.bytes).substr(0, cut), keys);
            decoder.feed(std::string_view(c.bytes).substr(cut), keys);
            EXPECT_EQ(keys, c.keys) << c.name << " cut at " << cut;
        }
        KeyDecoder decoder;
        std::vector<std::string> keys;
        for (char b : c.bytes)
            decoder.feed(std::string_view(&b, 1), keys);
        EXPECT_EQ(keys, c.keys) << c.name << " byte by byte";
    }
}

TEST(KeyDecoder, LoneEscIsAKeyOnlyAfterTheTimeout) {
    KeyDecoder decoder;
    std::vector<std::string> keys;
    decoder.feed("\x1b", keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(decoder.waiting());
    decoder.timeout(keys);
    EXPECT_EQ(keys, std::vector<std::string>{kEscKey});
    EXPECT_FALSE(decoder.waiting());

    // Nothing waiting: a timeout gives nothing.
    keys.clear();
    decoder.timeout(keys);
    EXPECT_TRUE(keys.empty());

    // An unfinished sequence is dropped whole; what follows is read afresh.
    decoder.feed("\x1b[1;", keys);
    EXPECT_TRUE(decoder.waiting());
    decoder.timeout(keys);
    decoder.feed("A", keys);
    EXPECT_EQ(keys, std::vector<std::string>{"A"});
}

// --- Layout ------------------------------------------------------------------------------------

TEST(TermLayout, PicksTheShapeClosestTo4By3ThatFitsInWholeCellsCentred) {
    struct Case {
        TermMode wanted;
        int columns, rows;
        TermMode mode;
        int scale, left, top;
        double cellAspect = kCellAspect;
    };
    const Case cases[] = {
        {TermMode::Auto, 320, 100, TermMode::Half, 1, 0, 0},
        {TermMode::Auto, 401, 121, TermMode::Half, 1, 40, 10},
        // Quadrant's picture would be 1.67 times too tall in cells twice as tall as wide;
        // Small's has Half's shape.
        {TermMode::Auto, 200, 110, TermMode::Small, 1, 20, 30},
        {TermMode::Auto, 319, 100, TermMode::Small, 1, 79, 25},
        {TermMode::Auto, 320, 99, TermMode::Small, 1, 80, 24},
        {TermMode::Auto, 160, 50, TermMode::Small, 1, 0, 0},
        {TermMode::Auto, 159, 200, TermMode::TooSmall, 1, 0, 0},
        {TermMode::Auto, 80, 24, TermMode::TooSmall, 1, 0, 0},
        // Larger windows: whole multiples of the picture, never Small's at the size of Half's.
        {TermMode::Auto, 645, 210, TermMode::Half, 2, 2, 5},
        {TermMode::Auto, 639, 210, TermMode::Half, 1, 159, 55},
        // Square cells: Quadrant's picture has the shape the others have in tall ones.
        {TermMode::Auto, 200, 110, TermMode::Quadrant, 1, 20, 5, 1.0},
        {TermMode::Auto, 400, 110, TermMode::Quadrant, 1, 120, 5, 1.0},
        // A mode asked for is kept, scaled, or the window is too small for it.
        {TermMode::Quadrant, 400, 200, TermMode::Quadrant, 2, 40, 0},
        {TermMode::Small, 400, 200, TermMode::Small, 2, 40, 50},
        {TermMode::Half, 200, 100, TermMode::TooSmall, 1, 0, 0},
        {TermMode::Quadrant, 159, 300, TermMode::TooSmall, 1, 0, 0},
    };
    for (const Case& c : cases) {
        TermLayout layout = chooseLayout(c.wanted, c.columns, c.rows, c.cellAspect);
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " " + termModeName(c.wanted));
        EXPECT_EQ(layout.mode, c.mode);
        EXPECT_EQ(layout.wanted, c.wanted);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_EQ(layout.rows, c.rows);
        if (c.mode == TermMode::TooSmall)
            continue;
        EXPECT_EQ(layout.scale, c.scale);
        EXPECT_EQ(layout.left, c.left);
        EXPECT_EQ(layout.top, c.top);
        EXPECT_LE(layout.left + layout.width, c.columns);
        EXPECT_LE(layout.top + layout.height, c.rows);
    }
}

TEST(TermLayout, ParsesModeNames) {
    TermMode mode = TermMode::TooSmall;
    EXPECT_TRUE(parseTermMode("", mode));
    EXPECT_EQ(mode, TermMode::Auto);
    EXPECT_TRUE(parseTermMode("quadrant", mode));
    EXPECT_EQ(mode, TermMode::Quadrant);
    EXPECT_FALSE(parseTermMode("Half", mode));
    EXPECT_FALSE(parseTermMode("toosmall", mode));
}

// --- Rendering ----------------------------------------------------------------------------------

ScreenBuffer defaultScreen() {
    ScreenBuffer screen;
    std::memcpy(screen.palette, kDefaultPalette.rgb, sizeof screen.palette);
    return screen;
}

void setPixel(ScreenBuffer& screen, int x, int y, std::uint8_t colour) {
    screen.pixels[y * kScreenWidth + x] = colour;
    ++screen.version;
}

constexpr CellColour kBlack = 0x000000;
constexpr CellColour kRed = 0xAA0000;     // VGA colour 4: 6-bit 42 expands to 170
constexpr CellColour kWhite = 0xFFFFFF;   // colour 15: 63 expands to 255

TEST(TermRender, HalfModeShowsEveryPixelInItsPlace) {
    ScreenBuffer screen = defaultScreen();
    setPixel(screen, 5, 7, 4);
    for (int x = 0; x < kScreenWidth; ++x)
        setPixel(screen, x, 198, 15);

    TermLayout layout = chooseLayout(TermMode::Auto, 322, 102);
    CellGrid grid;
    renderCells(screen, layout, grid);
    // The grid is the picture, one cell in from the window's corner; the margin is never drawn.
    ASSERT_EQ(grid.width, 320);
    ASSERT_EQ(grid.height, 100);
    EXPECT_EQ(grid.left, 1);
    EXPECT_EQ(grid.top, 1);
    // The lone pixel is the lower half of its cell.
    EXPECT_EQ(grid.at(5, 3), (Cell{U'\u2580', kBlack, kRed}));
    // A cell of one colour is a space on that colour.
    EXPECT_EQ(grid.at(4, 3), (Cell{U' ', kDefaultColour, kBlack}));
    // Row 198 white over black row 199.
    EXPECT_EQ(grid.at(100, 99), (Cell{U'\u2580', kWhite, kBlack}));
}

// A huge window (a 9999 x 9999 pane) costs no more than the picture: the grids hold the
// picture's cells only, and the writer puts them in the middle of the window.
TEST(TermRender, AHugeWindowCostsOnlyThePicture) {
    ScreenBuffer screen = defaultScreen();
    setPixel(screen, 0, 0, 15);
    struct Case {
        int columns, rows;
        TermMode mode;
    } cases[] = {{9999, 9999, TermMode::Half}, {65535, 40, TermMode::TooSmall}, {100, 65535, TermMode::TooSmall}};
    for (const Case& c : cases) {
        TermLayout layout = chooseLayout(TermMode::Auto, c.columns, c.rows);
        EXPECT_EQ(layout.mode, c.mode);
        CellGrid shown, next;
        renderCells(screen, layout, next);
        shown.reset(next.width, next.height, next.left, next.top);
        EXPECT_LE(next.cells.size(), 320u * 100u * kMaxCellScale * kMaxCellScale) << c.columns << "x" << c.rows;
        FrameWriter writer;
        std::string bytes = writer.write(shown, next);
        if (c.mode == TermMode::Half) {
            // The white pixel's cell first: row and column of the picture's corner.
            std::string corner = "\x1b[" + std::to_string(layout.top + 1) + ";" + std::to_string(layout.left + 1) + "H";
            EXPECT_EQ(bytes.substr(0, corner.size()), corner);
            EXPECT_EQ(layout.left, (9999 - 320 * kMaxCellScale) / 2);
        } else {
            EXPECT_NE(bytes.find("160"), std::string::npos) << "the message is drawn";
        }
    }
}

TEST(TermRender, SmallModeAveragesTwoByTwoBlocks) {
    ScreenBuffer screen = defaultScreen();
    for (int y = 4; y < 6; ++y)
        for (int x = 10; x < 12; ++x)
            setPixel(screen, x, y, 15);  // a whole white block: block (5, 2)
    setPixel(screen, 20, 0, 15);         // one white pixel of block (10, 0)

    TermLayout layout = chooseLayout(TermMode::Small, 160, 50);
    CellGrid grid;
    renderCells(screen, layout, grid);
    // Block row 2 is the upper half of cell row 1.
    EXPECT_EQ(grid.at(5, 1), (Cell{U'\u2580', kWhite, kBlack}));
    EXPECT_EQ(grid.at(10, 0), (Cell{U'\u2580', 0x404040, kBlack}));
}

TEST(TermRender, AScaledPictureGivesEveryPixelTheSameBlockOfCells) {
    ScreenBuffer screen = defaultScreen();
    setPixel(screen, 5, 7, 4);
    TermLayout layout = chooseLayout(TermMode::Half, 640, 200);
    ASSERT_EQ(layout.scale, 2);
    CellGrid grid;
    renderCells(screen, layout, grid);
    const Cell red{U' ', kDefaultColour, kRed};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(grid.at(x, y) == red, (x == 10 || x == 11) && y == 7) << x << "," << y;

    layout = chooseLayout(TermMode::Quadrant, 320, 200);
    ASSERT_EQ(layout.scale, 2);
    renderCells(screen, layout, grid);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(grid.at(x, y) == red, x == 5 && y == 7) << x << "," << y;
}

TEST(TermRender, AModeAskedForThatDoesNotFitSaysWhatItNeeds) {
    ScreenBuffer screen = defaultScreen();
    TermLayout layout = chooseLayout(TermMode::Half, 200, 110);
    CellGrid grid;
    renderCells(screen, layout, grid);
    std::string all;
    for (const Cell& cell : grid.cells)
        all += static_cast<char>(cell.glyph);
    EXPECT_NE(all.find("The half picture needs a window of at least 320 x 100 characters; this one is 200 x 110."),
              std::string::npos);
}

TEST(TermColours, TheNearestXtermColourAndWhenToUseIt) {
    struct Case {
        CellColour rgb;
        int index;
    };
    const Case cases[] = {
        {0x000000, 16}, {0xFFFFFF, 231}, {0xAA0000, 124}, {0x808080, 244}, {0x5F87AF, 67},
        {0x00AA00, 34}, {0x080808, 232}, {0x0A0A10, 232}, {0x555555, 240}, {0xFFFF55, 227},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearestXterm256(c.rgb), kIndexedColour | static_cast<CellColour>(c.index)) << std::hex << c.rgb;

}

TEST(TermColours, A256ColourFrameSendsPaletteNumbersAndMergesCellsThatBecameOne) {
    CellGrid shown, next;
    shown.reset(3, 1);
    next.reset(3, 1);
    next.at(0, 0) = Cell{U'\u2580', 0xFFFFFF, 0x000000};
    next.at(1, 0) = Cell{U'\u2580', 0x010101, 0x000000};  // both the cube's black
    next.at(2, 0) = Cell{U'A', kDefaultColour, kDefaultColour};
    reduceTo256(next);
    EXPECT_EQ(next.at(1, 0), (Cell{U' ', kDefaultColour, kIndexedColour | 16}));
    EXPECT_EQ(next.at(2, 0).glyph, U'A');
    FrameWriter writer;
    const std::string bytes = writer.write(shown, next);
    EXPECT_EQ(bytes, "\x1b[1H\x1b[38;5;231;48;5;16m\u2580 \x1b[0mA");
}

// --- What the terminal is sent ------------------------------------------------------------

constexpr TermColours kTrue = TermColours::Truecolor, k256 = TermColours::Palette256,
                      k16 = TermColours::Basic16, kMono = TermColours::Mono;
constexpr TermCharset kUtf8 = TermCharset::Utf8, kAscii = TermCharset::Ascii;

TEST(TermOutput, ChosenFromTheLocaleTermAndColortermUnlessForced) {
    struct Case {
        const char* colours;
        const char* charset;
        TermEnvironment env;  // codeset, locale name, TERM, COLORTERM
        TermColours wantColours;
        TermCharset wantCharset;
    };
    const Case cases[] = {
        // The character set: the locale's, or its name where it is not installed.
        {"auto", "auto", {"UTF-8", "en_GB.UTF-8", "xterm-256color", ""}, k256, kUtf8},
        {"auto", "auto", {"ANSI_X3.4-1968", "POSIX", "xterm-256color", ""}, k256, kAscii},
        {"auto", "auto", {"ISO-8859-1", "de_DE", "xterm-256color", ""}, k256, kAscii},
        {"auto", "auto", {"utf8", "", "xterm-256color", ""}, k256, kUtf8},
        {"auto", "auto", {"", "en_US.UTF-8", "xterm-256color", ""}, k256, kUtf8},
        {"auto", "auto", {"", "de_DE.utf8", "xterm-256color", ""}, k256, kUtf8},
        {"auto", "auto", {"", "C", "xterm-256color", ""}, k256, kAscii},
        {"auto", "auto", {"", "", "xterm-256color", ""}, k256, kAscii},
        // The colours: COLORTERM first, then what TERM names.
        {"auto", "auto", {"UTF-8", "", "xterm-256color", "truecolor"}, kTrue, kUtf8},
        {"", "", {"UTF-8", "", "xterm", "24bit"}, kTrue, kUtf8},
        {"auto", "auto", {"UTF-8", "", "vt100", "truecolor"}, kTrue, kUtf8},
        {"auto", "auto", {"UTF-8", "", "xterm-direct", ""}, kTrue, kUtf8},
        {"auto", "auto", {"UTF-8", "", "tmux-256color", "yes"}, k256, kUtf8},
        {"auto", "auto", {"UTF-8", "", "linux", ""}, k16, kUtf8},
        {"auto", "auto", {"ANSI_X3.4-1968", "C", "linux", ""}, k16, kAscii},
        {"auto", "auto", {"UTF-8", "", "linux-16color", ""}, k16, kUtf8},
        {"auto", "auto", {"UTF-8", "", "screen.linux", ""}, k16, kUtf8},
        {"auto", "auto", {"UTF-8", "", "xterm-16color", ""}, k16, kUtf8},
        {"auto", "auto", {"UTF-8", "", "xterm-color", ""}, k16, kUtf8},
        {"auto", "auto", {"UTF-8", "", "rxvt-88color", ""}, k16, kUtf8},
        {"auto", "auto", {"UTF-8", "", "cons25", ""}, k16, kUtf8},
        {"auto", "auto", {"UTF-8", "", "ansi", ""}, k16, kUtf8},
        {"auto", "auto", {"ANSI_X3.4-1968", "C", "vt100", ""}, kMono, kAscii},
        {"auto", "auto", {"UTF-8", "", "vt220", ""}, kMono, kUtf8},
        {"auto", "auto", {"UTF-8", "", "vt102", ""}, kMono, kUtf8},
        {"auto", "auto", {"UTF-8", "", "xterm-mono", ""}, kMono, kUtf8},
        {"auto", "auto", {"UTF-8", "", "xterm", ""}, k256, kUtf8},
        {"auto", "auto", {"UTF-8", "", "screen", ""}, k256, kUtf8},
        {"auto", "auto", {"UTF-8", "", "rxvt-unicode", ""}, k256, kUtf8},
        {"auto", "auto", {"UTF-8", "", "xterm-kitty", ""}, k256, kUtf8},
        {"auto", "auto", {"UTF-8", "", "", ""}, k256, kUtf8},
        // Forced, whatever the terminal says.
        {"16", "auto", {"UTF-8", "", "xterm-256color", "truecolor"}, k16, kUtf8},
        {"mono", "auto", {"UTF-8", "", "xterm-256color", ""}, kMono, kUtf8},
        {"truecolor", "auto", {"UTF-8", "", "linux", ""}, kTrue, kUtf8},
        {"256", "auto", {"UTF-8", "", "vt100", "truecolor"}, k256, kUtf8},
        {"auto", "utf-8", {"ANSI_X3.4-1968", "C", "xterm-256color", ""}, k256, kUtf8},
        {"auto", "ascii", {"UTF-8", "C.UTF-8", "xterm-256color", ""}, k256, kAscii},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colours << "/" << c.charset << " codeset " << c.env.codeset << " locale "
                                        << c.env.localeName << " TERM=" << c.env.term
                                        << " COLORTERM=" << c.env.colorterm);
        TermOutput output;
        std::string error;
        ASSERT_TRUE(chooseTermOutput(c.colours, c.charset, c.env, output, error)) << error;
        EXPECT_EQ(termColoursName(output.colours), std::string(termColoursName(c.wantColours)));
        EXPECT_EQ(output.charset == kUtf8, c.wantCharset == kUtf8);
    }

    // Names it does not know, and a terminal that cannot place the cursor.
    const TermEnvironment plain{"UTF-8", "", "xterm-256color", ""};
    TermOutput output;
    std::string error;
    EXPECT_FALSE(chooseTermOutput("17", "auto", plain, output, error));
    EXPECT_NE(error.find("\"17\""), std::string::npos) << error;
    EXPECT_FALSE(chooseTermOutput("auto", "latin1", plain, output, error));
    EXPECT_NE(error.find("\"latin1\""), std::string::npos) << error;
    EXPECT_FALSE(chooseTermOutput("auto", "auto", {"UTF-8", "", "dumb", ""}, output, error));
    EXPECT_NE(error.find("TERM=dumb"), std::string::npos) << error;
}

TEST(TermOutput, ThePlayerIsToldWhatToSetWhereTheChoiceFellShort) {
    struct Case {
        const char* colours;
        const char* charset;
        TermEnvironment env;
        std::vector<std::string> says;  // empty: no note
    };
    const Case cases[] = {
        {"auto", "auto", {"ANSI_X3.4-1968", "C", "xterm-256color", ""}, {"ANSI_X3.4-1968", "UTF-8", "charset"}},
        {"auto", "auto", {"UTF-8", "", "vt100", ""}, {"TERM=vt100", "colours"}},
        {"auto", "ascii", {"ANSI_X3.4-1968", "C", "xterm-256color", ""}, {}},
        {"mono", "auto", {"UTF-8", "", "xterm-256color", ""}, {}},
        {"auto", "auto", {"UTF-8", "", "linux", ""}, {}},
        {"auto", "auto", {"UTF-8", "", "xterm-256color", "truecolor"}, {}},
    };
    for (const Case& c : cases) {
        TermOutput output;
        std::string error;
        ASSERT_TRUE(chooseTermOutput(c.colours, c.charset, c.env, output, error)) << error;
        const std::string note = termOutputNote(c.colours, c.charset, c.env, output);
        SCOPED_TRACE(note);
        EXPECT_EQ(note.empty(), c.says.empty());
        for (const std::string& word : c.says)
            EXPECT_NE(note.find(word), std::string::npos) << word;
        for (char ch : note)
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "the note itself is plain ASCII";
    }
}

TEST(TermColours, TheSixteenBasicColoursAreTheirOwnNearestAndDarkWallsKeepAColour) {
    // The VGA's sixteen in its order, and where each stands in the ANSI order.
    const CellColour vga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(nearestBasic16(vga[i]), kBasicColour | static_cast<CellColour>(ansi[i])) << std::hex << vga[i];
    // Colours of the walls, the dimmest of the palette's ramps and greys, stay visible.
    ScreenBuffer screen = defaultScreen();
    for (int n : {18, 21, 161, 200, 209, 216, 233, 244}) {
        const CellColour rgb = static_cast<CellColour>(expandChannel(screen.palette[n][0]) << 16 |
                                                       expandChannel(screen.palette[n][1]) << 8 |
                                                       expandChannel(screen.palette[n][2]));
        EXPECT_NE(nearestBasic16(rgb), kBasicColour | 0) << "colour " << n << " turned black";
    }
}

constexpr CellColour kB = kBasicColour;
constexpr CellColour kI = kIndexedColour;
constexpr CellColour kYellow = 0xFFFF55;  // colour 14
constexpr char32_t kUpper = U'\u2580', kLower = U'\u2584', kFull = U'\u2588';

// One half-block cell, upper pixel over lower pixel, as each terminal is sent it.
TEST(TermFit, EachTerminalGetsTheCellsItCanShow) {
    struct Case {
        TermOutput output;
        CellColour upper, lower;
        Cell cell;
    };
    const Case cases[] = {
        // Plain ASCII: the cell in the upper pixel's colour, an underscore in the lower's.
        {{kTrue, kAscii}, kWhite, kBlack, {U'_', kBlack, kWhite}},
        {{kTrue, kAscii}, kBlack, kRed, {U'_', kRed, kBlack}},
        {{kTrue, kAscii}, kRed, kRed, {U' ', kDefaultColour, kRed}},
        {{k256, kAscii}, kWhite, kBlack, {U'_', kI | 16, kI | 231}},
        // Sixteen colours: a bright one only in the glyph, the dark one behind it.
        {{k16, kUtf8}, kWhite, kBlack, {kUpper, kB | 15, kB | 0}},
        {{k16, kUtf8}, kBlack, kRed, {kLower, kB | 1, kB | 0}},
        {{k16, kUtf8}, kRed, kBlack, {kLower, kB | 0, kB | 1}},
        {{k16, kUtf8}, kRed, kRed, {U' ', kDefaultColour, kB | 1}},
        {{k16, kUtf8}, kYellow, kYellow, {kFull, kB | 11, kB | 3}},
        {{k16, kUtf8}, kYellow, kWhite, {kLower, kB | 15, kB | 3}},  // two bright: the back one dimmed
        {{k16, kAscii}, kWhite, kBlack, {U'"', kB | 15, kB | 0}},
        {{k16, kAscii}, kBlack, kYellow, {U'_', kB | 11, kB | 0}},
        {{k16, kAscii}, kYellow, kYellow, {U'#', kB | 11, kB | 3}},
        // No colours: lit or dark, a lit background in reverse video.
        {{kMono, kUtf8}, kWhite, kBlack, {kLower, kDefaultColour, kMonoLit}},
        {{kMono, kUtf8}, kBlack, kWhite, {kLower, kDefaultColour, kDefaultColour}},
        {{kMono, kUtf8}, kWhite, kWhite, {U' ', kDefaultColour, kMonoLit}},
        {{kMono, kAscii}, kWhite, kBlack, {U'_', kDefaultColour, kMonoLit}},
        {{kMono, kAscii}, kBlack, kWhite, {U'_', kDefaultColour, kDefaultColour}},
        {{kMono, kAscii}, kBlack, kBlack, {U' ', kDefaultColour, kDefaultColour}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << termColoursName(c.output.colours)
                                        << (c.output.charset == kAscii ? " ascii " : " utf-8 ") << std::hex
                                        << c.upper << " over " << c.lower);
        CellGrid grid;
        grid.reset(1, 1);
        grid.at(0, 0) = c.upper == c.lower ? Cell{U' ', kDefaultColour, c.upper} : Cell{kUpper, c.upper, c.lower};
        fitToTerminal(grid, TermMode::Half, c.output);
        EXPECT_EQ(grid.at(0, 0), c.cell);
    }
}

// The bytes of each new kind of colour: the sixteen (bright glyphs as 90 to 97) and
// reverse video, left by a reset.
TEST(TermFit, SixteenColoursAndReverseVideoAreSentAsTheirOwnSgr) {
    CellGrid shown, next;
    shown.reset(3, 1);
    next.reset(3, 1);
    next.at(0, 0) = Cell{kUpper, kB | 15, kB | 0};
    next.at(1, 0) = Cell{U'_', kB | 1, kB | 4};
    next.at(2, 0) = Cell{U' ', kDefaultColour, kB | 3};
    FrameWriter writer;
    EXPECT_EQ(writer.write(shown, next), "\x1b[1H\x1b[97;40m\u2580\x1b[31;44m_\x1b[43m ");

    next.at(0, 0) = Cell{U'_', kDefaultColour, kMonoLit};
    next.at(1, 0) = Cell{U'_', kDefaultColour, kDefaultColour};
    next.at(2, 0) = Cell{U' ', kDefaultColour, kMonoLit};
    writer.forget();
    EXPECT_EQ(writer.write(shown, next), "\x1b[1H\x1b[0;7m_\x1b[0m_\x1b[0;7m ");
}

// Mono: a picture's brightness shows as the share of its pixels that are lit, none for
// black, all for white, some for the dimmest grey the walls use, more for each brighter
// grey, and the same pixels in every frame.
TEST(TermFit, WithoutColoursBrightnessIsTheShareOfLitPixels) {
    ScreenBuffer screen = defaultScreen();
    const TermLayout layout = chooseLayout(TermMode::Half, 320, 100);
    double last = -1;
    for (int grey = 16; grey < 32; ++grey) {
        std::fill(std::begin(screen.pixels), std::end(screen.pixels), static_cast<std::uint8_t>(grey));
        CellGrid grid;
        renderCells(screen, layout, grid);
        fitToTerminal(grid, layout.mode, {kMono, kUtf8});
        CellGrid again = grid;
        renderCells(screen, layout, again);
        fitToTerminal(again, layout.mode, {kMono, kUtf8});
        ASSERT_EQ(again.cells, grid.cells) << "the dither moved";
        int lit = 0;
        for (const Cell& cell : grid.cells) {
            const bool back = cell.bg == kMonoLit;
            const int inked = cell.glyph == U' ' ? 0 : cell.glyph == kFull ? 2 : 1;
            lit += back ? 2 - inked : inked;
        }
        const double share = lit / (2.0 * static_cast<double>(grid.cells.size()));
        SCOPED_TRACE(testing::Message() << "grey " << grey << ": " << share);
        if (grey == 16) {
            EXPECT_EQ(share, 0);
        }
        if (grey == 18) {
            EXPECT_GT(share, 0.1);
        }
        if (grey == 31) {
            EXPECT_EQ(share, 1);
        }
        EXPECT_GE(share, last);
        last = share;
    }
}

TEST(TermRender, TooSmallWindowAsksForALargerOneCentred) {
    ScreenBuffer screen = defaultScreen();
    for (int size : {80, 40}) {
        TermLayout layout = chooseLayout(TermMode::Auto, size, 24);
        CellGrid grid;
        renderCells(screen, layout, grid);
        std::string all;
        int rowsWithText = 0;
        for (int y = 0; y < grid.height; ++y) {
            std::string line;
            for (int x = 0; x < grid.width; ++x)
                line += static_cast<char>(grid.at(x, y).glyph);
            std::size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos)
                continue;
            ++rowsWithText;
            std::size_t last = line.find_last_not_of(' ');
            int leftMargin = static_cast<int>(first);
            int rightMargin = grid.width - 1 - static_cast<int>(last);
            EXPECT_LE(std::abs(leftMargin - rightMargin), 1) << line;
            EXPECT_NE(y, 0) << "message not centred vertically";
            all += line.substr(first, last - first + 1) + " ";
        }
        EXPECT_GT(rowsWithText, 0);
        EXPECT_NE(all.find("160 x 50"), std::string::npos) << all;
        EXPECT_NE(all.find(std::to_string(size) + " x 24"), std::string::npos) << all;
    }
}

// --- Quadrants ----------------------------------------------------------------------------

// The four pixels a quadrant cell shows: a quarter is the foreground where the glyph
// covers it.
std::vector<CellColour> shownPixels(const Cell& cell) {
    static const std::u32string glyphs = U" \u2597\u2596\u2584\u259d\u2590\u259e\u259f"
                                         U"\u2598\u259a\u258c\u2599\u2580\u259c\u259b\u2588";
    std::size_t bits = glyphs.find(cell.glyph);
    EXPECT_NE(bits, std::u32string::npos) << "not a quadrant glyph";
    std::vector<CellColour> pixels;
    for (int k = 0; k < 4; ++k)
        pixels.push_back((bits & (8u >> k)) ? cell.fg : cell.bg);
    return pixels;
}

TEST(Quadrant, TwoColourCellsAreExactInEveryPattern) {
    const CellColour a = 0x123456, b = 0xFEDCBA;
    for (int pattern = 0; pattern < 16; ++pattern) {
        CellColour quad[4];
        for (int k = 0; k < 4; ++k)
            quad[k] = (pattern & (8 >> k)) ? a : b;
        Cell cell = quadrantCell(quad);
        EXPECT_EQ(shownPixels(cell), std::vector<CellColour>(quad, quad + 4)) << "pattern " << pattern;
        if (pattern == 0 || pattern == 15) {
            EXPECT_EQ(cell.glyph, U' ');
        }
    }
}

TEST(Quadrant, ChoosesTheColoursThatKeepAnEdge) {
    // A vertical edge: light on the left (white, near-white), dark on the right (black,
    // dark blue). Two light-and-dark colours keep the edge; a blend would not.
    const CellColour vertical[4] = {0xFFFFFF, 0x000000, 0xF0F0F0, 0x00000A};
    Cell cell = quadrantCell(vertical);
    EXPECT_EQ(cell.glyph, U'\u2590');  // right half
    EXPECT_EQ(cell.bg, 0xFFFFFFu);
    EXPECT_EQ(cell.fg, 0x000000u);

    // A horizontal edge with a thin blue line under red: the lower half is blue.
    const CellColour horizontal[4] = {0xAA0000, 0xAA0000, 0x0000FF, 0x0000E0};
    cell = quadrantCell(horizontal);
    EXPECT_EQ(shownPixels(cell), (std::vector<CellColour>{0xAA0000, 0xAA0000, 0x0000FF, 0x0000FF}));

    // One odd pixel far from the rest keeps its own quarter.
    const CellColour dot[4] = {0x000000, 0x000000, 0x101010, 0xFFFF55};
    cell = quadrantCell(dot);
    EXPECT_EQ(shownPixels(cell)[3], 0xFFFF55u);
    EXPECT_EQ(shownPixels(cell)[0], shownPixels(cell)[2]);
}

// --- The frame writer --------------------------------------------------------------------

// Just enough of a terminal to run the writer's output: cursor position (CUP, CUF),
// SGR colours (24-bit, default, reset) and UTF-8 glyphs. Anything else fails the test.
class TerminalModel {
public:
    explicit TerminalModel(const CellGrid& start) : grid_(start) {}

    void run(const std::string& bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            auto c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1b) {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[');
                std::size_t end = bytes.find_first_of("HCm", i + 2);
                ASSERT_NE(end, std::string::npos);
                control(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
                continue;
            }
            char32_t glyph = 0;
            int extra = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
            glyph = extra == 0 ? c : c & (0x3f >> extra);
            for (int k = 1; k <= extra; ++k)
                glyph = (glyph << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3f);
            i += static_cast<std::size_t>(extra) + 1;
            put(glyph);
        }
    }

    const CellGrid& grid() const { return grid_; }
    int glyphsWritten() const { return glyphs_; }

private:
    static std::vector<int> numbers(const std::string& params) {
        std::vector<int> out;
        std::size_t pos = 0;
        while (pos <= params.size()) {
            std::size_t end = params.find(';', pos);
            if (end == std::string::npos)
                end = params.size();
            out.push_back(end > pos ? std::stoi(params.substr(pos, end - pos)) : 0);
            pos = end + 1;
        }
        return out;
    }

    void control(const std::string& params, char final) {
        std::vector<int> n = numbers(params);
        if (final == 'H') {
            y_ = (n.size() > 0 && n[0] > 0 ? n[0] : 1) - 1;
            x_ = (n.size() > 1 && n[1] > 0 ? n[1] : 1) - 1;
        } else if (final == 'C') {
            x_ += n[0] > 0 ? n[0] : 1;
        } else {
            for (std::size_t k = 0; k < n.size(); ++k) {
                if (n[k] == 0) {
                    fg_ = bg_ = kDefaultColour;
                } else if (n[k] == 39) {
                    fg_ = kDefaultColour;
                } else if (n[k] == 49) {
                    bg_ = kDefaultColour;
                } else if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
                    CellColour c = static_cast<CellColour>((n[k + 2] << 16) | (n[k + 3] << 8) | n[k + 4]);
                    (n[k] == 38 ? fg_ : bg_) = c;
                    k += 4;
                } else if ((n[k] == 38 || n[k] == 48) && k + 2 < n.size() && n[k + 1] == 5) {
                    (n[k] == 38 ? fg_ : bg_) = kIndexedColour | static_cast<CellColour>(n[k + 2]);
                    k += 2;
                } else if (n[k] >= 30 && n[k] <= 37) {
                    fg_ = kBasicColour | static_cast<CellColour>(n[k] - 30);
                } else if (n[k] >= 90 && n[k] <= 97) {
                    fg_ = kBasicColour | static_cast<CellColour>(n[k] - 90 + 8);
                } else if (n[k] >= 40 && n[k] <= 47) {
                    bg_ = kBasicColour | static_cast<CellColour>(n[k] - 40);
                } else if (n[k] == 7 && fg_ == kDefaultColour && bg_ == kDefaultColour) {
                    bg_ = kMonoLit;  // reverse video: the ink in the terminal's background colour
                } else {
                    ADD_FAILURE() << "unexpected SGR " << params;
                }
            }
        }
    }

    // The model holds the grid's part of the window; nothing may be written outside it.
    void put(char32_t glyph) {
        ASSERT_GE(x_, grid_.left);
        ASSERT_GE(y_, grid_.top);
        ASSERT_LT(x_ - grid_.left, grid_.width);
        ASSERT_LT(y_ - grid_.top, grid_.height);
        grid_.at(x_ - grid_.left, y_ - grid_.top) = {glyph, glyph == U' ' ? kDefaultColour : fg_, bg_};
        ++glyphs_;
        if (x_ - grid_.left + 1 < grid_.width)  // no autowrap: the cursor stays in the last column
            ++x_;
    }

    CellGrid grid_;
    int x_ = 0, y_ = 0;
    CellColour fg_ = kDefaultColour, bg_ = kDefaultColour;
    int glyphs_ = 0;
};

// How many control sequences in `bytes` end in `final` (H, C or m).
int controls(const std::string& bytes, char final) {
    int n = 0;
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1))
        n += bytes[bytes.find_first_of("HCm", at)] == final;
    return n;
}

struct FrameWriterTest : ::testing::Test {
    FrameWriterTest() : layout(chooseLayout(TermMode::Half, 330, 104)) {
        screen = defaultScreen();
        shown.reset(layout.width, layout.height, layout.left, layout.top);  // a cleared terminal
    }

    // Renders the screen, sends the difference to the model, and returns the bytes.
    std::string present(TerminalModel& model) {
        CellGrid next;
        renderCells(screen, layout, next);
        std::string bytes = writer.write(shown, next);
        model.run(bytes);
        EXPECT_EQ(model.grid().cells, next.cells);
        shown = std::move(next);
        return bytes;
    }

    TermLayout layout;
    ScreenBuffer screen;
    CellGrid shown;
    FrameWriter writer;
};

TEST_F(FrameWriterTest, UnchangedFrameSendsNothingAndOnePixelSendsOneCell) {
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            setPixel(screen, x + 40, y + 50, static_cast<std::uint8_t>(32 + (x + y) % 24));
    TerminalModel model(shown);
    present(model);
    EXPECT_EQ(present(model), "");

    int before = model.glyphsWritten();
    setPixel(screen, 200, 151, 14);
    std::string bytes = present(model);
    EXPECT_EQ(model.glyphsWritten() - before, 1);
    EXPECT_EQ(controls(bytes, 'H') + controls(bytes, 'C'), 1) << bytes;
    EXPECT_EQ(controls(bytes, 'm'), 1) << bytes;
}

TEST_F(FrameWriterTest, ColoursAndCursorAreSentOnlyWhenTheyChange) {
    TerminalModel model(shown);
    present(model);
    // One run of eight cells in one colour pair: one cursor move, one colour change.
    for (int x = 100; x < 108; ++x)
        setPixel(screen, x, 61, 9);
    std::string bytes = present(model);
    EXPECT_EQ(controls(bytes, 'H') + controls(bytes, 'C'), 1) << bytes;
    EXPECT_EQ(controls(bytes, 'm'), 1) << bytes;

    // The same colours again elsewhere need no colour change at all.
    setPixel(screen, 10, 11, 9);
    bytes = present(model);
    EXPECT_EQ(controls(bytes, 'm'), 0) << bytes;
}

TEST_F(FrameWriterTest, RandomChangesAlwaysLeaveTheTerminalShowingTheFrame) {
    std::mt19937 random(1234);
    TerminalModel model(shown);
    present(model);
    for (int frame = 0; frame < 40; ++frame) {
        int changes = static_cast<int>(random() % 200);
        for (int k = 0; k < changes; ++k) {
            int x = static_cast<int>(random() % kScreenWidth);
            int y = static_cast<int>(random() % kScreenHeight);
            int w = 1 + static_cast<int>(random() % 12);
            auto colour = static_cast<std::uint8_t>(random() % 256);
            for (int dx = 0; dx < w && x + dx < kScreenWidth; ++dx)
                setPixel(screen, x + dx, y, colour);
        }
        if (frame % 10 == 5) {
            screen.palette[random() % 256][random() % 3] = static_cast<std::uint8_t>(random() % 64);
            ++screen.version;
        }
        if (frame % 13 == 7)
            writer.forget();  // something else wrote to the terminal: nothing assumed
        present(model);
        if (HasFailure())
            return;
    }
}

TEST_F(FrameWriterTest, QuadrantAndSmallFramesToo) {
    for (TermMode mode : {TermMode::Quadrant, TermMode::Small}) {
        layout = chooseLayout(mode, 170, 110);
        shown.reset(layout.width, layout.height, layout.left, layout.top);
        writer.forget();
        TerminalModel model(shown);
        std::mt19937 random(99);
        for (int frame = 0; frame < 10; ++frame) {
            for (int k = 0; k < 300; ++k)
                setPixel(screen, static_cast<int>(random() % kScreenWidth),
                         static_cast<int>(random() % kScreenHeight), static_cast<std::uint8_t>(random() % 256));
            present(model);
        }
        EXPECT_EQ(present(model), "");
    }
}

// Every kind of terminal, every picture: what is sent turns the terminal into the fitted
// frame cell for cell, sends nothing but ASCII where ASCII is asked for, and keeps the
// backgrounds of sixteen colours among the eight dark ones.
TEST_F(FrameWriterTest, EveryTerminalKindShowsTheFittedFrame) {
    const TermOutput outputs[] = {{kTrue, kAscii}, {k256, kAscii}, {k16, kUtf8}, {k16, kAscii}, {kMono, kUtf8},
                                  {kMono, kAscii}};
    for (const TermOutput& output : outputs) {
        for (TermMode mode : {TermMode::Half, TermMode::Quadrant, TermMode::Small}) {
            SCOPED_TRACE(testing::Message() << termColoursName(output.colours)
                                            << (output.charset == kAscii ? " ascii " : " utf-8 ") << termModeName(mode));
            layout = chooseLayout(mode, 330, 110);
            shown.reset(layout.width, layout.height, layout.left, layout.top);
            writer.forget();
            TerminalModel model(shown);
            std::mt19937 random(17);
            for (int frame = 0; frame < 4; ++frame) {
                for (int k = 0; k < 2000; ++k)
                    setPixel(screen, static_cast<int>(random() % kScreenWidth),
                             static_cast<int>(random() % kScreenHeight), static_cast<std::uint8_t>(random() % 256));
                CellGrid next;
                renderCells(screen, layout, next);
                fitToTerminal(next, layout.mode, output);
                const std::string bytes = writer.write(shown, next);
                model.run(bytes);
                ASSERT_EQ(model.grid().cells, next.cells);
                if (output.charset == kAscii) {
                    for (char c : bytes)
                        ASSERT_LT(static_cast<unsigned char>(c), 0x80);
                }
                for (const Cell& cell : next.cells) {
                    if (output.colours == k16) {
                        ASSERT_TRUE(cell.bg & kBasicColour);
                        ASSERT_LT(cell.bg & 0xff, 8u);
                    }
                    if (output.colours == kMono) {
                        ASSERT_EQ(cell.fg, kDefaultColour);
                        ASSERT_TRUE(cell.bg == kDefaultColour || cell.bg == kMonoLit);
                    }
                }
                shown = std::move(next);
            }
        }
    }
}

// The device renders and compares only the rows over changed pixel rows; the bytes and
// the grid must be those of rendering and comparing the whole frame.
TEST_F(FrameWriterTest, ChangedRowsAloneGiveTheBytesOfTheWholeFrame) {
    for (TermMode mode : {TermMode::Half, TermMode::Quadrant, TermMode::Small}) {
        layout = chooseLayout(mode, 330, 110);
        ASSERT_EQ(layout.mode, mode);
        screen = defaultScreen();
        CellGrid whole, rows;
        renderCells(screen, layout, whole);
        rows = whole;
        FrameWriter wholeWriter, rowsWriter;
        QuadrantMemo memo;
        std::mt19937 random(5);
        for (int frame = 0; frame < 30; ++frame) {
            const int top = static_cast<int>(random() % kScreenHeight);
            const int bottom = std::min(kScreenHeight, top + 1 + static_cast<int>(random() % 12));
            for (int y = top; y < bottom; ++y)
                for (int k = 0; k < 20; ++k)
                    setPixel(screen, static_cast<int>(random() % kScreenWidth), y,
                             static_cast<std::uint8_t>(random() % 8));
            CellGrid next;
            renderCells(screen, layout, next);
            const std::string expected = wholeWriter.write(whole, next);
            whole = next;

            CellGrid shownRows = rows;
            int first = 0, last = 0;
            pictureRowsOf(layout, top, bottom, first, last);
            renderCellRows(screen, layout, rows, first, last, &memo);
            std::string bytes;
            rowsWriter.writeRows(shownRows, rows, first, last, bytes);
            ASSERT_EQ(bytes, expected) << termModeName(mode) << " frame " << frame;
            ASSERT_EQ(rows.cells, whole.cells) << termModeName(mode) << " frame " << frame;
        }
    }
}

}  // namespace
}  // namespace boppler
