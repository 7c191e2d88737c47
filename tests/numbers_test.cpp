// SPDX-License-Identifier: GPL-2.0-or-later
// Numbers as the game prints them and reads them from its files.
#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/numbertext.h"
#include "platform/platform.h"

using namespace boppler;

TEST(NumberText, MatchesTheDecimalFormOfTheGame) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, " 0"},          {150.0f, " 150"},          {-1.0f, "-1"},
        {0.5f, " .5"},         {1234567.0f, " 1234567"},  {12345678.0f, " 1.234568E+07"},
        {1e7f, " 1E+07"},      {0.01f, " .01"},           {1e-7f, " .0000001"},
        {1e-8f, " 1E-08"},     {-0.0f, " 0"},             {0.03f, " .03"},
        {2.5f, " 2.5"},        {-250.0f, "-250"},         {1.5e-7f, " 1.5E-07"},
        {9999999.0f, " 9999999"}, {3.4e38f, " 3.4E+38"},
    };
    for (const Case& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.value;
}

TEST(PrintUsing, FillsTheSevenPlaceFieldWithGroupedDigits) {
    struct Case {
        const char* picture;
        double value;
        const char* text;
    } cases[] = {
        {"###,###", 1234, "  1,234"},
        {"###,###", 0, "      0"},
        {"###,###", 1234567, "%1,234,567"},
        {"###,###", 3250, "  3,250"},
        {"###,###", 999999, "999,999"},
        {"###,###", 2.5, "      2"},   // nearest, halves to even
        {"###,###", 3.5, "      4"},
        {"###,###", -5, "     -5"},
        {"###,### Bytes", 327680, "327,680 Bytes"},
        {"###,### Bytes", 8388608, "%8,388,608 Bytes"},
        {"###,### Bytes", 12, "     12 Bytes"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatUsing(c.picture, c.value), c.text) << c.value;
}

namespace {

std::vector<float> readAll(std::string_view text, bool* ranPastEnd = nullptr) {
    NumberReader reader(text);
    std::vector<float> out;
    float v;
    for (int i = 0; i < 100; ++i) {
        if (!reader.next(v)) {
            if (ranPastEnd) *ranPastEnd = true;
            break;
        }
        out.push_back(v);
    }
    return out;
}

}  // namespace

TEST(ReadNumber, SplitsFieldsAsTheFileServiceDoes) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<float> numbers;
    } cases[] = {
        {"commas", "1,2,3", {1, 2, 3}},
        {"spaces", "1 2   3", {1, 2, 3}},
        {"space then comma", "1 , 2", {1, 2}},
        {"CR LF", "10\r\n20\r\n", {10, 20}},
        {"lone LF ends nothing", "1\n2\r\n", {12}},
        {"tabs skipped", "1\t2,3", {12, 3}},
        {"trailing text", "12abc,4", {12, 4}},
        {"non-numeric", "abc,5", {0, 5}},
        {"empty field", "1,,2", {1, 0, 2}},
        {"exponent", "1.5E2,2e-1,3D1", {150, 0.2f, 30}},
        {"sign", "-4,+5", {-4, 5}},
        {"point only", ".5,-.25", {0.5f, -0.25f}},
        {"blank line is an empty field", "1\r\n\r\n2", {1, 0, 2}},
        {"space then line end", "7 \r\n8", {7, 8}},
        {"huge stays finite", "1e39,-1e39", {FLT_MAX, -FLT_MAX}},
    };
    for (const Case& c : cases) EXPECT_EQ(readAll(c.text), c.numbers) << c.name;
}

// However long a field is, it reads as if it were kept whole: the reader keeps a bounded
// part of it, so a file of one endless field cannot take the memory with it.
TEST(ReadNumber, LongFieldsReadAsIfKeptWhole) {
    auto many = [](char c, std::size_t n) { return std::string(n, c); };
    // Appended piece by piece: gcc 12's Release optimiser warns falsely about "x" + std::string.
    auto joined = [](std::initializer_list<std::string_view> parts) {
        std::string text;
        for (std::string_view p : parts) text.append(p);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        float value;
    } cases[] = {
        {"leading zeros", joined({many('0', 5000), "5"}), 5},
        {"many digits", joined({"1", many('0', 2000)}), FLT_MAX},
        {"many digits and an exponent", joined({"1", many('0', 900), "e-900"}), 1},
        {"digits past the kept ones", joined({"1", many('0', 900), "7e-901"}), 1},
        {"a long fraction", joined({"3.", many('3', 5000)}), 3.3333333f},
        {"zeros after the point", joined({"0.", many('0', 3000), "1e3005"}), 1e4f},
        {"a long exponent", joined({"1e", many('0', 5000), "3"}), 1000},
        {"negative zero", joined({"-", many('0', 3000)}), -0.0f},
        {"text after the digits", joined({"25", many('x', 100000)}), 25},
    };
    for (const Case& c : cases) {
        std::vector<float> read = readAll(c.text);
        ASSERT_EQ(read.size(), 1u) << c.name;
        EXPECT_EQ(read[0], c.value) << c.name;
        EXPECT_EQ(std::signbit(read[0]), std::signbit(c.value)) << c.name;
    }
}

