#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/desktop.h"
#include "app/workspace.h"
#include "off_thread.h"

namespace app {

// The busy cursor, shown while a check runs: the window still answers meanwhile.
class BusyCursor {
  public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// What the window's actions share for the whole run: the result the buttons report, the
// workbook as that result read it, and the check that runs off the window's thread.
struct Session {
    Desktop desktop;
    Workspace workspace;
    QWidget* window = nullptr;  // whose title tells which check the result is
    std::shared_ptr<const checking::CheckResult> result;
    FileStamp read;     // the workbook as result read it
    FileStamp reading;  // as the check that runs began to read it
    // Actions waiting for the check that runs, and for the one after it.
    std::vector<std::function<void()>> after_this_check;
    std::vector<std::function<void()>> after_next_check;
    bool again = false;  // check again once the check that runs is back
    std::optional<BusyCursor> busy;
    // Last, so it goes first: a check still running is waited for before the rest goes.
    OffThread checker;
};
using SharedSession = std::shared_ptr<Session>;

// The window's title: its name, the workbook's file name, when the result was checked and how
// many rows it lists (or that the workbook could not be read).
QString window_title(const std::filesystem::path& workbook, const QDateTime& checked_at,
                     const checking::CheckResult& result);

// Sets up the session of window from the check made before it, and watches the workbook: each
// save that changes it is checked again once it has settled.
SharedSession start_session(QWidget& window, Checked first, const Desktop& desktop,
                            Workspace workspace);

// Checks the workbook again off the window's thread (after the check that runs, if one does);
// the title then says so, and a workbook that cannot be read is explained in a warning box.
void recheck(const SharedSession& session);

// Runs action at once when the result is of the workbook as it is now; otherwise once the check
// of the workbook as it is now has come back, and not at all when that check fails. Actions must
// not hold the session.
void when_current(const SharedSession& session, std::function<void()> action);

}  // namespace app
