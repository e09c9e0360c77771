#include "window_session.h"

#include <QApplication>
#include <algorithm>
#include <exception>
#include <utility>

#include "app/main_window.h"
#include "report_action.h"
#include "workbook_watch.h"

namespace app {
namespace {

std::size_t rows_listed(const checking::CheckResult& result) {
    // A row may be in more than one list.
    std::vector<std::size_t> rows;
    for (const std::vector<checking::Finding>& list : result.lists) {
        for (const checking::Finding& finding : list) rows.push_back(finding.row);
    }
    std::sort(rows.begin(), rows.end());
    return static_cast<std::size_t>(std::unique(rows.begin(), rows.end()) - rows.begin());
}

// What a check off the window's thread gives back.
struct Outcome {
    Checked checked;
    std::exception_ptr failure;
};

void take_outcome(const SharedSession& session, Outcome outcome) {
    Session& s = *session;
    if (outcome.failure) {
        run_guarded(s.desktop, [&] { std::rethrow_exception(outcome.failure); });
    } else {
        s.result = std::make_shared<const checking::CheckResult>(std::move(outcome.checked.result));
        s.read = outcome.checked.read;
        s.window->setWindowTitle(window_title(s.workspace.workbook, outcome.checked.at, *s.result));
    }
    // A check that failed leaves the result behind the workbook: what waited for it is dropped
    // rather than answered from an older version, and the failure's box says why.
    std::vector<std::function<void()>> ready = std::exchange(s.after_this_check, {});
    if (outcome.failure) ready.clear();
    if (std::exchange(s.again, false)) {
        recheck(session);
    } else {
        s.busy.reset();
    }
    // Kept: a box lets the event loop run, and another check may come back meanwhile.
    const std::shared_ptr<const checking::CheckResult> result = s.result;
    if (!outcome.failure) explain_unreadable(s.desktop, s.workspace.workbook, *result);
    for (const std::function<void()>& action : ready) action();
}

// After a save has settled: checks again unless the workbook is as the result (or the check
// that runs) read it, as after a change to another file of its folder.
void recheck_if_changed(const SharedSession& session) {
    const Session& s = *session;
    if (stamp_of(s.workspace.workbook) != (s.checker.busy() ? s.reading : s.read)) {
        recheck(session);
    }
}

}  // namespace

BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}

QString window_title(const std::filesystem::path& workbook, const QDateTime& checked_at,
                     const checking::CheckResult& result) {
    const QString checked = QStringLiteral("%1 - %2 - %3 检查，")
                                .arg(kWindowTitle, to_qstring(workbook.filename()),
                                     checked_at.toString(QStringLiteral("HH:mm:ss")));
    if (!result.readable()) return checked + QStringLiteral("无法读取");
    return checked + QStringLiteral("列出 %1 行").arg(rows_listed(result));
}

SharedSession start_session(QWidget& window, Checked first, const Desktop& desktop,
                            Workspace workspace) {
    auto session = std::make_shared<Session>();
    session->desktop = desktop;
    session->workspace = std::move(workspace);
    session->window = &window;
    session->result = std::make_shared<const checking::CheckResult>(std::move(first.result));
    session->read = first.read;
    window.setWindowTitle(window_title(session->workspace.workbook, first.at, *session->result));
    // The watch belongs to the window; a weak hold, so the session goes with the window.
    watch_workbook(window, session->workspace.workbook, session->workspace.settle_time,
                   [weak = std::weak_ptr<Session>(session)] {
                       if (const SharedSession session = weak.lock()) recheck_if_changed(session);
                   });
    return session;
}

void recheck(const SharedSession& session) {
    Session& s = *session;
    if (s.checker.busy()) {
        s.again = true;
        return;
    }
    s.after_this_check = std::exchange(s.after_next_check, {});
    if (!s.busy) s.busy.emplace();
    auto outcome = std::make_shared<Outcome>();
    // Taken before the check reads: a save meanwhile then shows as a change.
    s.reading = stamp_of(s.workspace.workbook);
    outcome->checked.read = s.reading;
    outcome->checked.at = QDateTime::currentDateTime();
    s.checker.run(
        [outcome, check = s.workspace.check, workbook = s.workspace.workbook] {
            try {
                outcome->checked.result = check(workbook);
            } catch (...) {
                outcome->failure = std::current_exception();
            }
        },
        [weak = std::weak_ptr<Session>(session), outcome] {
            if (const SharedSession session = weak.lock())
                take_outcome(session, std::move(*outcome));
        });
}

void when_current(const SharedSession& session, std::function<void()> action) {
    Session& s = *session;
    const FileStamp now = stamp_of(s.workspace.workbook);
    if (!s.checker.busy()) {
        if (now == s.read) return action();
        s.after_next_check.push_back(std::move(action));
        recheck(session);
    } else if (now == s.reading) {
        s.after_this_check.push_back(std::move(action));
    } else {
        s.after_next_check.push_back(std::move(action));
        s.again = true;
    }
}

}  // namespace app
