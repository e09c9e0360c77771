#include "cli/cli.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <variant>

#include "checking/full_check.h"
#include "checking/query.h"
#include "checking/workbook_source.h"
#include "reports/check_page.h"
#include "reports/check_report.h"
#include "reports/json_report.h"
#include "reports/marked_copy.h"
#include "reports/query_report.h"
#include "reports/shown_name.h"
#include "reports/statistics_report.h"
#include "reports/summary.h"
#include "sheet/large_buffer.h"
#include "sheet/result.h"
#include "sheet/side_by_side.h"
#include "workbooks.h"

namespace cli {
namespace {

using reports::shown_name;

namespace fs = std::filesystem;
using checking::FindingKind;

// What a command made of one workbook: its result's report or document, written as it is made.
struct Made {
    reports::MakeReport put;        // puts out the report or the document
    const char8_t* file = nullptr;  // its name in the report directory
    std::optional<sheet::Error> reason;
    std::size_t rows = 0;
    std::array<std::size_t, checking::kFindingKinds> findings{};  // by kind, in what it lists
    bool listed = false;  // the check listed rows past the header
    // Writes a report that is a file of its own rather than bytes (the marked copy) into a
    // folder; put is then unused.
    std::function<reports::WriteOutcome(const fs::path& dir, const reports::Opener& opener)> write =
        nullptr;
};

// Counts the findings past the header row, which every real workbook has and the report lists;
// gives whether there was one.
bool count(const std::vector<checking::Finding>& findings, Made& made) {
    bool any = false;
    for (const checking::Finding& f : findings) {
        if (checking::on_header_row(f)) continue;
        ++made.findings[static_cast<std::size_t>(checking::kind_of(f))];
        any = true;
    }
    return any;
}

// The kinds of finding that the command's report lists.
std::vector<FindingKind> listed_kinds(const Options& o) {
    switch (o.command) {
        case Command::check: {
            std::vector<FindingKind> kinds;
            for (const checking::ListInfo& list : checking::list_table())
                if (o.lists[list.kind])
                    kinds.insert(kinds.end(), list.takes.begin(), list.takes.end());
            return kinds;
        }
        case Command::stats:
            return {FindingKind::format, FindingKind::company, FindingKind::entity,
                    FindingKind::mark,   FindingKind::stock,   FindingKind::unknown};
        case Command::query:
            break;
    }
    return {FindingKind::format, FindingKind::mark, FindingKind::unknown};
}

// The check report or the statistics report of a full check, as the command asks.
Made made_of(const Options& o, const fs::path& workbook, checking::CheckResult checked) {
    const bool json = o.format == Format::json;
    const auto result = std::make_shared<const checking::CheckResult>(std::move(checked));
    Made made{{}, nullptr, result->reason, result->rows};
    if (o.command == Command::stats) {
        made.file = json ? reports::kStatisticsJsonName : reports::kStatisticsReportName;
        made.put = [result, json, workbook](reports::ReportOutput& out) {
            json ? reports::statistics_json(out, *result, workbook)
                 : reports::render_statistics_report(out, *result);
        };
        for (const std::vector<checking::Finding>& list : result->lists) count(list, made);
        return made;
    }
    for (const checking::ListInfo& list : checking::list_table()) {
        if (!o.lists[list.kind]) continue;
        made.listed = count(result->list(list.kind), made) || made.listed;
    }
    if (o.format == Format::html) {
        made.file = reports::kCheckPageName;
        made.put = [result, workbook, sheet = o.sheet](reports::ReportOutput& out) {
            reports::check_page(out, *result, workbook, sheet);
        };
        return made;
    }
    if (o.format == Format::xlsx) {
        made.file = reports::kMarkedCopyName;
        made.write = [result, lists = o.lists, workbook](const fs::path& dir,
                                                         const reports::Opener& opener) {
            return reports::write_marked_copy(*result, lists, workbook, dir, opener);
        };
        return made;
    }
    made.file = json ? reports::kCheckJsonName : reports::kCheckReportName;
    made.put = [result, json, workbook, lists = o.lists](reports::ReportOutput& out) {
        json ? reports::check_json(out, *result, lists, workbook)
             : reports::render_check_report(out, *result, lists);
    };
    return made;
}

Made made_of(const Options& o, const fs::path& workbook, checking::QueryResult queried) {
    const bool json = o.format == Format::json;
    const auto result = std::make_shared<const checking::QueryResult>(std::move(queried));
    Made made{{},
              json ? reports::kQueryJsonName : reports::kQueryReportName,
              result->reason,
              result->rows};
    made.put = [result, json, workbook, marks = o.marks](reports::ReportOutput& out) {
        json ? reports::query_json(out, *result, marks, workbook)
             : reports::render_query_report(out, *result);
    };
    count(result->findings, made);
    return made;
}

// What the command makes of a workbook too large for the memory available.
Made too_large(const Options& o, const fs::path& workbook) {
    const sheet::Error reason = checking::too_large_for_memory();
    if (o.command == Command::query)
        return made_of(o, workbook, checking::failed_query(reason, o.title, o.sheet));
    return made_of(o, workbook, checking::failed_check(workbook, reason, o.sheet));
}

// Runs the command on one workbook, its rows read in `parts` stretches (0: one a core).
Made make(const Options& o, const fs::path& workbook, std::size_t parts) {
    try {
        if (o.command == Command::query)
            return made_of(o, workbook,
                           checking::query_subcategory(o.marks, o.title, workbook, o.sheet, parts));
        return made_of(o, workbook, checking::check_workbook(workbook, o.sheet, parts));
    } catch (const std::bad_alloc&) {
        return too_large(o, workbook);  // memory ran out between the check and its report
    }
}

std::string unreadable_line(const fs::path& workbook, const sheet::Error& reason) {
    return "datacheck-cli: cannot read the workbook " + shown_name(workbook) + ": " +
           reason.message;
}

// Whether all that was written to out since errno was cleared reached it: a full device or a
// closed standard output shows only here, and is said in one line on err.
bool flushed(std::ostream& out, std::ostream& err) {
    if (out.flush()) return true;
    err << "datacheck-cli: cannot write to standard output";
    if (errno != 0) err << ": " << std::generic_category().message(errno);
    err << '\n';
    return false;
}

// The line for a report directory that is, or lies below, a symbolic link to nothing: it cannot
// be made, and the system's words for that ("File exists") would not say why.
std::optional<std::string> dangling_link_line(const fs::path& dir) {
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(p, ec)) &&
            fs::status(p, ec).type() == fs::file_type::not_found) {
            return "datacheck-cli: cannot create the report directory " + shown_name(dir) + ": " +
                   (p == dir ? std::string("it") : shown_name(p)) + " is a symbolic link to " +
                   shown_name(fs::read_symlink(p, ec)) + ", which does not exist";
        }
        if (p == p.parent_path()) break;  // the root
    }
    return std::nullopt;
}

