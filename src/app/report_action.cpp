#include "report_action.h"

#include <QFileInfo>
#include <QUrl>
#include <exception>

#include "error_text.h"

namespace app {
namespace {

const QString kWarning = QStringLiteral("警告");

}  // namespace

void run_guarded(const Desktop& desktop, const std::function<void()>& step) {
    // Exceptions must not cross the event loop, so every one ends here.
    try {
        step();
    } catch (const std::exception& e) {
        desktop.show_box(BoxKind::warning, kWarning, QString::fromLocal8Bit(e.what()));
    }
}

void explain_unreadable(const Desktop& desktop, const std::filesystem::path& workbook,
                        const checking::CheckResult& result) {
    if (result.readable()) return;
    desktop.show_box(BoxKind::warning, kWarning, unreadable_text(workbook, *result.reason));
}

void run_report_action(const Desktop& desktop, const Workspace& workspace,
                       const ReportWriter& write, Viewer viewer) {
    run_guarded(desktop, [&] {
        const reports::Opener opener = [&desktop, viewer](const std::filesystem::path& file) {
            // The answer may come after this action has ended.
            auto answered = [desktop, file](bool opened) {
                if (!opened) desktop.show_box(BoxKind::warning, kWarning, open_error_text(file));
            };
            if (viewer == Viewer::associated) {
                desktop.open_file(file, answered);
                return;
            }
            // The browser wants an absolute address; the report lies below the working directory.
            desktop.open_page(QUrl::fromLocalFile(QFileInfo(to_qstring(file)).absoluteFilePath()),
                              answered);
        };
        if (const reports::WriteOutcome failed = write(opener)) {
            desktop.show_box(BoxKind::warning, kWarning,
                             write_error_text(*failed, workspace.data_dir_failure));
        }
    });
}

}  // namespace app
