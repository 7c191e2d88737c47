// SPDX-License-Identifier: GPL-2.0-or-later
// What the terminal's keyboard sends, as keys: escape sequences to key strings, kept apart
// from any real terminal so that it can be tested byte for byte. The terminal device feeds
// it every byte it reads from stdin and calls timeout() when a lone ESC has waited long
// enough.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace boppler {

// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key.
constexpr int kEscapeTimeoutMs = 50;

// Turns terminal input bytes into keys as readKey gives them: arrows as NUL and a scan
// code ("\0H" up, "\0P" down, "\0M" right, "\0K" left), printable characters as typed,
// "\r" for Enter, "\b" for Backspace, "\t" for Tab, "\x1b" for Esc. Ctrl+C comes out as
// "\x03" so that the device can treat it as a request to stop, Ctrl+Z as "\x1a" (a stop). Anything else (function
// keys, other control bytes, non-ASCII characters) is dropped.
//
// Sequences may arrive split across reads; the decoder keeps its place between calls.
class KeyDecoder {
public:
    void feed(std::string_view bytes, std::vector<std::string>& keys);

    // The device calls this when kEscapeTimeoutMs passed with no new byte while
    // `waiting()`: a lone ESC becomes the Esc key, an unfinished sequence is dropped.
    void timeout(std::vector<std::string>& keys);

    // True while an ESC or an unfinished sequence waits for more bytes.
    bool waiting() const { return state_ != State::Ground; }

private:
    enum class State { Ground, Escape, Csi, Ss3 };

    void ground(unsigned char byte, std::vector<std::string>& keys);
    void csi(unsigned char byte, std::vector<std::string>& keys);
    void ss3(unsigned char byte, std::vector<std::string>& keys);

    State state_ = State::Ground;
    bool afterCr_ = false;    // a LF straight after a CR is the same Enter
};

}  // namespace boppler
