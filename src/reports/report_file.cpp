#include "reports/report_file.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <system_error>

namespace reports {
namespace {

WriteError failure(const std::filesystem::path& file, const char* fallback) {
    const int code = errno;
    if (code == 0) return WriteError{file, fallback, std::make_error_code(std::errc::io_error)};
    return WriteError{file, std::generic_category().message(code),
                      std::error_code(code, std::generic_category())};
}

}  // namespace

std::filesystem::path dataDir(const std::filesystem::path& base) {
    const std::filesystem::path data(u8"data");
    return base.empty() ? data : base / data;
}

void append_text(std::string& report, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos;
         lf = text.find('\n', start)) {
        report.append(text.substr(start, lf - start));
        report += "\r\n";
        start = lf + 1;
    }
    report.append(text.substr(start));
}

void append_line(std::string& report, std::string_view text) {
    append_text(report, text);
    report += "\r\n";
}

std::size_t numbered_list_size(std::span<const std::string> list) {
    std::size_t size = 2;
    for (const std::string& item : list) size += item.size() + 12;
    return size;
}

void print_error_list(std::span<const std::string> list, std::string& report) {
    char number[24];
    for (std::size_t k = 0; k < list.size(); ++k) {
        report.append(number, std::to_chars(number, number + sizeof number, k).ptr);
        report += " \t ";
        append_line(report, list[k]);
    }
    report += "\r\n";
}

WriteOutcome write_report(const std::filesystem::path& file, std::string_view bytes,
                          const Opener& opener) {
    {
        errno = 0;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out) return failure(file, "cannot be opened for writing");
        errno = 0;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) return failure(file, "cannot be written");
    }
    if (opener) opener(file);
    return std::nullopt;
}

}  // namespace reports
