#include "app/startup.h"

#include <QApplication>
#include <system_error>

#include "app/main_window.h"
#include "checking/full_check.h"

namespace app {

bool entry_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

void check_environment(double version, const UpdateSettings& settings, const Desktop& desktop) {
    const std::filesystem::path data = u8"data";
    if (!entry_exists(data)) {
        // A directory that cannot be created shows up later as a report that cannot be written.
        std::error_code ignored;
        std::filesystem::create_directory(data, ignored);
    }
    check_for_update(version, settings, desktop);
}

std::unique_ptr<QWidget> start(const UpdateSettings& settings, const Desktop& desktop) {
    const std::filesystem::path workbook = u8"data_check.xls";
    if (!entry_exists(workbook)) {
        desktop.show_box(BoxKind::warning, QStringLiteral("警告"),
                         QStringLiteral("data_check.xls文件未找到"));
        return nullptr;
    }
    checking::CheckResult result = checking::mainCheck(workbook, 0);
    check_environment(version, settings, desktop);
    return build_main_window(std::move(result), desktop);
}

int run(const UpdateSettings& settings, const Desktop& desktop) {
    // A message box closed before the window exists must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);
    std::unique_ptr<QWidget> window = start(settings, desktop);
    if (!window) return 0;
    show_main_window(*window);
    QApplication::setQuitOnLastWindowClosed(true);
    return QApplication::exec();
}

}  // namespace app
