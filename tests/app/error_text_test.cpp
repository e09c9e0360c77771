#include "error_text.h"

#include <gtest/gtest.h>

#include <system_error>

#include "app/desktop.h"
#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

struct ReasonCase {
    const char* name;
    std::error_code code;
    const char* text;
    friend void PrintTo(const ReasonCase& c, std::ostream* out) { *out << c.name; }
};

class Reason : public testing::TestWithParam<ReasonCase> {};

TEST_P(Reason, IsChineseForTheCommonCausesAndTheSystemsWordsOtherwise) {
    EXPECT_EQ(app::reason_text(GetParam().code, "the system's words"),
              QString::fromUtf8(GetParam().text));
}

std::error_code generic(std::errc code) {
    return std::make_error_code(code);
}
std::error_code system(std::errc code) {
    // As std::filesystem reports them: the system's own codes, on Windows ERROR_WRITE_PROTECT (19)
    // for a read-only medium.
#ifdef _WIN32
    if (code == std::errc::read_only_file_system) return {19, std::system_category()};
#endif
    return std::error_code(static_cast<int>(code), std::system_category());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Reason,
    testing::Values(
        ReasonCase{"NoSuchFolder", generic(std::errc::no_such_file_or_directory), "文件夹不存在"},
        ReasonCase{"PermissionDenied", generic(std::errc::permission_denied), "没有权限"},
        ReasonCase{"NotPermitted", generic(std::errc::operation_not_permitted), "没有权限"},
        ReasonCase{"DiskFull", generic(std::errc::no_space_on_device), "磁盘已满"},
        ReasonCase{"FileInTheWayOfAFolder", generic(std::errc::not_a_directory),
                   "路径上有一个同名的文件挡住了文件夹"},
        ReasonCase{"FolderInTheWayOfAFile", generic(std::errc::is_a_directory),
                   "已有一个同名的文件夹"},
        ReasonCase{"FileInTheWayOfAFolderToCreate", generic(std::errc::file_exists),
                   "已有一个同名的文件"},
        ReasonCase{"ReadOnlyFileSystem", generic(std::errc::read_only_file_system),
                   "文件系统是只读的"},
        ReasonCase{"SystemCategory", system(std::errc::read_only_file_system), "文件系统是只读的"},
        ReasonCase{"Other", generic(std::errc::too_many_files_open), "the system's words"},
        ReasonCase{"NoCode", std::error_code(), "the system's words"}),
    [](const testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

struct ErrorKindCase {
    sheet::ErrorKind kind;
    const char* reason;
};

TEST(UnreadableText, NamesTheWorkbookSaysWhyInChineseAndKeepsTheReadersWords) {
    using sheet::ErrorKind;
    const ErrorKindCase cases[] = {
        {ErrorKind::NotRegularFile, "它不是一个文件（而是文件夹或设备）"},
        {ErrorKind::Unreadable, "系统不允许读取它（没有权限，或读取时出错）"},
        {ErrorKind::OtherFormat, "它是另一种格式的文件，却以这个名字保存"},
        {ErrorKind::Encrypted, "它已加密（有密码保护），请在电子表格程序中去掉密码后再保存"},
        {ErrorKind::Unsupported, "它是不支持的格式版本"},
        {ErrorKind::Damaged, "文件已损坏"},
        {ErrorKind::TooLarge, "文件太大，无法读入内存"},
        {ErrorKind::NoSuchSheet, "工作簿中没有要检查的工作表"},
    };
    const fs::path workbook = fs::path(u8"一月") / u8"本周.xls";
    for (const ErrorKindCase& unreadable : cases) {
        EXPECT_EQ(app::unreadable_text(workbook, {unreadable.kind, "breaks at byte 512"}),
                  QStringLiteral("无法读取工作簿 %1\n原因：%2\n详情：breaks at byte 512")
                      .arg(app::shown_path(workbook), QString::fromUtf8(unreadable.reason)));
    }
    // Missing, it gets the words start-up has always used.
    EXPECT_EQ(app::unreadable_text(workbook, {ErrorKind::NotFound, "the file does not exist"}),
              app::to_qstring(workbook) + QStringLiteral("文件未找到"));
}

TEST(WriteErrorText, NamesTheFileAndBlamesTheReportDirectoryOnlyWhileItIsMissing) {
    apptest::ScratchDir scratch;
    const fs::path data = u8"data";
    const reports::WriteError write{data / u8"可疑标注.txt", "No such file or directory",
                                    std::make_error_code(std::errc::no_such_file_or_directory)};
    const reports::WriteError create{data, "Permission denied",
                                     std::make_error_code(std::errc::permission_denied)};
    const QString file = app::shown_path(write.file);

    EXPECT_EQ(app::write_error_text(write),
              QStringLiteral("无法写入文件 %1\n文件夹不存在").arg(file));
    EXPECT_EQ(app::write_error_text(write, create),
              QStringLiteral("无法写入文件 %1\n启动时未能创建文件夹 %2：没有权限")
                  .arg(file, app::shown_path(data)));
    // Made since by the user: the start-up failure is no longer the reason.
    fs::create_directory(data);
    EXPECT_EQ(app::write_error_text(write, create),
              QStringLiteral("无法写入文件 %1\n文件夹不存在").arg(file));
}

}  // namespace
