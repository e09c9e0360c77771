#include "reports/report_file.h"

#include <charconv>
#include <cstdint>
#include <new>
#include <ostream>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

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

// Why a report stops part way: its sink did not take a chunk.
class OutputStopped : public std::runtime_error {
  public:
    explicit OutputStopped(std::error_code code)
        : std::runtime_error("the report's output stopped"), code_(code) {}
    std::error_code code() const { return code_; }

  private:
    std::error_code code_;
};

// Makes the output into the sink, whole; gives why it stopped, memory running out included.
std::error_code made_into(const MakeReport& make, ReportOutput::Sink sink) {
    try {
        ReportOutput out(std::move(sink));
        make(out);
        out.finish();
    } catch (const OutputStopped& stopped) {
        return stopped.code();
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    } catch (const std::length_error&) {
        return std::make_error_code(std::errc::not_enough_memory);
    } catch (const std::system_error& failed) {
        return failed.code();  // what the report is made from could not be read
    }
    return {};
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

void append_numbered_item(std::string& report, std::size_t k, std::string_view text) {
    char number[24];
    report.append(number, std::to_chars(number, number + sizeof number, k).ptr);
    report += " \t ";
    append_line(report, text);
}

ReportOutput::ReportOutput(Sink sink, std::size_t chunk) : sink_(std::move(sink)), chunk_(chunk) {
    // Taken up front, so that the report's own buffer never has to grow.
    buffer_.reserve(chunk_);
}

void ReportOutput::put(std::string_view bytes) {
    if (buffer_.size() + bytes.size() <= chunk_) {
        buffer_ += bytes;
        hand_on_when_full();
        return;
    }
    // Too much to gather: what is held goes first, then the bytes without a copy.
    finish();
    hand_on(bytes);
}

void ReportOutput::text(std::string_view text) {
    make_room(2 * text.size());
    append_text(buffer_, text);
    hand_on_when_full();
}

void ReportOutput::line(std::string_view text) {
    make_room(2 * text.size() + 2);
    append_line(buffer_, text);
    hand_on_when_full();
}

void ReportOutput::numbered_item(std::size_t k, std::string_view text) {
    make_room(2 * text.size() + 32);  // the number, " \t ", the text with CR LF line ends
    append_numbered_item(buffer_, k, text);
    hand_on_when_full();
}

void ReportOutput::finish() {
    if (buffer_.empty()) return;
    hand_on(buffer_);
    buffer_.clear();
}

void ReportOutput::hand_on(std::string_view bytes) {
    if (std::error_code ec = sink_(bytes)) throw OutputStopped(ec);
}

void ReportOutput::make_room(std::size_t most) {
    if (buffer_.size() + most > buffer_.capacity()) finish();
}

void ReportOutput::hand_on_when_full() {
    if (buffer_.size() >= chunk_) finish();
}

std::string collect(const MakeReport& make) {
    std::string bytes;
    ReportOutput out([&](std::string_view piece) {
        bytes += piece;
        return std::error_code();
    });
    make(out);
    out.finish();
    return bytes;
}

void print_error_list(std::span<const std::string> list, ReportOutput& out) {
    for (std::size_t k = 0; k < list.size(); ++k) out.numbered_item(k, list[k]);
    out.put("\r\n");
}

WriteOutcome write_report(const std::filesystem::path& file, std::string_view bytes,
                          const std::filesystem::path& workbook, const Opener& opener,
                          const WriteStep& write) {
    return write_report(
        file, [bytes](ReportOutput& out) { out.put(bytes); }, workbook, opener, write);
}

WriteOutcome write_report(const std::filesystem::path& file, const MakeReport& make,
                          const std::filesystem::path& workbook, const Opener& opener,
                          const WriteStep& write) {
    std::error_code ec;
    std::optional<TemporaryFile> temporary;
    create_temporary(file, temporary, ec);
    if (!temporary) return failure(file, ec);
    ec = made_into(make, [&](std::string_view bytes) { return write(temporary->file, bytes); });
    if (ec) return failure(file, ec);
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

bool out_of_memory(const WriteError& error) {
    return error.code == std::errc::not_enough_memory;
}

std::error_code write_to(std::ostream& stream, const MakeReport& make) {
    return made_into(make, [&](std::string_view bytes) {
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return stream ? std::error_code() : std::make_error_code(std::errc::io_error);
    });
}

}  // namespace reports
