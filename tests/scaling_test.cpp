// SPDX-License-Identifier: GPL-2.0-or-later
// The picture's scaling into a window: sharp at whole multiples, even at 4:3 with each
// boundary blended into one pixel at most, the margins all colour 0 whatever was there
// before, and a redraw of only the changed part that matches a redraw of everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/device.h"
#include "devices/kit/scaling.h"

namespace boppler {
namespace {

struct Window {
    int width, height;
    std::vector<std::uint32_t> pixels;
    Window(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0xdeadbeef) {}
    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(pixels.data()); }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Colour n is n in every channel, so that a blend shows as a value between its sources.
struct Fixture {
    std::uint8_t screen[kScreenWidth * kScreenHeight];
    std::uint32_t colours[256];
    Fixture() {
        for (std::uint32_t n = 0; n < 256; ++n)
            colours[n] = n * 0x01010101u;
    }
    std::uint8_t& pixel(int x, int y) { return screen[y * kScreenWidth + x]; }
    void draw(const PictureScaler& s, Window& w) const {
        s.fillBorder(colours[0], w.bytes(), w.width * 4);
        s.draw(screen, colours, s.picture(), w.bytes(), w.width * 4);
    }
};

TEST(Scaling, WholeMultiplesAreSharpEverywhere) {
    struct Case {
        int width, height;
        PictureShape shape;
        PixelRect picture;
    };
    const Case cases[] = {
        {960, 720, PictureShape::WholeMultiples, {0, 60, 960, 600}},  // the default window
        {1000, 700, PictureShape::WholeMultiples, {20, 50, 960, 600}},
        {640, 400, PictureShape::SquarePixels, {0, 0, 640, 400}},
        {1280, 960, PictureShape::SquarePixels, {0, 80, 1280, 800}},
        {320, 200, PictureShape::WholeMultiples, {0, 0, 320, 200}},
    };
    Fixture f;
    std::mt19937 random(7);
    for (auto& p : f.screen)
        p = static_cast<std::uint8_t>(random() & 0xff);
    for (const Case& c : cases) {
        PictureScaler s;
        s.layout(c.width, c.height, c.shape);
        ASSERT_EQ(s.picture(), c.picture) << c.width << "x" << c.height;
        Window w(c.width, c.height);
        f.draw(s, w);
        const int k = c.picture.width / kScreenWidth;
        for (int y = 0; y < c.picture.height; ++y)
            for (int x = 0; x < c.picture.width; ++x)
                ASSERT_EQ(w.at(c.picture.x + x, c.picture.y + y), f.colours[f.pixel(x / k, y / k)])
                    << c.width << "x" << c.height << " at " << x << "," << y;
        for (const PixelRect& b : s.borders())
            for (int y = b.y; y < b.y + b.height; ++y)
                for (int x = b.x; x < b.x + b.width; ++x)
                    ASSERT_EQ(w.at(x, y), f.colours[0]);
    }
}

// The exact colours met along a line of output pixels over logical pixels that count up
// (colour = index): in order, none skipped, and each run as long as any other to within one.
void expectEven(const std::vector<std::uint32_t>& exact, int logical, const char* what) {
    std::vector<int> runs(static_cast<std::size_t>(logical), 0);
    int last = 0;
    for (std::size_t i = 0; i < exact.size(); ++i) {
        const int v = static_cast<int>(exact[i] & 0xff);
        ASSERT_EQ(exact[i], static_cast<std::uint32_t>(v) * 0x01010101u) << what << " at " << i;
        ASSERT_GE(v, last) << what << " goes back at " << i;
        ASSERT_LE(v, last + 1) << what << " skips a logical pixel at " << i;
        ++runs[static_cast<std::size_t>(v)];
        last = v;
    }
    ASSERT_EQ(last, logical - 1) << what;
    const auto [lo, hi] = std::minmax_element(runs.begin(), runs.end());
    EXPECT_LE(*hi - *lo, 1) << what << ": runs from " << *lo << " to " << *hi;
    EXPECT_GE(*lo, 1) << what;
}

TEST(Scaling, FourThreeRowsAndColumnsAreEvenWithBlendedEdges) {
    const int sizes[][2] = {{960, 720}, {1280, 960}, {1920, 1080}, {800, 600}, {1366, 768}, {320, 240}};
    for (const auto& size : sizes) {
        PictureScaler s;
        s.layout(size[0], size[1], PictureShape::FourThree);
        const PixelRect& p = s.picture();
        EXPECT_NEAR(static_cast<double>(p.width) / p.height, 4.0 / 3.0, 0.01);
        // Each axis on its own: colour = the logical row, or the column (the first 255).
        Fixture rows, columns;
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x) {
                rows.pixel(x, y) = static_cast<std::uint8_t>(y);
                columns.pixel(x, y) = static_cast<std::uint8_t>(std::min(x, 255));
            }
        Window wr(size[0], size[1]), wc(size[0], size[1]);
        rows.draw(s, wr);
        columns.draw(s, wc);
        std::vector<std::uint32_t> down, across;
        int blended = 0;
        for (int y = 0; y < p.height; ++y) {
            const std::uint32_t v = wr.at(p.x + p.width / 2, p.y + y);
            const ScaleTap& t = s.rowTaps()[static_cast<std::size_t>(y)];
            if (t.weight == 0) {
                down.push_back(v);
                continue;
            }
            // Between two rows a blend of those two, never a third colour.
            ++blended;
            EXPECT_EQ(t.b, t.a + 1);
            EXPECT_GE(v & 0xff, t.a);
            EXPECT_LE(v & 0xff, t.b);
        }
        for (int x = 0; x < p.width; ++x) {
            const ScaleTap& t = s.columnTaps()[static_cast<std::size_t>(x)];
            if (t.weight == 0 && t.a < 255)
                across.push_back(wc.at(p.x + x, p.y + p.height / 2));
        }
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        if (p.height % kScreenHeight != 0 && p.height >= 2 * kScreenHeight) {
            EXPECT_GE(blended, kScreenHeight / 2) << "the edges between rows are torn, not blended";
        }
        expectEven(down, kScreenHeight, "rows");
        expectEven(across, 255, "columns");
    }
}

// The whole-number step goes to the first multiple at or past the window, so the linear
// step only ever shrinks: each boundary between two logical rows or columns is blended
// into one window pixel at most, never smeared over two.
TEST(Scaling, FourThreeBlendsAtMostOnePixelPerBoundary) {
    const int sizes[][2] = {{960, 720}, {1280, 960}, {1920, 1080}, {800, 600}, {1366, 768}, {400, 300}, {700, 525}};
    for (const auto& size : sizes) {
        PictureScaler s;
        s.layout(size[0], size[1], PictureShape::FourThree);
        for (const auto* axis : {&s.rowTaps(), &s.columnTaps()}) {
            const bool rows = axis == &s.rowTaps();
            std::vector<int> blends(kScreenWidth, 0);
            for (const ScaleTap& t : *axis)
                if (t.weight > 0)
                    ++blends[t.a];
            for (int k = 0; k < static_cast<int>(blends.size()); ++k)
                ASSERT_LE(blends[static_cast<std::size_t>(k)], 1)
                    << size[0] << "x" << size[1] << ": " << (rows ? "rows " : "columns ") << k << " and " << k + 1;
        }
    }
}

// A window drawn at one size and shape and then laid out anew over what it showed (as a
// resize or a change of shape leaves it): every pixel outside the new picture is colour 0,
// whichever sides the margins are on.
TEST(Scaling, AfterAResizeEveryPixelOutsideThePictureIsColourZero) {
    struct Case {
        int width, height;
        PictureShape before, after;
    };
    const Case cases[] = {
        {1000, 700, PictureShape::SquarePixels, PictureShape::FourThree},    // margins left and right
        {1000, 700, PictureShape::FourThree, PictureShape::WholeMultiples},  // on all four sides
        {1001, 903, PictureShape::WholeMultiples, PictureShape::SquarePixels},  // above and below
        {641, 401, PictureShape::SquarePixels, PictureShape::WholeMultiples},  // one pixel right and below
        {333, 777, PictureShape::FourThree, PictureShape::FourThree},
    };
    Fixture f;
    std::mt19937 random(3);
    for (auto& p : f.screen)
        p = static_cast<std::uint8_t>(1 + random() % 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Window w(c.width, c.height);
        PictureScaler s;
        s.layout(c.width / 2, c.height, c.before);  // the window before it was widened
        f.draw(s, w);
        s.layout(c.width, c.height, c.after);
        f.draw(s, w);
        const PixelRect& p = s.picture();
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool inside = x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
                if (!inside) {
                    ASSERT_EQ(w.at(x, y), f.colours[0]) << "at " << x << "," << y;
                }
            }
    }
}

