#include "app/report_action.h"

#include <exception>

namespace app {

QString write_error_text(const reports::WriteError& error) {
    return QStringLiteral("无法写入文件 %1\n%2")
        .arg(to_qstring(error.file), QString::fromStdString(error.reason));
}

void run_report_action(const Desktop& desktop,
                       const std::function<reports::WriteOutcome()>& action) {
    const QString title = QStringLiteral("警告");
    // Exceptions must not cross the event loop, so every one ends here.
    try {
        if (const reports::WriteOutcome failed = action()) {
            desktop.show_box(BoxKind::warning, title, write_error_text(*failed));
        }
    } catch (const std::exception& e) {
        desktop.show_box(BoxKind::warning, title, QString::fromLocal8Bit(e.what()));
    }
}

}  // namespace app
