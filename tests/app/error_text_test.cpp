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