TEST(Scaling, RedrawingTheChangedPartMatchesRedrawingAll) {
    const PictureShape shapes[] = {PictureShape::FourThree, PictureShape::SquarePixels, PictureShape::WholeMultiples};
    std::mt19937 random(11);
    for (PictureShape shape : shapes) {
        PictureScaler s;
        s.layout(1000, 777, shape);
        Fixture f;
        for (auto& p : f.screen)
            p = static_cast<std::uint8_t>(random() & 0xff);
        Window part(1000, 777), all(1000, 777);
        f.draw(s, part);
        for (int round = 0; round < 20; ++round) {
            const PixelRect changed{static_cast<int>(random() % 300), static_cast<int>(random() % 190),
                                    1 + static_cast<int>(random() % 20), 1 + static_cast<int>(random() % 10)};
            for (int y = changed.y; y < changed.y + changed.height; ++y)
                for (int x = changed.x; x < changed.x + changed.width; ++x)
                    f.pixel(x, y) = static_cast<std::uint8_t>(random() & 0xff);
            s.draw(f.screen, f.colours, s.covering(changed), part.bytes(), part.width * 4);
        }
        f.draw(s, all);
        ASSERT_EQ(part.pixels, all.pixels);
    }
}

TEST(Scaling, BlendMixesEachChannel) {
    EXPECT_EQ(blendColours(0xff000000u, 0x00ff00ffu, 128), 0x7f7f007fu);
    EXPECT_EQ(blendColours(0x12345678u, 0x9abcdef0u, 0), 0x12345678u);
}

}  // namespace
}  // namespace boppler
