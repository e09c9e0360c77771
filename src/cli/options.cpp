/*
 * Turns the words of the command line into checked options, a text to print, or one usage error.
 * parse() cuts the words at the first "--", gives those before it to the CLI library and keeps
 * those after it aside. The library writes flags straight into the Options and values that need
 * checking into a Raw, both bound by reference, so both must live until its parse has returned.
 * take_values() then checks the Raw values together with the leftover words and stops at the first
 * fault, so a call yields at most one message.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>

#include <CLI/CLI.hpp>

#include "checking/findings.h"

namespace cli {
namespace {

constexpr std::string_view kUsage =
    "usage: datacheck-cli check [--lists format,company,entity,stock,unknown] [common options]\n"
    "       datacheck-cli stats [common options]\n"
    "       datacheck-cli query TITLE [--positive] [--negative] [--neutral] [--errors] "
    "[common options]\n"
    "\n"
    "check  writes the check report 可疑标注.txt with the chosen error lists (default: all;\n"
    "       --lists names one or more)\n"
    "stats  writes the statistics report 数据现况.txt\n"
    "query  writes the query report 查询结果.txt for the rows of category TITLE; TITLE is taken\n"
    "       as written, also when empty or starting with a hyphen (use -- before a TITLE that\n"
    "       is spelled like an option)\n"
    "\n"
    "common options:\n"
    "  --workbook PATH   a workbook, .xls or .xlsx, or a folder: every .xls and .xlsx in it\n"
    "                    (default: data_check.xls in the working directory, or data_check.xlsx\n"
    "                    when there is no data_check.xls; a workbook even when it is a\n"
    "                    directory, then one that cannot be read); may be given many times\n"
    "  --recursive       look for workbooks in the folders' folders too\n"
    "  --sheet N         0-based sheet index (default 0)\n"
    "  --out DIR         report directory (default: data); created when missing\n"
    "  --format FORMAT   text (default) or json: 可疑标注.json, 数据现况.json, 查询结果.json;\n"
    "                    check also takes html: the results page 检查结果.html; and xlsx:\n"
    "                    可疑标注.xlsx, a copy of the sheet with the listed rows' faulty cells\n"
    "                    filled and a note saying what is wrong\n"
    "  --stdout          write the report's bytes to standard output instead of a file\n"
    "  --open            open the finished report with the desktop's associated application\n"
    "  -h, --help        this text;  --version  the version\n"
    "  --                end of options: what follows is a query's TITLE, never an option\n"
    "\n"
    "many workbooks are checked side by side, each one's reports in DIR/<its name>/, where its\n"
    "name is the file name without extension, or, for workbooks that share one (in any case),\n"
    "the path from their common folder, with the extension when only that differs, numbered\n"
    "(~2) when even that is shared; never outside DIR nor in the summary's place; then a table\n"
    "on standard output, or DIR/summary.json with json, or DIR/index.html linking each\n"
    "one's page with html; in the table a name's control\n"
    "characters (TAB, CR, LF...), U+2028, U+2029 and bytes that are not UTF-8 are written %HH\n"
    "(a%09b.xls), and summary.json adds each name with % as %25 too (workbook_escaped)\n"
    "\n"
    "exit status: 0 done (check: no row listed past the header); 1 check listed rows past the\n"
    "header; 2 the workbook could not be read (the report is still written), a usage error, a\n"
    "report that could not be written or one that --open could not open; with many workbooks\n"
    "the highest of theirs. Row 1 is the header: the report lists it as it lists any row (json:\n"
    "\"header\": true), but it does not make the status 1 nor count in the summary\n";

// Going through u8string makes the path read the bytes as UTF-8; a plain char string would be
// taken in the system's narrow encoding, which on Windows need not be UTF-8.
std::filesystem::path path_from_utf8(std::string_view s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// Starts with every list off and turns on each name found in the list table, so order and repeats
// do not matter. One name that is not in the table gives nullopt for the whole value. An empty
// value gives a selection with nothing on; take_values refuses that before it calls.
std::optional<reports::CheckSelections> parse_lists(std::string_view value) {
    reports::CheckSelections chosen;
    chosen.on.fill(false);
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        // Without a comma, find gives npos and substr(0, npos) is the whole rest. "company,stock"
        // takes company, drops 8 characters, takes stock and leaves at the break.
        const std::string_view name = value.substr(0, comma);
        const auto& lists = checking::list_table();
        const auto list = std::ranges::find(lists, name, &checking::ListInfo::name);
        if (list == lists.end()) return std::nullopt;
        chosen[list->kind] = true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
        if (value.empty()) return std::nullopt;  // a trailing comma names nothing
    }
    return chosen;
}

// Decimal digits only: the library would also take "-1", "0x10" and "010".
std::optional<std::size_t> parse_index(std::string_view s) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars takes no sign for an unsigned type and stops at the first character that is not a
    // digit, so end must be the end of the text: "12a" stops after 12 and is refused. "010" is 10,
    // and a number too big for size_t comes back as an error code.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The options' values as the parser leaves them, before they are checked.
struct Raw {
    std::vector<std::string> workbooks;
    // Kept as text so that parse_index, not the library, decides what counts as a number.
    std::string sheet = "0";
    // Empty stands for not given: --out with an empty value leaves the directory in the Options as
    // it was.
    std::string out;
    std::string format = "text";
    // Names the five lists, so a call without --lists, stats and query included, passes through
    // parse_lists like one that spells them out.
    std::string lists = "format,company,entity,stock,unknown";
    // Absent and empty differ: an empty TITLE is a title to query, an absent one is looked for
    // among the leftover words.
    std::optional<std::string> title;
};

// Called for each command with the same raw and o, so a value lands in the same place whichever
// command it follows. The library keeps references to both.
void add_common_options(CLI::App& command, Raw& raw, Options& o) {
    // A repeated single-valued option takes its last value, as it always has.
    constexpr auto last = CLI::MultiOptionPolicy::TakeLast;
    command.add_option("--workbook", raw.workbooks);
    // Without disable_flag_override the library would accept forms such as "--recursive=false";
    // here a flag is given or it is not.
    command.add_flag("--recursive", o.recursive)->disable_flag_override();
    command.add_option("--sheet", raw.sheet)->multi_option_policy(last);
    command.add_option("--out", raw.out)->multi_option_policy(last);
    command.add_option("--format", raw.format)->multi_option_policy(last);
    CLI::Option* to_stdout = command.add_flag("--stdout", o.to_stdout)->disable_flag_override();
    // excludes makes --open together with --stdout a parse error, since --stdout leaves no file to
    // open.
    command.add_flag("--open", o.open)->disable_flag_override()->excludes(to_stdout);
    command.set_version_flag("--version", std::string(kVersionLine));
    // Unknown options and surplus words are kept for a word of our own, and a query TITLE such
    // as "-x" arrives among them.
    command.allow_extras();
}

// What the command line holds after its first "--": no option, whatever it is spelled like.
struct AfterOptions {
    bool ended = false;  // whether there was a "--"
    std::vector<std::string> words;
};

// Checks the values and moves them into the options.
std::optional<UsageError> take_values(const Raw& raw, std::vector<std::string> extras,
                                      AfterOptions after, Options& o) {
    // A TITLE comes from one of three places, tried in this order: the positional the library
    // found, a leading leftover word, the first word after "--". "query -x" gives the title "-x"
    // and "query -- --errors" gives "--errors", while "query --foo" falls through to the
    // unknown-option message below.
    if (o.command == Command::query) {
        if (raw.title) {
            o.title = *raw.title;
        } else if (!extras.empty() && !extras.front().starts_with("--")) {
            // A TITLE spelled like a short option ("-x") stands among the unknown words.
            o.title = extras.front();
            // The word used as the TITLE is taken out, so whatever still stands in either list
            // afterwards is surplus and is reported below.
            extras.erase(extras.begin());
        } else if (extras.empty() && !after.words.empty()) {
            o.title = after.words.front();
            after.words.erase(after.words.begin());
        } else if (extras.empty()) {
            return UsageError{after.ended ? "query needs a TITLE, and nothing follows --"
                                          : "query needs a TITLE"};
        }
    }
    if (!extras.empty()) {
        const std::string& word = extras.front();
        if (word.size() > 1 && word.starts_with("-"))
            return UsageError{"unknown option '" + word + "'"};
        return UsageError{"unexpected argument '" + word + "'"};
    }
    // "check -- --open" ends up here, which is why the message adds that options go before the
    // "--".
    if (!after.words.empty()) {
        return UsageError{"unexpected argument '" + after.words.front() + "' after --: " +
                          (o.command == Command::query   ? "query takes one TITLE"
                           : o.command == Command::check ? "check takes no argument"
                                                         : "stats takes no argument") +
                          ", and options go before --"};
    }
    for (const std::string& workbook : raw.workbooks) {
        if (workbook.empty()) return UsageError{"--workbook needs a path"};
        o.workbooks.push_back(path_from_utf8(workbook));
    }
    if (!raw.out.empty()) o.out_dir = path_from_utf8(raw.out);
    const std::optional<std::size_t> sheet = parse_index(raw.sheet);
    if (!sheet)
        return UsageError{"--sheet needs a sheet index (0, 1, ...), not '" + raw.sheet + "'"};
    o.sheet = *sheet;
    // The name must match exactly, letter case included. The message below is built from the same
    // table, so a format added there shows up in it by itself.
    const auto format = std::ranges::find(kFormatNames, raw.format, &FormatName::name);
    if (format == std::end(kFormatNames)) {
        std::string names;
        for (const FormatName& f : kFormatNames)
            names += (names.empty() ? "" : ", ") + std::string(f.name);
        return UsageError{"--format takes one of " + names + ", not '" + raw.format + "'"};
    }
    o.format = format->format;
    if (o.format == Format::html && o.command != Command::check)
        return UsageError{"--format html is for check only"};
    if (o.format == Format::xlsx && o.command != Command::check)
        return UsageError{"--format xlsx is for check, which marks the rows it lists"};
    if (o.format == Format::xlsx && o.to_stdout)
        return UsageError{"--format xlsx writes a workbook file, not standard output"};
    if (raw.lists.empty()) {
        // An empty variable in a script must not choose nothing and so pass every workbook.
        return UsageError{"--lists needs one or more of format,company,entity,stock,unknown"};
    }
    const std::optional<reports::CheckSelections> lists = parse_lists(raw.lists);
    if (!lists) {
        return UsageError{"--lists takes names among format,company,entity,stock,unknown, not '" +
                          raw.lists + "'"};
    }
    o.lists = *lists;
    return std::nullopt;
}

// The library's words for a mistake, on one line.
std::string one_line(std::string message) {
    std::replace(message.begin(), message.end(), '\n', ' ');
    return message;
}

}  // namespace

// Gives Parsed with options when there is a command to run, and without options but with a text to
// print for help and version. The first word is expected to be the command, so the program's own
// name must not be among the arguments.
std::variant<Parsed, UsageError> parse(std::span<const std::string> args) {
    Options o;
    Raw raw;
    CLI::App app("datacheck-cli", "datacheck-cli");
    app.set_version_flag("--version", std::string(kVersionLine));
    app.require_subcommand(1);
    CLI::App* check = app.add_subcommand("check");
    CLI::App* stats = app.add_subcommand("stats");
    CLI::App* query = app.add_subcommand("query");
    for (CLI::App* command : {check, stats, query}) add_common_options(*command, raw, o);
    // An empty value ("--lists=", or none) gets a word of our own.
    check->add_option("--lists", raw.lists)
        ->expected(0, 1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    query->add_flag("--positive", o.marks.positive)->disable_flag_override();
    query->add_flag("--negative", o.marks.negative)->disable_flag_override();
    query->add_flag("--neutral", o.marks.neutral)->disable_flag_override();
    query->add_flag("--errors", o.marks.errors)->disable_flag_override();
    std::string title;
    CLI::Option* title_option = query->add_option("TITLE", title);

    // The words after the first "--" never reach the library, which would still take some of
    // them for options ("--help").
    const auto end_of_options = std::ranges::find(args, "--");
    AfterOptions after;
    if (end_of_options != args.end()) {
        after.ended = true;
        after.words.assign(end_of_options + 1, args.end());
    }
    // The library reads the arguments from the back.
    std::vector<std::string> reversed(std::make_reverse_iterator(end_of_options), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // The library's help and version exceptions derive from ParseError, so their handlers must
        // stand before the general one, which would report them as mistakes.
        return Parsed{std::nullopt, kUsage};
    } catch (const CLI::CallForVersion&) {
        return Parsed{std::nullopt, kVersionLine};
    } catch (const CLI::ParseError& e) {
        // Tested before front(), which needs at least one word.
        if (args.empty()) return UsageError{"missing command (check, stats or query)"};
        const std::string& first = args.front();
        // An option put before the command gets this message whatever the library complained
        // about.
        if (first.starts_with("-"))
            return UsageError{"the command (check, stats or query) comes first, not '" + first +
                              "'"};
        // When no command was recognised, the first word is the one to name; once one was, the
        // library's own message is passed on.
        if (!check->parsed() && !stats->parsed() && !query->parsed())
            return UsageError{"unknown command '" + first + "' (check, stats or query)"};
        return UsageError{one_line(e.what())};
    }
    // count() tells a TITLE given as an empty string from none at all, which the string alone
    // could not.
    if (title_option->count() > 0) raw.title = title;
    CLI::App* command = check->parsed() ? check : stats->parsed() ? stats : query;
    o.command = command == check   ? Command::check
                : command == stats ? Command::stats
                                   : Command::query;
    // o.command must be set before this call, as take_values chooses its rules by it. remaining()
    // holds the words the command did not take, kept there by allow_extras.
    if (std::optional<UsageError> e = take_values(raw, command->remaining(), std::move(after), o))
        return *e;
    return Parsed{std::move(o), {}};
}

}  // namespace cli
