#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace reports {

// The report directory: base/"data", or "data" relative to the working directory when base is
// empty. Nothing here creates it.
std::filesystem::path dataDir(const std::filesystem::path& base = {});

// Hands a finished report to whatever shows it; an empty Opener opens nothing.
using Opener = std::function<void(const std::filesystem::path&)>;

// A report file that could not be created or written: what the window or the CLI shows.
struct WriteError {
    std::filesystem::path file;
    std::string reason;    // the system's words
    std::error_code code;  // what went wrong, for callers that say it in their own words
};
using WriteOutcome = std::optional<WriteError>;  // nullopt: written, closed, then opened

// Appends text to a report's bytes with every line feed written as CR LF.
void append_text(std::string& report, std::string_view text);
// Appends one line (text and its CR LF line end).
void append_line(std::string& report, std::string_view text);

// About how many bytes print_error_list writes for the list, so a report can reserve them.
std::size_t numbered_list_size(std::span<const std::string> list);
// The numbered list form: "k \t text" for every item from 0, then one empty line.
void print_error_list(std::span<const std::string> list, std::string& report);

// Empties or creates the file, writes the bytes, closes it, and only then calls the opener.
WriteOutcome write_report(const std::filesystem::path& file, std::string_view bytes,
                          const Opener& opener);

}  // namespace reports
