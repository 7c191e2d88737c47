// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's keyboard: escape sequences to keys.
#include "devices/terminal/keydecoder.h"

#include "platform/device.h"

namespace boppler {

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

}  // namespace boppler
