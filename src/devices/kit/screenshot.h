// SPDX-License-Identifier: GPL-2.0-or-later
// The screenshot key's picture: the game's screen as a PNG in the player's pictures folder,
// under a name of its own, and a line on stderr that says where it went.
#pragma once

#include <string>
#include <vector>

#include "platform/device.h"

namespace boppler {

// A name in `folder` ("" for the working folder) that nothing has yet:
// boppler-YYYYMMDD-HHMMSS.png by the local time, with -1, -2 ... after it when a picture
// of that second is there.
std::string screenshotName(const std::string& folder);

// Saves `screen` in the first of `folders` (the working folder when there are none) that
// can be made and written, and says where on stderr, or why none took it. Called by a
// device when the player presses the screenshot key.
void saveScreenshot(const ScreenBuffer& screen, const std::vector<std::string>& folders);

}  // namespace boppler
