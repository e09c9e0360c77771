#include "app/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>
#include <system_error>

#include "app/main_window.h"
#include "checking/workbook_source.h"
#include "error_text.h"
#include "report_action.h"

namespace app {
namespace {

namespace fs = std::filesystem;

const QString kWarning = QStringLiteral("警告");

QSettings remembered() {
    return QSettings(QString::fromLatin1(kSettingsOrganization),
                     QString::fromLatin1(kSettingsApplication));
}

// Makes folder the working directory; a warning says why when it cannot be entered.
bool enter_folder(const fs::path& folder, const Desktop& desktop) {
    if (folder.empty()) return true;
    std::error_code error;
    fs::current_path(folder, error);
    if (!error) return true;
    desktop.show_box(BoxKind::warning, kWarning,
                     QStringLiteral("无法进入文件夹 %1\n%2")
                         .arg(shown_path(folder), reason_text(error, error.message())));
    return false;
}

// Works in the file's folder and gives the file's name there.
std::optional<fs::path> enter_folder_of(const fs::path& file, const Desktop& desktop) {
    if (!enter_folder(file.parent_path(), desktop)) return std::nullopt;
    return file.filename();
}

std::optional<fs::path> ask_for_workbook(const Desktop& desktop, bool in_given_folder) {
    QString folder = QDir::currentPath();
    const QString last = remembered().value(QString::fromLatin1(kLastFolderKey)).toString();
    if (!in_given_folder && !last.isEmpty() && QFileInfo(last).isDir()) folder = last;

    const std::optional<fs::path> chosen = desktop.choose_workbook(folder);
    if (!chosen) return std::nullopt;
    remembered().setValue(QString::fromLatin1(kLastFolderKey),
                          QFileInfo(to_qstring(*chosen)).absolutePath());
    return enter_folder_of(*chosen, desktop);
}

}  // namespace

std::optional<fs::path> enter_workspace(const Invocation& invocation, const Desktop& desktop) {
    std::optional<fs::path> named;
    bool in_given_folder = false;
    if (invocation.target) {
        std::error_code error;
        if (fs::is_directory(*invocation.target, error)) {
            if (!enter_folder(*invocation.target, desktop)) return std::nullopt;
            in_given_folder = true;
        } else if (entry_exists(*invocation.target)) {
            named = enter_folder_of(*invocation.target, desktop);
            if (!named) return std::nullopt;
        } else {
            named = *invocation.target;  // missing: warned about or asked for below
        }
    }
    const fs::path workbook = named ? *named : checking::default_workbook();
    // Any entry of that name counts; whether it can be read is the full check's business.
    if (entry_exists(workbook)) return workbook;
    if (invocation.ask) return ask_for_workbook(desktop, in_given_folder);
    desktop.show_box(BoxKind::warning, kWarning,
                     unreadable_text(workbook, {sheet::ErrorKind::NotFound, {}}));
    return std::nullopt;
}

std::optional<reports::WriteError> make_report_dir() {
    const fs::path data = reports::report_dir();
    if (entry_exists(data)) return std::nullopt;
    // Said when a report cannot be written for it, not here.
    std::error_code error;
    fs::create_directory(data, error);
    if (error) return reports::WriteError{data, error.message(), error};
    return std::nullopt;
}

std::unique_ptr<QWidget> start(const UpdateSettings& settings, const Desktop& desktop,
                               const Invocation& invocation) {
    Workspace workspace;
    const std::optional<fs::path> workbook = enter_workspace(invocation, desktop);
    if (!workbook) return nullptr;
    workspace.workbook = *workbook;
    Checked first = check_now(workspace);
    explain_unreadable(desktop, workspace.workbook, first.result);
    workspace.data_dir_failure = make_report_dir();
    std::unique_ptr<QWidget> window =
        build_main_window(std::move(first), desktop, std::move(workspace));
    // Asked now and answered while the window is open; a window closed first takes the
    // question with it.
    check_for_update(version, settings, desktop, *window);
    return window;
}

bool print_usage_if_asked(std::span<const std::string> arguments, const Desktop& desktop) {
    const std::variant<Invocation, UsageError> parsed = parse_arguments(arguments);
    const auto* invocation = std::get_if<Invocation>(&parsed);
    if (!invocation || !invocation->help || !desktop.has_console()) return false;
    desktop.print_line(usage_text().toStdString());
    return true;
}

bool load_qt_translations(QTranslator& translator) {
    return translator.load(QStringLiteral("qtbase_zh_CN"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

int run(std::span<const std::string> arguments, const UpdateSettings& settings,
        const Desktop& desktop) {
    if (print_usage_if_asked(arguments, desktop)) return 0;
    QTranslator qt_texts;
    if (load_qt_translations(qt_texts)) QCoreApplication::installTranslator(&qt_texts);
    // A message box closed before the window exists must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);

    const std::variant<Invocation, UsageError> parsed = parse_arguments(arguments);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        desktop.show_box(BoxKind::warning, kWarning, usage->text);
        return 2;
    }
    const Invocation& invocation = std::get<Invocation>(parsed);
    if (invocation.help) {
        // No console to print it on.
        desktop.show_box(BoxKind::information, QStringLiteral("datacheck"), usage_text());
        return 0;
    }
    std::unique_ptr<QWidget> window = start(settings, desktop, invocation);
    if (!window) return 0;
    show_main_window(*window);
    QApplication::setQuitOnLastWindowClosed(true);
    return QApplication::exec();
}

}  // namespace app
