#include "app/invocation.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>  // needs windows.h before it
#endif

namespace app {
namespace {

const QString kUsageLine = QStringLiteral("用法：datacheck [--ask] [工作簿或文件夹]");

UsageError usage_error(const QString& problem) {
    return {problem + QLatin1Char('\n') + kUsageLine};
}

}  // namespace

QString usage_text() {
    return kUsageLine +
           QStringLiteral(
               "\n"
               "检查工作簿（.xls、.xlsx 或 .xlsm），报告写入工作簿旁边的 data 文件夹。\n"
               "  工作簿或文件夹  要检查的工作簿，或在其中检查 data_check.xls 的文件夹"
               "（省略时为当前文件夹）\n"
               "  --ask           找不到工作簿时用文件对话框选择\n"
               "  -h, --help      显示本说明后退出");
}

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::variant<Invocation, UsageError> parse_arguments(std::span<const std::string> arguments) {
    Invocation invocation;
    bool options_ended = false;
    for (const std::string& argument : arguments) {
        if (argument.empty()) continue;
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && argument == "--ask") {
            invocation.ask = true;
        } else if (!options_ended && (argument == "--help" || argument == "-h")) {
            Invocation help;
            help.help = true;
            return help;
        } else if (!options_ended && argument.front() == '-') {
            return usage_error(QStringLiteral("无法识别的选项：") +
                               QString::fromStdString(argument));
        } else if (invocation.target) {
            return usage_error(QStringLiteral("只能给出一个工作簿或文件夹"));
        } else {
            invocation.target = path_from_utf8(argument);
        }
    }
    return invocation;
}

#ifdef _WIN32
std::vector<std::string> command_line_arguments(int, char*[]) {
    // argv is in the ANSI code page there, which cannot hold every file name.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
        if (size > 1) {
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), size, nullptr, nullptr);
        }
        arguments.push_back(std::move(argument));
    }
    LocalFree(wide);
    return arguments;
}
#else
std::vector<std::string> command_line_arguments(int argc, char* argv[]) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
#endif

}  // namespace app
