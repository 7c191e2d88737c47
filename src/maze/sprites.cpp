// SPDX-License-Identifier: GPL-2.0-or-later
// The sprite bank: which file fills each slot, each slot's capacity, and the capacity check
// on every picture stored (loading itself is spriteload.cpp).
#include "maze/sprites.h"

namespace boppler {

const std::array<SpriteFileInfo, 36> kSpriteFiles = {{
    {sprBoppler1, "boppler.bpl", 20, 20}, {sprBoppler2, "boppler2.bpl", 20, 20},
    {sprBoppler3, "boppler3.bpl", 20, 20},
    {sprBlock1, "block.bpl", 10, 10},     {sprBlock2, "block2.bpl", 10, 10},
    {sprBlock3, "block3.bpl", 10, 10},    {sprBlock4, "block4.bpl", 10, 10},
    {sprBlock5, "block5.bpl", 10, 10},    {sprBlock6, "block6.bpl", 10, 10},
    {sprBlock7, "block7.bpl", 10, 10},    {sprBlock8, "block8.bpl", 10, 10},
    {sprBlock9, "block9.bpl", 10, 10},    {sprBlock10, "block10.bpl", 10, 10},
    {sprAlien1, "alien.bpl", 10, 10},     {sprAlien2, "alien2.bpl", 10, 10},
    {sprEnemy1, "enemy.bpl", 10, 10},     {sprEnemy2, "enemy2.bpl", 10, 10},
    {sprDot1, "dot.bpl", 10, 10},         {sprDot2, "dot2.bpl", 10, 10},
    {sprDot3, "dot3.bpl", 10, 10},        {sprDot4, "dot4.bpl", 10, 10},
    {sprDot5, "dot5.bpl", 10, 10},
    {sprHeart, "heart.bpl", 8, 8},
    {sprPoint, "point.bpl", 30, 6},       {sprHiScoreLabel, "hiscorep.bpl", 30, 6},
    {sprClock, "clock.bpl", 8, 8},
    {sprDigit1, "1.bpl", 6, 6},           {sprDigit2, "2.bpl", 6, 6},
    {sprDigit3, "3.bpl", 6, 6},           {sprDigit4, "4.bpl", 6, 6},
    {sprDigit5, "5.bpl", 6, 6},           {sprDigit6, "6.bpl", 6, 6},
    {sprDigit7, "7.bpl", 6, 6},           {sprDigit8, "8.bpl", 6, 6},
    {sprDigit9, "9.bpl", 6, 6},           {sprDigit0, "0.bpl", 6, 6},
}};

int slotCapacity(Slot slot) {
    switch (slot) {
    case sprBoppler1: case sprBoppler2: case sprBoppler3: return 202;
    case sprHeart: case sprClock: return 34;
    case sprPoint: case sprHiScoreLabel: return 62;
    case sprDigit0: case sprDigit1: case sprDigit2: case sprDigit3: case sprDigit4:
    case sprDigit5: case sprDigit6: case sprDigit7: case sprDigit8: case sprDigit9: return 20;
    case sprPauseSave: return 1001;
    default: return 52;  // the 10 x 10 pictures
    }
}

void SpriteBank::store(Platform& pf, Slot slot, SpriteImage image) {
    long long bytes = 4 + static_cast<long long>(image.width) * image.height;
    if (bytes > 4LL * slotCapacity(slot)) pf.fatal(kIllegalFunctionCall, "captureImage");
    images_[slot] = std::move(image);
}

}  // namespace boppler
