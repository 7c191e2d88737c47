// SPDX-License-Identifier: GPL-2.0-or-later
// The recording format: the lines a session writes read back to the same run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/recording.h"

namespace boppler {
namespace {

TEST(Recording, LinesReplayAtTheTickTheyWereRecordedAt) {
    std::ostringstream out;
    const std::int64_t ticks[] = {0, 1, 17, 65535, 1573041, 4000000};
    const char* keys[] = {"\0K", " ", "p", "\r", "\x1b", "Q"};
    const std::size_t sizes[] = {2, 1, 1, 1, 1, 1};
    for (std::size_t i = 0; i < std::size(ticks); ++i) writeRecordedKey(out, ticks[i], std::string(keys[i], sizes[i]));
    writeRecordedKey(out, 5, std::string("\0;", 2));  // F1: no name in a key script, left out
    std::vector<ScriptKey> script;
    std::string error;
    ASSERT_TRUE(parseKeyScript(out.str(), script, error)) << error;
    ASSERT_EQ(script.size(), std::size(ticks));
    for (std::size_t i = 0; i < script.size(); ++i) {
        EXPECT_EQ(keyEntryTick(script[i].seconds), ticks[i]) << script[i].seconds;
        EXPECT_EQ(script[i].key, std::string(keys[i], sizes[i]));
    }
}

}  // namespace
}  // namespace boppler
