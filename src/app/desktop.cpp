#include "app/desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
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

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// xdg-open says by its exit status whether the desktop had an application for the file or address,
// where QDesktopServices says only whether xdg-open started. Its answer comes through the event
// loop; false when there is no xdg-open to ask.
bool ask_xdg_open(const QString& target, const std::function<void(bool)>& answered) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return false;
    // Not the window's child: a viewer that xdg-open waits for may outlast the window.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({target});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, answered](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         answered(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, answered](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;  // finished follows
                         process->deleteLater();
                         answered(false);
                     });
    process->start();
    return true;
}
#endif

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
    desktop.open_file = [](const std::filesystem::path& file,
                           const std::function<void(bool)>& answered) {
        // Desktop launchers want an absolute path; the report lies below the working directory.
        const QString absolute = QFileInfo(to_qstring(file)).absoluteFilePath();
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        if (ask_xdg_open(absolute, answered)) return;
#endif
        answered(QDesktopServices::openUrl(QUrl::fromLocalFile(absolute)));
    };
    desktop.open_page = [](const QUrl& page, const std::function<void(bool)>& answered) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        if (ask_xdg_open(page.toString(QUrl::FullyEncoded), answered)) return;
#endif
        answered(QDesktopServices::openUrl(page));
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