// Creates the report directory and writes the report there as it is made; when memory runs out
// while it is made, `made` becomes the workbook too large and its report is written instead.
// Gives the line that says why it could not.
std::optional<std::string> write_into(const fs::path& dir, Made& made, const Options& o,
                                      const fs::path& workbook, const reports::Opener& opener) {
    if (std::optional<std::string> dangling = dangling_link_line(dir)) return dangling;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return "datacheck-cli: cannot create the report directory " + shown_name(dir) + ": " +
               ec.message();
    }
    reports::WriteOutcome failed =
        made.write ? made.write(dir, opener)
                   : reports::write_report(dir / made.file, made.put, workbook, opener);
    if (failed && reports::out_of_memory(*failed)) {
        made = too_large(o, workbook);
        failed = reports::write_report(dir / made.file, made.put, workbook, opener);
    }
    if (failed)
        return "datacheck-cli: cannot write " + shown_name(failed->file) + ": " + failed->reason;
    return std::nullopt;
}

int status_of(const Made& made) {
    if (made.reason) return 2;
    return made.listed ? 1 : 0;
}

// One workbook: its report straight into the report directory or onto out.
int run_one(const Options& o, const fs::path& workbook, std::ostream& out, std::ostream& err,
            const OpenerFactory& make_opener) {
    Made made = make(o, workbook, 0);
    bool not_opened = false;
    if (o.to_stdout) {
        errno = 0;
        // What went out before memory ran out stays there; the status and the line say why.
        if (reports::write_to(out, made.put) == std::errc::not_enough_memory)
            made = too_large(o, workbook);
        if (!flushed(out, err)) return 2;
    } else {
        reports::Opener opener;
        if (o.open && make_opener) {
            opener = [open = make_opener(err), &not_opened](const fs::path& file) {
                not_opened = !open(file);
            };
        }
        if (std::optional<std::string> failed = write_into(o.out_dir, made, o, workbook, opener)) {
            err << *failed << '\n';
            // The query says "error" as the window's query button does.
            if (o.command == Command::query) out << "error" << std::endl;
            return 2;
        }
    }
    if (made.reason) err << unreadable_line(workbook, *made.reason) << '\n';
    return not_opened ? 2 : status_of(made);
}

