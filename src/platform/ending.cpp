// How the program ends: normally through endProgram, or through the fatal report.
#include <ostream>

#include "platform/platform.h"

namespace boppler {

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
    unlockFile();  // another program must not wait on this one's report
    if (options_.stderrStream)
        *options_.stderrStream << "boppler: " << message << " (" << where << fatalNote_ << ")" << std::endl;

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
