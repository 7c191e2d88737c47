// SPDX-License-Identifier: GPL-2.0-or-later
// The sprite bank: the named picture slots, each with the capacity it was created with.
#pragma once

#include <array>
#include <string_view>

#include "platform/platform.h"

namespace boppler {

// Slots in the order they are filled at start-up.
enum Slot : int {
    sprBlank,
    sprBoppler1, sprBoppler2, sprBoppler3,
    sprBlock1, sprBlock2, sprBlock3, sprBlock4, sprBlock5,
    sprBlock6, sprBlock7, sprBlock8, sprBlock9, sprBlock10,
    sprAlien1, sprAlien2,
    sprEnemy1, sprEnemy2,
    sprDot1, sprDot2, sprDot3, sprDot4, sprDot5,
    sprHeart,
    sprPoint,
    sprHiScoreLabel,
    sprClock,
    sprDigit1, sprDigit2, sprDigit3, sprDigit4, sprDigit5,
    sprDigit6, sprDigit7, sprDigit8, sprDigit9,
    sprDigit0,
    sprPauseSave,
    kSlotCount
};

// What fills a slot from a file: its file name and picture size.
struct SpriteFileInfo {
    Slot slot;
    std::string_view fileName;
    int width;
    int height;
};

// The 36 sprite files, in loading order.
extern const std::array<SpriteFileInfo, 36> kSpriteFiles;

// Capacity of a slot in 4-byte units; an image of w x h takes 4 + w*h bytes.
int slotCapacity(Slot slot);

inline Slot digitSlot(int digit) {
    return digit == 0 ? sprDigit0 : static_cast<Slot>(sprDigit1 + digit - 1);
}

class SpriteBank {
public:
    const SpriteImage& operator[](Slot slot) const { return images_[slot]; }
    // Stores a captured image; one that would not fit the slot's capacity is an
    // "Illegal function call".
    void store(Platform& pf, Slot slot, SpriteImage image);

private:
    std::array<SpriteImage, kSlotCount> images_{};
};

}  // namespace boppler
