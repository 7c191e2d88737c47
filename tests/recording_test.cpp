// SPDX-License-Identifier: GPL-2.0-or-later
// The recording format: the lines a session writes read back to the same run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/recording.h"
#include "platform/sha256.h"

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

// The digests are only as good as the hash: the published examples, messages whose
// padding falls on either side of a block boundary, and the same bytes fed in uneven pieces.
TEST(Sha256, MatchesKnownDigestsHoweverTheBytesArrive) {
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexDigest(sha256(c.message)), c.digest) << c.message.size() << " bytes";
        Sha256 pieces;
        for (std::size_t at = 0, step = 1; at < c.message.size(); at += step, step = step * 3 % 97 + 1)
            pieces.add(std::string_view(c.message).substr(at, step));
        EXPECT_EQ(hexDigest(pieces.finish()), c.digest) << c.message.size() << " bytes in pieces";
    }
}

}  // namespace
}  // namespace boppler
