// SPDX-License-Identifier: GPL-2.0-or-later
// Free-space figures of the running process.
#include "devices/kit/free_space.h"

#include <sys/resource.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace boppler {

namespace {

constexpr long long kUnlimitedStack = 8LL * 1024 * 1024;

long long stackLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnlimitedStack;
    return static_cast<long long>(limit.rlim_cur);
}

}  // namespace

__attribute__((noinline)) std::uintptr_t stackMark() {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

FreeSpaceFigures measureFreeSpace(std::uintptr_t mark) {
    const std::uintptr_t here = stackMark();
    // Stacks grow down here, but the distance is what matters either way.
    const long long used = static_cast<long long>(here > mark ? here - mark : mark - here);

    FreeSpaceFigures figures;
    figures.stack = stackLimit() - used;
    if (figures.stack < 0)
        figures.stack = 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 arena = mallinfo2();
    figures.memory = static_cast<long long>(arena.fordblks);
    figures.array = static_cast<long long>(arena.fordblks + arena.keepcost);
#endif
    return figures;
}

}  // namespace boppler
