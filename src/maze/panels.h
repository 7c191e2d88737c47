// SPDX-License-Identifier: GPL-2.0-or-later
// The status bar's layout: four named panels along the top row, each a frame with its icon
// or label picture and the field its counter's digits go in. The frames are drawn with the
// maze (mazedraw.cpp); the counters above (status/counters.cpp, play/countdown.cpp) draw
// their digits into the same panels, so every coordinate of the bar is written here once.
#pragma once

#include "maze/sprites.h"
#include "platform/platform.h"

namespace boppler {

struct Box {
    int left, top, right, bottom;
};

struct StatusPanel {
    Box frame;
    Slot icon;
    int iconX, iconY;
    ImageAction iconAction;
    bool iconUnderFrame;  // drawn before the frame, which then shows over it
    // Digit i (from 1) of the counter's text goes at x = digitBase + 8 i on row digitTop.
    float digitBase;
    float digitTop;
    // Blanked before a shorter number is drawn; left alone where right is 0.
    Box digitField;
};

// In the order the frames are drawn, which shows where they overlap the maze below.
enum PanelName { panelScore, panelClock, panelDots, panelHiScore, kPanelCount };

inline constexpr Colour kPanelFrameColour = 3;

inline constexpr StatusPanel kStatusPanels[kPanelCount] = {
    {{120, 0, 215, 7}, sprPoint, 122, 1, ImageAction::Copy, false, 142, 1, {0, 0, 0, 0}},
    {{59, 0, 100, 7}, sprClock, 60, 0, ImageAction::Copy, true, 55, 1, {81, 1, 98, 6}},
    {{1, 0, 40, 7}, sprDot1, 0, 0, ImageAction::Or, false, 1, 1, {10, 1, 39, 6}},
    {{230, 0, 318, 7}, sprHiScoreLabel, 232, 1, ImageAction::Xor, true, 247, 1, {0, 0, 0, 0}},
};

constexpr const StatusPanel& statusPanel(PanelName name) { return kStatusPanels[name]; }

}  // namespace boppler
