// SPDX-License-Identifier: GPL-2.0-or-later
// A high score file of arbitrary bytes: read at start-up, shown on the status bar, raised
// by a score and written back. A file with no number ends in the fatal report; any other
// file is read as its first number, and what the game writes is exactly that number's
// text and CR LF, which reads back as the same best score.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string_view>

#include "fuzz_support.h"

using namespace boppler;

namespace {

std::string fileText() {
    std::ifstream in(fuzz::scratch().path() + "/hiscore.bpl", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string expectedBytes(float v) {
    std::string text = numberText(v);
    if (text[0] == ' ') text.erase(0, 1);
    return text + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view file(reinterpret_cast<const char*>(data), size);
    fuzz::scratch().write("hiscore.bpl", file);
    const SpriteBank& bank = fuzz::plainBank();
    fuzz::FuzzGame t(5);
    Game& g = t.g;
    g.bank = bank;
    t.pf.setScreenMode(13);
    bool read = fuzz::runs([&] { readHiScore(g); });
    float first = 0;
    bool hasNumber = NumberReader(file).next(first);
    if (read != hasNumber) fuzz::broken("the file was read although it holds no number, or the reverse");
    if (!read) return 0;
    if (!(g.st.hiScore == first)) fuzz::broken("the best score is not the file's first number");
    if (!fuzz::runs([&] {
            g.st.score = 0;
            updateHiScore(g);
            g.st.score = std::nextafter(g.st.hiScore, FLT_MAX);
            updateHiScore(g);
            writeHiScore(g);
        }))
        fuzz::broken("showing or saving the best score ended the program");
    if (fileText() != expectedBytes(g.st.hiScore)) fuzz::broken("the file does not hold exactly the best score");
    float saved = g.st.hiScore;
    fuzz::FuzzGame again(5);
    if (!fuzz::runs([&] { readHiScore(again.g); })) fuzz::broken("the saved file cannot be read");
    float allowed = std::fabs(saved) * 6e-7f + FLT_TRUE_MIN;
    if (!(std::fabs(again.g.st.hiScore - saved) <= allowed)) fuzz::broken("the saved best score reads back changed");
    return 0;
}
