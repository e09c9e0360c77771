#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace app {

// What the command line asks for: datacheck [--ask] [PATH], or datacheck --help.
struct Invocation {
    // A missing workbook is asked for with the file dialog instead of only being warned about.
    bool ask = false;
    // A folder to work in, or a workbook file whose folder is worked in.
    std::optional<std::filesystem::path> target;
    // The usage, and nothing else.
    bool help = false;
};

struct UsageError {
    QString text;  // for a warning box: what was wrong and how the program is started
};

// How the program is started and what each argument does.
QString usage_text();

// The arguments after the program's name, as UTF-8. An empty argument is skipped, as launchers
// leave when they have no file to pass; "--" ends the options.
std::variant<Invocation, UsageError> parse_arguments(std::span<const std::string> arguments);

// The arguments after the program's name as UTF-8, whatever the system's code page.
std::vector<std::string> command_line_arguments(int argc, char* argv[]);

// A path from UTF-8 text, so that Chinese names work on Windows too.
std::filesystem::path path_from_utf8(const std::string& text);

}  // namespace app
