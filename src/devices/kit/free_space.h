// SPDX-License-Identifier: GPL-2.0-or-later
// The free-space figures of the loading screen, taken from this process: free bytes in
// the malloc arena and the room left on the stack. Shared by the desktop and terminal
// devices.
#pragma once

#include <cstdint>

#include "platform/device.h"

namespace boppler {

// An address near the bottom of the caller's stack frame. A device records one when it is
// made, so that later readings can tell how much stack the game has used since.
std::uintptr_t stackMark();

// memory: free bytes in the malloc arena; stack: the stack limit (8 MiB when unlimited)
// less what lies between `mark` and the caller; array: free arena bytes plus the
// releasable top of the heap.
FreeSpaceFigures measureFreeSpace(std::uintptr_t mark);

}  // namespace boppler
