#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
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

// Where a report's bytes go as they are made: into a buffer that is handed on to a sink (the
// report's temporary file, standard output, a string) each time it holds a chunk, so that a
// report of any size, a page or a workbook made from findings too, takes about a chunk of
// memory. When the sink fails, the output stops: the call that handed on throws, and the
// function that made the output (write_report, write_to) says why.
class ReportOutput {
  public:
    using Sink = std::function<std::error_code(std::string_view bytes)>;
    // Small enough to come from the heap's reused memory rather than a fresh mapping.
    static constexpr std::size_t kChunk = std::size_t{64} << 10;

    explicit ReportOutput(Sink sink, std::size_t chunk = kChunk);
    ReportOutput(const ReportOutput&) = delete;
    ReportOutput& operator=(const ReportOutput&) = delete;

    // The bytes as they stand.
    void put(std::string_view bytes);
    // Text with every line feed written as CR LF; a line is the text and CR LF.
    void text(std::string_view text);
    void line(std::string_view text);
    // One item of the numbered list form (append_numbered_item).
    void numbered_item(std::size_t k, std::string_view text);
    // Hands on what is still held; whoever made the output calls it once, at the end.
    void finish();

  private:
    void hand_on(std::string_view bytes);
    void hand_on_when_full();
    // Hands on what is held when `most` more bytes might not fit the buffer: growing it would
    // copy it into fresh memory. Only a single piece larger than the buffer grows it.
    void make_room(std::size_t most);

    Sink sink_;
    std::size_t chunk_;
    std::string buffer_;
};

// Puts a whole report or document into a ReportOutput.
using MakeReport = std::function<void(ReportOutput& out)>;

// What `make` puts out, as one string: for small outputs and tests.
std::string collect(const MakeReport& make);

// The numbered list form: "k \t text" for every item from 0, then one empty line.
void print_error_list(std::span<const std::string> list, ReportOutput& out);

// Puts a report's bytes into its new file, a chunk at a time. The real one writes them all;
// tests give one that stops part way, as a full disk does.
using WriteStep = std::function<std::error_code(NewFile& file, std::string_view bytes)>;
inline std::error_code write_whole(NewFile& file, std::string_view bytes) {
    return file.write(bytes);
}

// Writes what `make` puts out to a new temporary file beside `file` as it is made, syncs and
// closes it, then renames it over `file`, and only then calls the opener. On any failure the
// temporary file is removed and an earlier report stays as it was; memory running out while the
// report is made is the failure std::errc::not_enough_memory, and a std::system_error thrown by
// `make` the failure it carries. A name that leads to the workbook is refused.
WriteOutcome write_report(const std::filesystem::path& file, const MakeReport& make,
                          const std::filesystem::path& workbook, const Opener& opener,
                          const WriteStep& write = write_whole);
// The same for bytes made already.
WriteOutcome write_report(const std::filesystem::path& file, std::string_view bytes,
                          const std::filesystem::path& workbook, const Opener& opener,
                          const WriteStep& write = write_whole);

// Whether a report could not be written because memory ran out while it was made.
bool out_of_memory(const WriteError& error);

// Writes what `make` puts out to the stream as it is made, stopping at the first write the
// stream does not take (then the stream's state says so) or when memory runs out while it is
// made (std::errc::not_enough_memory).
std::error_code write_to(std::ostream& stream, const MakeReport& make);

}  // namespace reports

template <>
struct std::is_error_code_enum<reports::Refusal> : std::true_type {};