// Many workbooks side by side, one a core, each read in one stretch; each one's reports in its
// own folder below the report directory, then the summary.
int run_many(const Options& o, const std::vector<fs::path>& workbooks, std::ostream& out,
             std::ostream& err) {
    // Said once, not for each workbook.
    if (std::optional<std::string> dangling = dangling_link_line(o.out_dir)) {
        err << *dangling << '\n';
        return 2;
    }
    const std::vector<fs::path> folders = report_folders(workbooks);
    std::vector<reports::WorkbookSummary> summaries(workbooks.size());
    std::vector<std::vector<std::string>> problems(workbooks.size());
    std::atomic<std::size_t> next = 0;
    const std::size_t workers = std::min(workbooks.size(), sheet::core_count());
    // Each workbook's bytes go into the memory the one before it used, not into fresh pages
    // (a file's buffer, its sector table and its shared strings' index for each worker).
    const sheet::KeepLargeBuffers keep_buffers(4 * workers);
    const auto work = [&](std::size_t) {
        for (std::size_t k = next++; k < workbooks.size(); k = next++) {
            reports::WorkbookSummary& summary = summaries[k];
            summary.workbook = workbooks[k];
            summary.reports = o.out_dir / folders[k];
            try {
                Made made = make(o, workbooks[k], 1);
                summary.report_error = write_into(summary.reports, made, o, workbooks[k], {});
                summary.reason = made.reason;
                summary.rows = made.rows;
                summary.findings = made.findings;
                summary.status = status_of(made);
                if (made.reason) problems[k].push_back(unreadable_line(workbooks[k], *made.reason));
            } catch (const std::exception& e) {
                // One workbook's trouble, such as memory running out, stops only that one.
                summary.report_error =
                    "datacheck-cli: cannot check " + shown_name(workbooks[k]) + ": " + e.what();
            }
            if (summary.report_error) {
                problems[k].push_back(*summary.report_error);
                summary.status = 2;
            }
        }
    };
    sheet::run_side_by_side(workers, work);

    int status = 0;
    for (std::size_t k = 0; k < workbooks.size(); ++k) {
        for (const std::string& line : problems[k]) err << line << '\n';
        status = std::max(status, summaries[k].status);
    }
    const std::vector<FindingKind> kinds = listed_kinds(o);
    if (o.format == Format::json) {
        static const char* const names[] = {"check", "stats", "query"};
        const std::string document =
            reports::summary_json(names[static_cast<int>(o.command)], kinds, summaries);
        std::error_code ec;
        std::filesystem::create_directories(o.out_dir, ec);  // made already unless all failed
        if (reports::WriteOutcome failed =
                reports::write_report(o.out_dir / reports::kSummaryJsonName, document, {}, {})) {
            err << "datacheck-cli: cannot write " << shown_name(failed->file) << ": "
                << failed->reason << '\n';
            return 2;
        }
        return status;
    }
    if (o.format == Format::html) {
        if (reports::WriteOutcome failed =
                reports::write_report(o.out_dir / reports::kPageIndexName,
                                      reports::render_page_index(summaries, o.out_dir), {}, {})) {
            err << "datacheck-cli: cannot write " << shown_name(failed->file) << ": "
                << failed->reason << '\n';
            return 2;
        }
    }
    errno = 0;
    out << reports::summary_table(kinds, summaries);
    return flushed(out, err) ? status : 2;
}

int run_command(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                const OpenerFactory& make_opener) {
    const std::variant<Parsed, UsageError> parsed = parse(args);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        err << "datacheck-cli: " << usage->message << " (see datacheck-cli --help)\n";
        return 2;
    }
    const Parsed& p = std::get<Parsed>(parsed);
    if (!p.options) {
        errno = 0;
        out << p.print;
        if (!p.print.ends_with('\n')) out << '\n';
        return flushed(out, err) ? 0 : 2;
    }
    const Options& o = *p.options;
    if (o.workbooks.empty()) return run_one(o, checking::default_workbook(), out, err, make_opener);
    const WorkbookList list = list_workbooks(o.workbooks, o.recursive);
    if (list.workbooks.size() > 1 && (o.to_stdout || o.open)) {
        err << "datacheck-cli: " << (o.to_stdout ? "--stdout" : "--open")
            << " takes one workbook, not " << list.workbooks.size()
            << " (see datacheck-cli --help)\n";
        return 2;
    }
    for (const std::string& problem : list.problems) err << "datacheck-cli: " << problem << '\n';
    const int listing = list.problems.empty() ? 0 : 2;
    if (list.workbooks.empty()) return 2;
    if (list.workbooks.size() == 1)
        return std::max(listing, run_one(o, list.workbooks.front(), out, err, make_opener));
    return std::max(listing, run_many(o, list.workbooks, out, err));
}

}  // namespace

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err,
        const OpenerFactory& make_opener) {
    // The check, the query and the reports say "too large" when memory runs out; this is for
    // the little that is left, so that the program still ends with a reason and a status.
    try {
        return run_command(args, out, err, make_opener);
    } catch (const std::bad_alloc&) {
        err << "datacheck-cli: not enough memory\n";
    }
    return 2;
}

}  // namespace cli
