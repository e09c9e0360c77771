#include "reports/report_file.h"

#include <charconv>
#include <cstdint>
#include <random>
#include <system_error>

namespace reports {
namespace {

class RefusalCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "report refused"; }
    std::string message(int value) const override {
        if (static_cast<Refusal>(value) == Refusal::is_the_workbook) {
            return "the report's name leads to the workbook";
        }
        return "refused";
    }
};

// The system's words for a failure. Windows words its own codes in the local code page, not
// UTF-8, so those that have no portable meaning are given by number.
std::string reason_of(std::error_code code) {
    const std::error_condition condition = code.default_error_condition();
    if (condition.category() == std::generic_category()) return condition.message();
    if (code.category() != std::system_category()) return code.message();
    return "system error " + std::to_string(code.value());
}

WriteError failure(const std::filesystem::path& file, std::error_code code) {
    return WriteError{file, reason_of(code), code};
}

// A name beside the report that no concurrent run picks: the report's name and 64 random bits.
std::filesystem::path temporary_name(const std::filesystem::path& file) {
    std::random_device random;
    const std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
    char hex[17];
    char* end = std::to_chars(hex, hex + sizeof hex, bits, 16).ptr;
    std::filesystem::path name = file.filename();
    name += "." + std::string(hex, static_cast<std::size_t>(end - hex)) + ".tmp";
    return file.parent_path() / name;
}

// The new report until it is renamed into place; removed if it never is.
struct TemporaryFile {
    std::filesystem::path path;
    NewFile file;
    bool placed = false;

    TemporaryFile(std::filesystem::path p, NewFile f) : path(std::move(p)), file(std::move(f)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        file.close();
        std::error_code ignored;
        if (!placed) std::filesystem::remove(path, ignored);
    }
};

// Creates a temporary file beside the report, taking another name when one is taken.
void create_temporary(const std::filesystem::path& file, std::optional<TemporaryFile>& temporary,
                      std::error_code& ec) {
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::filesystem::path path = temporary_name(file);
        NewFile created = NewFile::create(path, ec);
        if (!ec) {
            temporary.emplace(std::move(path), std::move(created));
            return;
        }
        if (ec != std::errc::file_exists) return;
    }
}

}  // namespace

std::string utf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

const std::error_category& refusal_category() {
    static const RefusalCategory category;
    return category;
}

std::error_code make_error_code(Refusal refusal) {
    return std::error_code(static_cast<int>(refusal), refusal_category());
}

std::filesystem::path report_dir(const std::filesystem::path& base) {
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

void append_numbered_item(std::string& report, std::size_t k, std::string_view text) {
    char number[24];
    report.append(number, std::to_chars(number, number + sizeof number, k).ptr);
    report += " \t ";
    append_line(report, text);
}

void print_error_list(std::span<const std::string> list, std::string& report) {
    for (std::size_t k = 0; k < list.size(); ++k) append_numbered_item(report, k, list[k]);
    report += "\r\n";
}

WriteOutcome write_report(const std::filesystem::path& file, std::string_view bytes,
                          const std::filesystem::path& workbook, const Opener& opener,
                          const WriteStep& write) {
    std::error_code ec;
    std::optional<TemporaryFile> temporary;
    create_temporary(file, temporary, ec);
    if (!temporary) return failure(file, ec);
    if ((ec = write(temporary->file, bytes))) return failure(file, ec);
    if ((ec = temporary->file.sync())) return failure(file, ec);
    if ((ec = temporary->file.close())) return failure(file, ec);
    // Checked last, so that the name is examined as close to the rename as can be.
    if (same_file(file, workbook)) {
        return WriteError{
            file,
            "that name leads to the workbook " + utf8(workbook) + ", which a report never replaces",
            Refusal::is_the_workbook};
    }
    if ((ec = replace_file(temporary->path, file))) return failure(file, ec);
    temporary->placed = true;
    if (opener) opener(file);
    return std::nullopt;
}

}  // namespace reports
