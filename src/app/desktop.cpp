#include "app/desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>

namespace app {

QString to_qstring(const std::filesystem::path& path) {
    // UTF-16 on both sides, so Chinese names survive on Windows as well as on Linux.
    return QString::fromStdU16String(path.u16string());
}

Desktop system_desktop() {
    Desktop desktop;
    desktop.show_box = [](BoxKind kind, const QString& title, const QString& text) {
        // No parent: the box stands by itself and is gone once closed.
        if (kind == BoxKind::warning) {
            QMessageBox::warning(nullptr, title, text);
        } else {
            QMessageBox::information(nullptr, title, text);
        }
    };
    desktop.open_file = [](const std::filesystem::path& file) {
        // Desktop launchers want an absolute file URL; the report lies below the working directory.
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QFileInfo(to_qstring(file)).absoluteFilePath()));
    };
    desktop.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return desktop;
}

}  // namespace app
