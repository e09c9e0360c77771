#pragma once

#include <QString>
#include <functional>

#include "app/desktop.h"
#include "app/workspace.h"
#include "reports/report_file.h"

namespace app {

// Writes a report and hands it to the opener it is given.
using ReportWriter = std::function<reports::WriteOutcome(const reports::Opener& opener)>;

// What opens a written report: the program associated with its type, or the browser.
enum class Viewer { associated, browser };

// Runs a button's report action with the desktop as opener. A report that could not be written,
// any other failure that escapes the action, and, when the desktop answers, a report that it
// could not open end with a warning box; the window stays usable. A page goes to the browser as
// the plain address of its file: whatever it should show first is written into it.
void run_report_action(const Desktop& desktop, const Workspace& workspace,
                       const ReportWriter& write, Viewer viewer = Viewer::associated);

// Runs one step of the window; an exception ends it with a warning box instead of crossing the
// event loop.
void run_guarded(const Desktop& desktop, const std::function<void()>& step);

// A warning box that says why the workbook could not be read, when it could not.
void explain_unreadable(const Desktop& desktop, const std::filesystem::path& workbook,
                        const checking::CheckResult& result);

// Runs a button's action once the window's check result is of the workbook as it is now: at
// once, or when the check of the workbook's latest save has come back.
using WhenCurrent = std::function<void(std::function<void()> action)>;

}  // namespace app
