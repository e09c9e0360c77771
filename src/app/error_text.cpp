#include "error_text.h"

#include <array>
#include <utility>

#include "app/desktop.h"
#include "app/workspace.h"
#include "reports/unreadable_reason.h"

namespace app {

QString reason_text(const std::error_code& code, const std::string& system_words) {
    // Compared as conditions, so Windows error codes meet their POSIX counterparts.
    static const std::array<std::pair<std::errc, const char*>, 8> kCommon = {{
        {std::errc::no_such_file_or_directory, "文件夹不存在"},
        {std::errc::permission_denied, "没有权限"},
        {std::errc::operation_not_permitted, "没有权限"},
        {std::errc::no_space_on_device, "磁盘已满"},
        {std::errc::not_a_directory, "路径上有一个同名的文件挡住了文件夹"},
        {std::errc::is_a_directory, "已有一个同名的文件夹"},
        {std::errc::file_exists, "已有一个同名的文件"},
        {std::errc::read_only_file_system, "文件系统是只读的"},
    }};
    if (code == reports::Refusal::is_the_workbook)
        return QStringLiteral("这个文件就是工作簿本身，报告不会覆盖它");
    if (code) {
        for (const auto& [condition, text] : kCommon) {
            if (code == condition) return QString::fromUtf8(text);
        }
    }
    // The C library's message is in the local 8-bit encoding.
    return QString::fromLocal8Bit(system_words.data(), static_cast<qsizetype>(system_words.size()));
}

QString write_error_text(const reports::WriteError& error,
                         const std::optional<reports::WriteError>& data_dir_failure) {
    const QString file = shown_path(error.file);
    if (data_dir_failure && !entry_exists(data_dir_failure->file)) {
        return QStringLiteral("无法写入文件 %1\n启动时未能创建文件夹 %2：%3")
            .arg(file, shown_path(data_dir_failure->file),
                 reason_text(data_dir_failure->code, data_dir_failure->reason));
    }
    return QStringLiteral("无法写入文件 %1\n%2").arg(file, reason_text(error.code, error.reason));
}

namespace {

QString unreadable_reason(sheet::ErrorKind kind) {
    const std::string_view words = reports::unreadable_reason(kind);
    return QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size()));
}

}  // namespace

QString unreadable_text(const std::filesystem::path& workbook, const sheet::Error& error) {
    if (error.kind == sheet::ErrorKind::NotFound) {
        return to_qstring(workbook) + unreadable_reason(error.kind);
    }
    return QStringLiteral("无法读取工作簿 %1\n原因：%2\n详情：%3")
        .arg(shown_path(workbook), unreadable_reason(error.kind),
             QString::fromStdString(error.message));
}

QString open_error_text(const std::filesystem::path& file) {
    return QStringLiteral("已写入文件 %1\n但无法用关联的程序打开它，请到文件夹中找到它查看。")
        .arg(shown_path(file));
}

}  // namespace app
