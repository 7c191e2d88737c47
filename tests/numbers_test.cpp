// Numbers as the game prints them and reads them from its files.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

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
