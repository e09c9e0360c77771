#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/desktop.h"
#include "app/invocation.h"
#include "app/update_check.h"
#include "app/workspace.h"
#include "reports/report_file.h"

class QTranslator;

namespace app {

// The program's own version, compared with the published one.
inline constexpr double version = 1.0;

// Where the file dialog remembers the folder of the last workbook chosen with it.
inline constexpr char kSettingsOrganization[] = "pelmo";
inline constexpr char kSettingsApplication[] = "datacheck";
inline constexpr char kLastFolderKey[] = "lastFolder";

// Makes the working directory the folder the run works in and gives the workbook's path relative
// to it: data_check.xls there, or the file the command line or the file dialog named. Nothing
// when the run ends here, after a warning or because the user cancelled the dialog.
std::optional<std::filesystem::path> enter_workspace(const Invocation& invocation,
                                                     const Desktop& desktop);

// Makes sure the report directory exists (an entry named data of any kind is left alone). Gives
// why data/ could not be created, when it could not.
std::optional<reports::WriteError> make_report_dir();

// The start-up steps up to the window: entering the workspace, the full check (a workbook that
// cannot be read is explained in a warning box), the report directory, the window, and the
// update check, whose answer comes once the event loop runs. Gives the main window, not yet
// shown, or nothing when the run ends before it (then nothing has been created).
std::unique_ptr<QWidget> start(const UpdateSettings& settings, const Desktop& desktop,
                               const Invocation& invocation = {});

// Prints the usage when the command line asks for it with --help and there is a console to
// print it on; true when it did, and the run ends there. It needs no QApplication, so it works
// without a display.
bool print_usage_if_asked(std::span<const std::string> arguments, const Desktop& desktop);

// Loads Qt's own Chinese texts (standard buttons, the edit field's menu); false when they are
// not installed.
bool load_qt_translations(QTranslator& translator);

// The whole program once QApplication exists: the command line (--help prints the usage, or
// shows it in a box without a console), start, then the window and its event loop until it is
// closed. Gives the exit status, 2 for a command line it cannot use.
int run(std::span<const std::string> arguments, const UpdateSettings& settings,
        const Desktop& desktop);

}  // namespace app
