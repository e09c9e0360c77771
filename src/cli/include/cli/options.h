#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "checking/query.h"
#include "reports/check_report.h"
#include "reports/report_file.h"

namespace cli {

inline constexpr std::string_view kVersionLine = "datacheck-cli 1.0";

enum class Command { check, stats, query };
enum class Format { text, json, html, xlsx };

// Each format by its name after --format; a new format is a new row.
struct FormatName {
    Format format;
    std::string_view name;
};
inline constexpr FormatName kFormatNames[] = {
    {Format::text, "text"},
    {Format::json, "json"},
    {Format::html, "html"},
    {Format::xlsx, "xlsx"},
};

struct Options {
    Command command = Command::check;
    // As named on the command line, files or folders; none: the default workbook, which is a
    // workbook whatever it is (a directory of that name is one that cannot be read).
    std::vector<std::filesystem::path> workbooks;
    bool recursive = false;  // look into the folders' folders too
    std::size_t sheet = 0;
    std::filesystem::path out_dir = reports::report_dir();
    bool to_stdout = false;
    bool open = false;
    Format format = Format::text;
    reports::CheckSelections lists;  // check
    checking::MarkSelections marks;  // query
    std::string title;               // query
};

struct UsageError {
    std::string message;  // one line
};

// What the command line asks for: options to run, or a text to print and leave (help, version).
struct Parsed {
    std::optional<Options> options;
    std::string_view print;
};

// Reads the arguments after the program's name (UTF-8).
std::variant<Parsed, UsageError> parse(std::span<const std::string> args);

}  // namespace cli
