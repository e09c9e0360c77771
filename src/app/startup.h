#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>

#include "app/desktop.h"
#include "app/update_check.h"

namespace app {

// The program's own version, compared with the published one.
inline constexpr double version = 1.0;

// Whether any entry of that name exists, a directory or a dangling link as well as a file.
bool entry_exists(const std::filesystem::path& path);

// Makes sure the report directory exists (an entry named data of any kind is left alone), then
// runs the update check.
void check_environment(double version, const UpdateSettings& settings, const Desktop& desktop);

// The start-up steps up to the window, all relative to the working directory: the workbook
// presence test, the full check, check_environment. Gives the main window, not yet shown, or
// nothing after the warning that the workbook is missing (then nothing has been created).
std::unique_ptr<QWidget> start(const UpdateSettings& settings, const Desktop& desktop);

// The whole program once QApplication exists: start, then show the window and run the event
// loop until it is closed. Gives the exit status.
int run(const UpdateSettings& settings, const Desktop& desktop);

}  // namespace app
