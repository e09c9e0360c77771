#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "reports/file_system.h"

namespace reports {

// The report directory: base/"data", or "data" relative to the working directory when base is
// empty. Nothing here creates it.
std::filesystem::path report_dir(const std::filesystem::path& base = {});

// A path as UTF-8 text, as reports and messages show it.
std::string utf8(const std::filesystem::path& path);

// Hands a finished report to whatever shows it; an empty Opener opens nothing.
using Opener = std::function<void(const std::filesystem::path&)>;

// A report file that could not be created or written: what the window or the CLI shows.
struct WriteError {
    std::filesystem::path file;
    std::string reason;    // the system's words
    std::error_code code;  // what went wrong, for callers that say it in their own words
};
using WriteOutcome = std::optional<WriteError>;  // nullopt: written, closed, then opened

// Why a report was refused before anything of it was put in place.
enum class Refusal {
    is_the_workbook = 1,  // the report's name leads to the workbook it was made from
};
const std::error_category& refusal_category();
std::error_code make_error_code(Refusal refusal);

// Appends text to a report's bytes with every line feed written as CR LF.
void append_text(std::string& report, std::string_view text);
// Appends one line (text and its CR LF line end).
void append_line(std::string& report, std::string_view text);

// One item of the numbered list form: k, " \t ", the text, the line end.
void append_numbered_item(std::string& report, std::size_t k, std::string_view text);
// About how many bytes print_error_list writes for the list, so a report can reserve them.
std::size_t numbered_list_size(std::span<const std::string> list);
// The numbered list form: "k \t text" for every item from 0, then one empty line.
void print_error_list(std::span<const std::string> list, std::string& report);

// Puts a report's bytes into its new file. The real one writes them all; tests give one that
// stops part way, as a full disk does.
using WriteStep = std::function<std::error_code(NewFile& file, std::string_view bytes)>;
inline std::error_code write_whole(NewFile& file, std::string_view bytes) {
    return file.write(bytes);
}

// Writes the bytes to a new temporary file beside `file`, syncs and closes it, then renames it
// over `file`, and only then calls the opener. On any failure the temporary file is removed and
// an earlier report stays as it was. A name that leads to the workbook is refused.
WriteOutcome write_report(const std::filesystem::path& file, std::string_view bytes,
                          const std::filesystem::path& workbook, const Opener& opener,
                          const WriteStep& write = write_whole);

}  // namespace reports

template <>
struct std::is_error_code_enum<reports::Refusal> : std::true_type {};
