#pragma once

#include <chrono>
#include <iosfwd>

#include "cli/cli.h"

namespace cli {

// How long --open waits for the desktop's opener to say whether it opened the report. An opener
// that takes longer has started a viewer and waits for it to close, which counts as opened.
inline constexpr std::chrono::seconds kOpenerAnswerTime{3};

// Opens a finished report with the desktop's associated application. Where that is not
// available, or the desktop's opener ends with an error, it writes one line naming the report
// on err and gives false.
DesktopOpener desktop_opener(std::ostream& err);

}  // namespace cli
