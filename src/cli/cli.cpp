#include "cli/cli.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string_view>
#include <system_error>
#include <variant>

#include "checking/full_check.h"
#include "checking/query.h"
#include "checking/workbook_source.h"
#include "reports/check_report.h"
#include "reports/query_report.h"
#include "reports/statistics_report.h"
#include "xls/result.h"

namespace cli {
namespace {

constexpr std::string_view kUsage =
    "usage: datacheck-cli check [--lists format,company,entity,stock,unknown] [common options]\n"
    "       datacheck-cli stats [common options]\n"
    "       datacheck-cli query TITLE [--positive] [--negative] [--neutral] [--errors] "
    "[common options]\n"
    "\n"
    "check  writes the check report 可疑标注.txt with the chosen error lists (default: all)\n"
    "stats  writes the statistics report 数据现况.txt\n"
    "query  writes the query report 查询结果.txt for the rows of category TITLE; TITLE is taken\n"
    "       as written, also when empty or starting with a hyphen (use -- before a TITLE that\n"
    "       is spelled like an option)\n"
    "\n"
    "common options:\n"
    "  --workbook PATH   the workbook, .xls or .xlsx (default: data_check.xls in the working\n"
    "                    directory, or data_check.xlsx when there is no data_check.xls)\n"
    "  --sheet N         0-based sheet index (default 0)\n"
    "  --out DIR         report directory (default: data); created when missing\n"
    "  --stdout          write the report's bytes to standard output instead of a file\n"
    "  --open            open the finished report with the desktop's associated application\n"
    "  -h, --help        this text;  --version  the version\n"
    "  --                end of options\n"
    "\n"
    "exit status: 0 done (check: no row listed); 1 check listed rows; 2 the workbook could not\n"
    "be read (the report is still written), a usage error or a report that could not be written\n";

enum class Command { Check, Stats, Query };

struct Options {
    Command command = Command::Check;
    std::filesystem::path workbook;  // empty until named: then the default one is looked up
    std::size_t sheet = 0;
    std::filesystem::path out_dir = reports::dataDir();
    bool to_stdout = false;
    bool open = false;
    reports::CheckSelections lists;
    std::array<int, 4> marks{};  // 正, 负, 中, 错误
    std::optional<std::string> title;
};

struct UsageError {
    std::string message;
};

// What the command line asks for: options to run, or text to print and leave.
struct Parsed {
    std::optional<Options> options;
    std::string_view print;  // help or version
};

std::filesystem::path path_from_utf8(std::string_view s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

std::string utf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

std::optional<reports::CheckSelections> parse_lists(std::string_view value) {
    reports::CheckSelections on{false, false, false, false, false};
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view name = value.substr(0, comma);
        if (name == "format") {
            on.format = true;
        } else if (name == "company") {
            on.company = true;
        } else if (name == "entity") {
            on.entity = true;
        } else if (name == "stock") {
            on.stock = true;
        } else if (name == "unknown") {
            on.unknown = true;
        } else {
            return std::nullopt;
        }
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
        if (value.empty()) return std::nullopt;  // a trailing comma names nothing
    }
    return on;
}

std::optional<std::size_t> parse_index(std::string_view s) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Options that take a value: --name VALUE or --name=VALUE.
bool takes_value(std::string_view name) {
    return name == "--workbook" || name == "--sheet" || name == "--out" || name == "--lists";
}

bool is_flag(std::string_view name) {
    return name == "--stdout" || name == "--open" || name == "--positive" || name == "--negative" ||
           name == "--neutral" || name == "--errors" || name == "-h" || name == "--help" ||
           name == "--version";
}

// Applies one recognised option; gives a usage error when it does not fit the command.
std::optional<UsageError> apply(Options& o, std::string_view name, std::string_view value) {
    const bool query = o.command == Command::Query;
    if (name == "--workbook") {
        if (value.empty()) return UsageError{"--workbook needs a path"};
        o.workbook = path_from_utf8(value);
    } else if (name == "--out") {
        if (value.empty()) return UsageError{"--out needs a directory"};
        o.out_dir = path_from_utf8(value);
    } else if (name == "--sheet") {
        const std::optional<std::size_t> index = parse_index(value);
        if (!index)
            return UsageError{"--sheet needs a sheet index (0, 1, ...), not '" +
                              std::string(value) + "'"};
        o.sheet = *index;
    } else if (name == "--lists") {
        if (o.command != Command::Check) return UsageError{"--lists belongs to check"};
        const std::optional<reports::CheckSelections> lists = parse_lists(value);
        if (!lists) {
            return UsageError{
                "--lists takes names among format,company,entity,stock,unknown, not '" +
                std::string(value) + "'"};
        }
        o.lists = *lists;
    } else if (name == "--stdout") {
        o.to_stdout = true;
    } else if (name == "--open") {
        o.open = true;
    } else {
        if (!query) return UsageError{std::string(name) + " belongs to query"};
        const std::size_t slot = name == "--positive"   ? 0
                                 : name == "--negative" ? 1
                                 : name == "--neutral"  ? 2
                                                        : 3;
        o.marks[slot] = 1;
    }
    return std::nullopt;
}

std::variant<Parsed, UsageError> parse(std::span<const std::string> args) {
    if (args.empty()) return UsageError{"missing command (check, stats or query)"};
    const std::string_view first = args[0];
    if (first == "-h" || first == "--help") return Parsed{std::nullopt, kUsage};
    if (first == "--version") return Parsed{std::nullopt, kVersionLine};

    Options o;
    if (first == "check") {
        o.command = Command::Check;
    } else if (first == "stats") {
        o.command = Command::Stats;
    } else if (first == "query") {
        o.command = Command::Query;
    } else {
        return UsageError{"unknown command '" + std::string(first) + "' (check, stats or query)"};
    }

    bool options_ended = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!options_ended) {
            if (arg == "--") {
                options_ended = true;
                continue;
            }
            const std::size_t equals = arg.find('=');
            const std::string_view name = arg.starts_with("--") && equals != std::string_view::npos
                                              ? arg.substr(0, equals)
                                              : arg;
            if (name == "-h" || name == "--help") return Parsed{std::nullopt, kUsage};
            if (name == "--version") return Parsed{std::nullopt, kVersionLine};
            if (takes_value(name)) {
                std::string_view value;
                if (name.size() != arg.size()) {
                    value = arg.substr(name.size() + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    return UsageError{std::string(name) + " needs a value"};
                }
                if (std::optional<UsageError> e = apply(o, name, value)) return *e;
                continue;
            }
            if (is_flag(name)) {
                if (name.size() != arg.size())
                    return UsageError{std::string(name) + " takes no value"};
                if (std::optional<UsageError> e = apply(o, name, {})) return *e;
                continue;
            }
            // The query's title is taken as written, even "----" or "-x"; any other
            // hyphenated word is a mistyped option.
            if (o.command != Command::Query || o.title) {
                if (arg.starts_with("-") && arg.size() > 1) {
                    return UsageError{"unknown option '" + std::string(arg) + "'"};
                }
            }
        }
        if (o.command == Command::Query && !o.title) {
            o.title = std::string(arg);
        } else {
            return UsageError{"unexpected argument '" + std::string(arg) + "'"};
        }
    }
    if (o.command == Command::Query && !o.title) return UsageError{"query needs a TITLE"};
    if (o.to_stdout && o.open) return UsageError{"--open and --stdout cannot be used together"};
    if (o.workbook.empty()) o.workbook = checking::default_workbook();
    return Parsed{std::move(o), {}};
}

int report_unreadable_workbook(const Options& o, const xls::Error& reason, std::ostream& err) {
    err << "datacheck-cli: cannot read the workbook " << utf8(o.workbook) << ": " << reason.message
        << '\n';
    return 2;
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

// Writes the report to standard output, or into the report directory (made when missing)
// through `write`; gives the exit status when that fails.
std::optional<int> deliver(
    const Options& o, std::string_view bytes,
    const std::function<reports::WriteOutcome(const reports::Opener&)>& write, std::ostream& out,
    std::ostream& err, const OpenerFactory& make_opener) {
    if (o.to_stdout) {
        errno = 0;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!flushed(out, err)) return 2;
        return std::nullopt;
    }
    std::error_code ec;
    std::filesystem::create_directories(o.out_dir, ec);
    if (ec) {
        err << "datacheck-cli: cannot create the report directory " << utf8(o.out_dir) << ": "
            << ec.message() << '\n';
        // So the report cannot be created: the query says "error" as the window's query does.
        if (o.command == Command::Query) std::cout << "error" << std::endl;
        return 2;
    }
    const reports::Opener opener = o.open && make_opener ? make_opener(err) : reports::Opener{};
    if (reports::WriteOutcome failed = write(opener)) {
        err << "datacheck-cli: cannot write " << utf8(failed->file) << ": " << failed->reason
            << '\n';
        return 2;
    }
    return std::nullopt;
}

std::optional<int> deliver_file(const Options& o, std::string_view bytes, const char8_t* name,
                                std::ostream& out, std::ostream& err, const OpenerFactory& f) {
    const auto write = [&](const reports::Opener& opener) {
        return reports::write_report(o.out_dir / name, bytes, o.workbook, opener);
    };
    return deliver(o, bytes, write, out, err, f);
}

int run_check(const Options& o, std::ostream& out, std::ostream& err, const OpenerFactory& f) {
    const checking::CheckResult result = checking::mainCheck(o.workbook, o.sheet);
    const std::string bytes = reports::render_check_report(result, o.lists);
    if (std::optional<int> status =
            deliver_file(o, bytes, reports::kCheckReportName, out, err, f)) {
        return *status;
    }
    if (result.failed()) return report_unreadable_workbook(o, *result.reason, err);
    const std::pair<bool, const std::vector<std::string>*> lists[] = {
        {o.lists.format, &result.errorList1},  {o.lists.company, &result.errorList2},
        {o.lists.entity, &result.errorList3},  {o.lists.stock, &result.errorList4},
        {o.lists.unknown, &result.errorList5},
    };
    for (const auto& [on, list] : lists) {
        if (on && list->size() > 1) return 1;  // item 0 is the heading
    }
    return 0;
}

int run_stats(const Options& o, std::ostream& out, std::ostream& err, const OpenerFactory& f) {
    const checking::CheckResult result = checking::mainCheck(o.workbook, o.sheet);
    const std::string bytes = reports::render_statistics_report(result);
    if (std::optional<int> status =
            deliver_file(o, bytes, reports::kStatisticsReportName, out, err, f)) {
        return *status;
    }
    return result.failed() ? report_unreadable_workbook(o, *result.reason, err) : 0;
}

int run_query(const Options& o, std::ostream& out, std::ostream& err, const OpenerFactory& f) {
    const checking::QueryOutcome outcome =
        checking::printButtonData3(o.marks, *o.title, o.workbook, o.sheet);
    const auto* failed = std::get_if<checking::QueryOpenFailure>(&outcome);
    const std::string bytes = o.to_stdout ? reports::render_query_report(outcome) : std::string{};
    // The window's query button path, "error" on standard output included.
    const auto write = [&](const reports::Opener& opener) {
        return reports::write_query_report(outcome, o.out_dir, o.workbook, opener);
    };
    if (std::optional<int> status = deliver(o, bytes, write, out, err, f)) return *status;
    return failed ? report_unreadable_workbook(o, failed->reason, err) : 0;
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
    switch (o.command) {
        case Command::Check:
            return run_check(o, out, err, make_opener);
        case Command::Stats:
            return run_stats(o, out, err, make_opener);
        case Command::Query:
            return run_query(o, out, err, make_opener);
    }
    return 2;
}

}  // namespace cli
