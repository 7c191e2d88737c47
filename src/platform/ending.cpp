// SPDX-License-Identifier: GPL-2.0-or-later
// How the program ends: normally through endProgram, or through the fatal report.
#include <unistd.h>

#include <ostream>

#include "platform/platform.h"

namespace boppler {

std::string dataFolderName(const std::string& directory) {
    if (!directory.empty() && directory.front() == '/') return directory;
    char here[4096];
    if (!::getcwd(here, sizeof here)) return directory.empty() ? "the current folder" : directory;
    return directory.empty() ? std::string(here) : std::string(here) + "/" + directory;
}

void Platform::endProgram() {
    device_.stopSound();
    throw ProgramEnd{0, ExitKind::Quit};
}

void Platform::fatal(std::string_view message, std::string_view where) {
    if (inFatal_) {  // a failure while reporting a failure: stop at once
        device_.stopSound();
        throw ProgramEnd{1, ExitKind::Error};
    }
    inFatal_ = true;
    fatalMessage_ = std::string(message);
    unlockFile();  // another program must not wait on this one's report
    if (options_.stderrStream)
        *options_.stderrStream << "boppler: " << message << " (" << where
                               << (fatalNote_.empty() ? "; data folder " + dataFolderName(options_.directory) : fatalNote_)
                               << ")" << std::endl;

    if (cursorColumn_ != 1) newLine();
    printText(message, true);
    printText(std::string("in ") + std::string(where), true);
    printText("Hit any key to return to system", true);

    deliverKeys();
    buffer_.clear();  // keys typed before the failure are not taken as the answer
    while (readKey().empty()) {
    }
    device_.stopSound();
    throw ProgramEnd{1, ExitKind::Error};
}

}  // namespace boppler