// A file is read in pieces; wherever a piece ends, even inside a CR LF, the numbers are the
// ones of the whole text. A failed read ends the numbers and says why.
TEST(ReadNumber, PiecesGiveTheNumbersOfTheWholeText) {
    const std::string text = "1,2 , 3\r\n\r\n4.5E1 \r\n-.25\t7\n8,x9, 1e39,";
    const std::vector<float> whole = readAll(text);
    for (std::size_t piece : {1, 2, 3, 7}) {
        std::size_t at = 0;
        NumberReader reader([&](char* buffer, std::size_t room) -> std::ptrdiff_t {
            std::size_t n = std::min({piece, room, text.size() - at});
            std::copy_n(text.data() + at, n, buffer);
            at += n;
            return static_cast<std::ptrdiff_t>(n);
        });
        std::vector<float> read;
        for (float v; reader.next(v);) read.push_back(v);
        EXPECT_EQ(read, whole) << "pieces of " << piece;
        EXPECT_EQ(reader.error(), 0);
    }
    int calls = 0;
    NumberReader failing([&](char* buffer, std::size_t) -> std::ptrdiff_t {
        if (calls++ > 0) {
            errno = EIO;
            return -1;
        }
        std::copy_n("12,3", 4, buffer);
        return 4;
    });
    float v = 0;
    EXPECT_TRUE(failing.next(v));
    EXPECT_EQ(v, 12);
    EXPECT_TRUE(failing.next(v)) << "the field the failure cut short";
    EXPECT_FALSE(failing.next(v));
    EXPECT_EQ(failing.error(), EIO);
}

TEST(ReadNumber, ReportsReadingPastTheLastNumber) {
    for (std::string text : {"", "   ", "1,2", "1,2\r\n", "1 2 \r\n", "\r\n"}) {
        bool past = false;
        readAll(text, &past);
        EXPECT_TRUE(past) << text;
    }
    bool past = false;
    EXPECT_EQ(readAll("\r\n", &past), std::vector<float>{0}) << "a CR LF alone holds one empty field";
}

TEST(Conversions, ColoursAndRoundingNeverOverflow) {
    EXPECT_EQ(colourOf(2.5), 2);
    EXPECT_EQ(colourOf(3.5), 4);
    EXPECT_EQ(colourOf(300), 44);
    EXPECT_EQ(colourOf(-1), 255);
    EXPECT_EQ(colourOf(FLT_MAX), 0);
    EXPECT_EQ(colourOf(NAN), 0);
    EXPECT_EQ(colourOf(INFINITY), 0);
    EXPECT_EQ(roundHalfEven(4.5), 4);
    EXPECT_EQ(roundHalfEven(11.5), 12);
    EXPECT_EQ(roundHalfEven(-2.5), -2);
    EXPECT_GT(roundHalfEven(1e300), 0);
    EXPECT_EQ(toUpper(std::string("q\0k", 3)), std::string("Q\0K", 3));
    EXPECT_EQ(toUpper("a-z{}`"), "A-Z{}`");
}

// The browser build's number text, built on snprintf and strtod, is held here to what
// std::to_chars and std::from_chars give: edge values, then a sweep over bit patterns.
TEST(NumberTextPortable, ShortestTextIsToCharsText) {
    const std::vector<double> doubles = {0.0, -0.0, 1.0, 0.1, 1.0 / 3, 123456789.0, 1e22, 1e23, 5e-324,
                                         2.2250738585072014e-308, DBL_MAX, -DBL_MAX, 9007199254740993.0,
                                         0.001, 1e-7, 123.456, 1e16, 1e15};
    const std::vector<float> floats = {0.0f, 1.0f, 0.1f, 16777216.0f, 1e-45f, FLT_MIN, FLT_MAX, -FLT_MAX,
                                       3.4028235e38f, 1e7f, 1e-7f, 0.3f, 65536.0f, 1193182.0f};
    for (double v : doubles) EXPECT_EQ(shortestTextPortable(v), shortestText(v)) << v;
    for (float v : floats) EXPECT_EQ(shortestTextPortable(v), shortestText(v)) << v;
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (int i = 0; i < 5000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        double d;
        std::memcpy(&d, &state, sizeof d);
        if (std::isfinite(d)) {
            EXPECT_EQ(shortestTextPortable(d), shortestText(d)) << d;
        }
        const std::uint32_t bits = static_cast<std::uint32_t>(state >> 32);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isfinite(f)) {
            EXPECT_EQ(shortestTextPortable(f), shortestText(f)) << f;
        }
    }
}

TEST(NumberTextPortable, ReadDecimalReadsAsFromChars) {
    std::vector<std::string> texts = {"0", "1", "0.5", ".5", "5.", "12.25", "0.1", "3.14159265358979323846",
                                      "9007199254740993", "123456789012345678901234567890", "0000.0001",
                                      "2.2250738585072011", std::string(309, '9'), std::string(1, '1')};
    texts.back().append(400, '0');  // appended: gcc 12 at -O3 warns falsely of "1" + std::string
    for (const std::string& text : texts) {
        double standard = -1, portable = -1;
        const bool read = readDecimal(text, standard);
        EXPECT_EQ(readDecimalPortable(text, portable), read) << text;
        if (read) {
            EXPECT_EQ(portable, standard) << text;
        }
    }
}
