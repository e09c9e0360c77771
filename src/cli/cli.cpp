#include "cli/cli.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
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
#include "reports/query_report.h"
#include "reports/shown_name.h"
#include "reports/statistics_report.h"
#include "reports/summary.h"
#include "sheet/result.h"
#include "sheet/side_by_side.h"
#include "workbooks.h"

namespace cli {
namespace {

using reports::shown_name;

namespace fs = std::filesystem;
using checking::FindingKind;

// What a command made of one workbook.
struct Made {
    std::string bytes;              // the report or the document
    const char8_t* file = nullptr;  // its name in the report directory
    std::optional<sheet::Error> reason;
    std::size_t rows = 0;
    std::array<std::size_t, checking::kFindingKinds> findings{};  // by kind, in what it lists
    bool listed = false;  // the check listed rows past the header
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

Made check(const Options& o, const fs::path& workbook, std::size_t parts) {
    const bool json = o.format == Format::json;
    const checking::CheckResult result = checking::check_workbook(workbook, o.sheet, parts);
    Made made{json ? reports::check_json(result, o.lists, workbook)
                   : reports::render_check_report(result, o.lists),
              json ? reports::kCheckJsonName : reports::kCheckReportName, result.reason,
              result.rows};
    if (o.format == Format::html) {
        made.bytes = reports::check_page(result, workbook, o.sheet);
        made.file = reports::kCheckPageName;
    }
    for (const checking::ListInfo& list : checking::list_table()) {
        if (!o.lists[list.kind]) continue;
        made.listed = count(result.list(list.kind), made) || made.listed;
    }
    return made;
}

Made stats(const Options& o, const fs::path& workbook, std::size_t parts) {
    const bool json = o.format == Format::json;
    const checking::CheckResult result = checking::check_workbook(workbook, o.sheet, parts);
    Made made{json ? reports::statistics_json(result, workbook)
                   : reports::render_statistics_report(result),
              json ? reports::kStatisticsJsonName : reports::kStatisticsReportName, result.reason,
              result.rows};
    for (const std::vector<checking::Finding>& list : result.lists) count(list, made);
    return made;
}

Made query(const Options& o, const fs::path& workbook, std::size_t parts) {
    const bool json = o.format == Format::json;
    const checking::QueryResult result =
        checking::query_subcategory(o.marks, o.title, workbook, o.sheet, parts);
    Made made{json ? reports::query_json(result, o.marks, workbook)
                   : reports::render_query_report(result),
              json ? reports::kQueryJsonName : reports::kQueryReportName, result.reason,
              result.rows};
    count(result.findings, made);
    return made;
}

// Runs the command on one workbook, its rows read in `parts` stretches (0: one a core).
Made make(const Options& o, const fs::path& workbook, std::size_t parts) {
    switch (o.command) {
        case Command::check:
            return check(o, workbook, parts);
        case Command::stats:
            return stats(o, workbook, parts);
        case Command::query:
            break;
    }
    return query(o, workbook, parts);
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

// Creates the report directory and writes the report there; gives the line that says why it
// could not.
std::optional<std::string> write_into(const fs::path& dir, const Made& made,
                                      const fs::path& workbook, const reports::Opener& opener) {
    if (std::optional<std::string> dangling = dangling_link_line(dir)) return dangling;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return "datacheck-cli: cannot create the report directory " + shown_name(dir) + ": " +
               ec.message();
    }
    if (reports::WriteOutcome failed =
            reports::write_report(dir / made.file, made.bytes, workbook, opener)) {
        return "datacheck-cli: cannot write " + shown_name(failed->file) + ": " + failed->reason;
    }
    return std::nullopt;
}

int status_of(const Made& made) {
    if (made.reason) return 2;
    return made.listed ? 1 : 0;
}

// One workbook: its report straight into the report directory or onto out.
int run_one(const Options& o, const fs::path& workbook, std::ostream& out, std::ostream& err,
            const OpenerFactory& make_opener) {
    const Made made = make(o, workbook, 0);
    bool not_opened = false;
    if (o.to_stdout) {
        errno = 0;
        out.write(made.bytes.data(), static_cast<std::streamsize>(made.bytes.size()));
        if (!flushed(out, err)) return 2;
    } else {
        reports::Opener opener;
        if (o.open && make_opener) {
            opener = [open = make_opener(err), &not_opened](const fs::path& file) {
                not_opened = !open(file);
            };
        }
        if (std::optional<std::string> failed = write_into(o.out_dir, made, workbook, opener)) {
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
    const auto work = [&](std::size_t) {
        for (std::size_t k = next++; k < workbooks.size(); k = next++) {
            reports::WorkbookSummary& summary = summaries[k];
            summary.workbook = workbooks[k];
            summary.reports = o.out_dir / folders[k];
            try {
                const Made made = make(o, workbooks[k], 1);
                summary.reason = made.reason;
                summary.rows = made.rows;
                summary.findings = made.findings;
                summary.status = status_of(made);
                summary.report_error = write_into(summary.reports, made, workbooks[k], {});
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
    sheet::run_side_by_side(std::min(workbooks.size(), sheet::core_count()), work);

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

}  // namespace

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err,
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

}  // namespace cli
