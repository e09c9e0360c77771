#pragma once

#include <functional>

#include "app/desktop.h"
#include "reports/report_file.h"

namespace app {

// Runs a button's report action. A report that could not be written, or any other failure that
// escapes the action, ends the action with a warning box; the window stays usable.
void run_report_action(const Desktop& desktop,
                       const std::function<reports::WriteOutcome()>& action);

// The warning box text for a report that could not be written: the file and the reason.
QString write_error_text(const reports::WriteError& error);

}  // namespace app
