#include "app/desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <iostream>

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#endif

namespace app {

QString to_qstring(const std::filesystem::path& path) {
    // UTF-16 on both sides, so Chinese names survive on Windows as well as on Linux.
    return QString::fromStdU16String(path.u16string());
}

std::filesystem::path to_path(const QString& text) {
    return std::filesystem::path(text.toStdU16String());
}

QString shown_path(const std::filesystem::path& path) {
    return QDir::toNativeSeparators(QFileInfo(to_qstring(path)).absoluteFilePath());
}

namespace {

bool console_attached() {
#ifdef _WIN32
    // A GUI program has no console of its own: it writes where its output was redirected, or
    // to the console it was started from, if any.
    static const bool attached = [] {
        if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN) return true;
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
        FILE* console = nullptr;
        if (freopen_s(&console, "CONOUT$", "w", stdout) != 0) return false;
        SetConsoleOutputCP(CP_UTF8);
        return true;
    }();
    return attached;
#else
    return true;
#endif
}

}  // namespace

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
        return QDesktopServices::openUrl(
            QUrl::fromLocalFile(QFileInfo(to_qstring(file)).absoluteFilePath()));
    };
    desktop.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    desktop.choose_workbook = [](const QString& folder) -> std::optional<std::filesystem::path> {
        const QString file = QFileDialog::getOpenFileName(
            nullptr, QStringLiteral("选择要检查的工作簿"), folder,
            QStringLiteral("Excel 工作簿 (*.xls *.xlsx *.xlsm);;所有文件 (*)"));
        if (file.isEmpty()) return std::nullopt;
        return to_path(file);
    };
    desktop.print_line = [](std::string_view line) { std::cout << line << std::endl; };
    desktop.has_console = console_attached;
    return desktop;
}

}  // namespace app
