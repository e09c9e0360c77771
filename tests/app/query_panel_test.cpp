/*
 * Drives the query panel inside the real main window with simulated key presses and clicks, then
 * checks the widgets, the bytes of the report on disk and what a recording desktop captured
 * instead of opening files or showing boxes. The fixture sets up a fresh directory, workbook and
 * window for each test, because the report and its folder are found by relative path. Some tests
 * compare the report with literal text; others compare it with one built by calling the query and
 * the renderer directly, which shows that the panel passed on the right inputs. Parameterised
 * suites repeat the checks per category group and per combination of marks.
 */
#include "query_panel.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

#include "app/main_window.h"
#include "checking/categories.h"
#include "checking/query.h"
#include "fixtures.h"
#include "reports/query_report.h"
#include "user_input.h"

namespace {

namespace fs = std::filesystem;

// The path is relative, so this one static value resolves against whichever working directory the
// running test has.
const fs::path& query_file() {
    static const fs::path file = fs::path(u8"data") / u8"查询结果.txt";
    return file;
}

// Lists the items in order and leaves out the edit text, which in an editable box may match no
// item.
QStringList choices(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

// The whole window, so the panel is tested where it lives, over a small workbook in a scratch
// working directory.
class QueryPanel : public testing::Test {
  protected:
    // The rows differ on purpose: 103 has three ##-separated parts where the others have four, 104
    // has a space after its mark, and 105 and 106 have other subcategories than the first four.
    void SetUp() override {
        apptest::write_workbook({
            {"101", "甲公司推出新品", "甲公司##新品##正##600001", "利润公布"},
            {"102", "乙公司利润下滑", "乙公司##利润&&下滑##负##600002", "利润公布"},
            {"103", "丙公司", "丙公司##丙##中", "利润公布"},
            {"104", "丁公司", "丁公司##丁##正 ##600004", "利润公布"},
            {"105", "戊公司股价大涨", "戊公司##股价##正##600005", "股价变动"},
            {"106", "己公司", "己公司##己##负##无", "自定义标题"},
        });
        // The report is written into this folder and the panel does not create it, so without this
        // line each query would end in the warning tested last.
        fs::create_directory(u8"data");
        window =
            app::build_main_window(apptest::checked(checking::CheckResult{}), recorder.desktop());
        app::show_main_window(*window);
        com1 = window->findChild<QComboBox*>(QStringLiteral("com1"));
        com2 = window->findChild<QComboBox*>(QStringLiteral("com2"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use both
        // pointers unchecked.
        ASSERT_NE(com1, nullptr);
        ASSERT_NE(com2, nullptr);
    }

    // Takes a zero-based index while the object names count from one: mark(0) finds "var01" and
    // mark(3) finds "var04".
    QCheckBox* mark(int i) {
        return window->findChild<QCheckBox*>(QStringLiteral("var0%1").arg(i + 1));
    }
    QPushButton* query_button() {
        return window->findChild<QPushButton*>(QStringLiteral("button3"));
    }

    // Picks a choice the way a user does from the keyboard, which reports the pick.
    void pick(QComboBox* combo, const QString& text) {
        combo->setFocus();
        apptest::press_key(combo, Qt::Key_Home);
        // The count() limit ends the walk when the text is not among the choices; the assertion
        // then reports it. That assertion only leaves this helper, so the calling test carries on.
        for (int i = 0; i < combo->count() && combo->currentText() != text; ++i) {
            apptest::press_key(combo, Qt::Key_Down);
        }
        ASSERT_EQ(combo->currentText(), text);
    }

    // Replaces the subcategory list's text key by key, as typed.
    void type(const QString& text) {
        com2->lineEdit()->setFocus();
        apptest::press_key(com2->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        // Deleting the selection as a separate step is what empties the field when text is "",
        // since the loop below then types nothing.
        apptest::press_key(com2->lineEdit(), Qt::Key_Delete);
        for (const QChar c : text) apptest::type_character(com2->lineEdit(), c);
        // Also catches inline completion: if typing 利润 were extended to 利润公布, the texts would
        // differ here.
        ASSERT_EQ(com2->currentText(), text);
    }

    // Bypasses the widgets, so equality with the file proves the hand-over and not the report's
    // content. The wanted values go in the order 正, 负, 中, 错误, so {1, 0, 0, 0} asks for 正 alone.
    std::string expected_report(std::array<int, 4> wanted, const QString& title) {
        const checking::MarkSelections marks{wanted[0] != 0, wanted[1] != 0, wanted[2] != 0,
                                             wanted[3] != 0};
        return reports::render_query_report(
            checking::query_subcategory(marks, title.toStdString()));
    }

    // Members are destroyed in reverse order, so the window goes first, while the recorder it
    // reports to and the scratch directory still exist. Keep this order.
    apptest::ScratchDir scratch;
    apptest::RecordingDesktop recorder;
    std::unique_ptr<QWidget> window;
    // Borrowed from the window, which owns its child widgets; valid only as long as it lives.
    QComboBox* com1 = nullptr;
    QComboBox* com2 = nullptr;
};

TEST_F(QueryPanel, StartsWithBothListsAtNoneAndEveryMarkOff) {
    QStringList groups{QStringLiteral("----")};
    for (const checking::CategoryGroup& group : checking::category_groups()) {
        // The length is passed explicitly, so the name needs no terminating null.
        groups << QString::fromUtf8(group.name.data(), static_cast<qsizetype>(group.name.size()));
    }
    EXPECT_EQ(choices(com1), groups);
    // Twelve groups plus "----". The fixed number notices a change in the category table, which
    // the comparison above would follow.
    EXPECT_EQ(com1->count(), 13);
    EXPECT_FALSE(com1->isEditable());
    EXPECT_EQ(com1->currentText(), QStringLiteral("----"));

    EXPECT_TRUE(com2->isEditable());
    EXPECT_EQ(choices(com2), QStringList{QStringLiteral("----")});
    EXPECT_EQ(com2->currentText(), QStringLiteral("----"));

    // The first three labels end in a space and the last does not.
    const char* labels[] = {"正 ", "负 ", "中 ", "错误"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(mark(i), nullptr);
        EXPECT_EQ(mark(i)->text(), QString::fromUtf8(labels[i]));
        EXPECT_FALSE(mark(i)->isChecked());
    }
    EXPECT_EQ(query_button()->text(), QStringLiteral("查询"));
}

TEST_F(QueryPanel, LaysTheControlsOutOnAThreeByThreeGrid) {
    window->resize(800, 300);  // room for the whole panel, whatever the font
    // Row by row, column by column; centres of one row share a y, of one column an x.
    const QWidget* grid[3][3] = {
        {com1, nullptr, com2}, {mark(0), mark(1), nullptr}, {mark(2), mark(3), query_button()}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QWidget* cell = grid[row][column];
            if (!cell) continue;
            const QPoint centre = cell->geometry().center();
            // Each widget is compared with its whole row and column, itself included. One pixel of
            // slack covers centres rounded to whole pixels when sizes are odd and even.
            for (int other = 0; other < 3; ++other) {
                if (const QWidget* same_row = grid[row][other]) {
                    EXPECT_LE(std::abs(same_row->geometry().center().y() - centre.y()), 1);
                }
                if (const QWidget* same_column = grid[other][column]) {
                    EXPECT_LE(std::abs(same_column->geometry().center().x() - centre.x()), 1);
                }
            }
            // QRect::bottom() is top + height - 1, so a widget at 10 with height 20 ends at 29 and
            // the next must start at 30 or later. Only direct neighbours are compared, so an empty
            // cell skips the check.
            if (row > 0 && grid[row - 1][column]) {
                EXPECT_GT(cell->geometry().top(), grid[row - 1][column]->geometry().bottom());
            }
            if (column > 0 && grid[row][column - 1]) {
                EXPECT_GT(cell->geometry().left(), grid[row][column - 1]->geometry().right());
            }
        }
    }
}

struct GroupCase {
    const char* group;
    int choices;  // "----" included
    // Null, like last, for a group without subcategories, whose list is just "----".
    const char* first;
    const char* last;
    // GoogleTest calls this to show the parameter in its output, in place of a raw byte dump.
    friend void PrintTo(const GroupCase& c, std::ostream* out) { *out << c.group; }
};

class GroupPick : public QueryPanel, public testing::WithParamInterface<GroupCase> {};

TEST_P(GroupPick, OffersTheGroupsSubcategories) {
    pick(com1, QString::fromUtf8(GetParam().group));
    const QStringList offered = choices(com2);
    EXPECT_EQ(offered.size(), GetParam().choices);
    EXPECT_EQ(offered.front(), QStringLiteral("----"));
    if (GetParam().first) {
        EXPECT_EQ(offered.at(1), QString::fromUtf8(GetParam().first));
        EXPECT_EQ(offered.back(), QString::fromUtf8(GetParam().last));
    }
    EXPECT_EQ(com2->currentText(), QStringLiteral("----"));
}

INSTANTIATE_TEST_SUITE_P(Groups, GroupPick,
                         testing::Values(GroupCase{"经营问题", 20, "产品上市", "其他经营动态"},
                                         GroupCase{"管理问题", 6, "董监高变动", "其他管理问题"},
                                         GroupCase{"财务", 14, "利润公布", "其他财务动态"},
                                         GroupCase{"合规", 10, "行政处罚", "其他违规事件"},
                                         GroupCase{"信用", 7, "评级变动", "其他信用事件"},
                                         GroupCase{"投资并购", 4, "并购重组", "投资事件"},
                                         GroupCase{"融资", 5, "公司上市", "其他融资事件"},
                                         GroupCase{"行业", 2, "行业变动", "行业变动"},
                                         GroupCase{"股票", 15, "风险警示", "其他股票相关事件"},
                                         GroupCase{"股东", 7, "股东增持", "股东变动"},
                                         GroupCase{"增资、减资", 7, "增加票面价值", "减资"},
                                         GroupCase{"其他", 1, nullptr, nullptr}));

TEST_F(QueryPanel, GroupPickKeepsTheShownTextAndBackToNoneLeavesNoneAlone) {
    pick(com1, QStringLiteral("财务"));
    pick(com2, QStringLiteral("利润公布"));
    pick(com1, QStringLiteral("股票"));
    // 利润公布 belongs to 财务 and is not a 股票 choice, so the shown text and the list may disagree after
    // a new group is picked.
    EXPECT_EQ(com2->currentText(), QStringLiteral("利润公布"));
    EXPECT_EQ(choices(com2).at(1), QStringLiteral("风险警示"));

    type(QStringLiteral("自定义标题"));
    pick(com1, QStringLiteral("----"));
    EXPECT_EQ(choices(com2), QStringList{QStringLiteral("----")});
    EXPECT_EQ(com2->currentText(), QStringLiteral("自定义标题"));
}

TEST_F(QueryPanel, QueriesTypedTextAsTypedNeverCompletedFromTheChoices) {
    // Completion works only in the active window, as a user's typing does.
    window->activateWindow();
    // Without an active window nothing would be completed, and the test would pass without proving
    // anything.
    ASSERT_TRUE(apptest::wait_until_active(window.get()));
    pick(com1, QStringLiteral("财务"));
    struct Typed {
        const char* text;
        const char* first_line;
    };
    for (const Typed& typed : {Typed{"--", "0 \t --\r\n"}, Typed{"利润", "0 \t 利润\r\n"}}) {
        type(QString::fromUtf8(typed.text));
        apptest::click(query_button());
        // The line break is part of the comparison, so a completed 利润公布 fails against 利润 even
        // though it begins the same way.
        const std::string line = typed.first_line;
        EXPECT_EQ(apptest::read_bytes(query_file()).substr(0, line.size()), line);
    }
}

TEST_F(QueryPanel, FillSubcategoriesTreatsAnyOtherTextAsNoGroup) {
    // Called directly because com1 is not editable and cannot hold this text. The trailing space
    // shows that the group name must match exactly.
    app::fill_subcategories(com2, QStringLiteral("财务 "));
    EXPECT_EQ(choices(com2), QStringList{QStringLiteral("----")});
}

TEST_F(QueryPanel, QueryRightAfterStartAsksForNoneWithNothingWanted) {
    apptest::click(query_button());
    EXPECT_EQ(apptest::read_bytes(query_file()), "0 \t ----\r\n\r\n数据库:  []\r\n表格:  []\r\n");
    ASSERT_EQ(recorder.opened_files.size(), 1u);
    // Compares the files themselves, so an absolute and a relative path to the report both pass.
    EXPECT_TRUE(fs::equivalent(recorder.opened_files[0], query_file()));
}

TEST_F(QueryPanel, QueriesTheEarlierSubcategoryStillShownAfterANewGroup) {
    pick(com1, QStringLiteral("财务"));
    pick(com2, QStringLiteral("利润公布"));
    pick(com1, QStringLiteral("股票"));
    apptest::click(mark(0));
    apptest::click(query_button());

    const std::string report = apptest::read_bytes(query_file());
    EXPECT_EQ(report, expected_report({1, 0, 0, 0}, QStringLiteral("利润公布")));
    EXPECT_NE(report.find("0 \t 利润公布\r\n"), std::string::npos);
    // The bracket right after '2' pins a list of one entry: 101 and 104 both carry 正 under 利润公布,
    // but they are not both listed. The 0 that opens this report is therefore no count of matches.
    EXPECT_NE(report.find("表格:  ['2']"), std::string::npos);
}

struct MarksCase {
    // Doubles as the test's name through the generator below, so it must be unique and made of
    // letters, digits or underscores.
    const char* name;
    std::array<int, 4> wanted;  // 正, 负, 中, 错误 as the selections show them
    const char* title;
    friend void PrintTo(const MarksCase& c, std::ostream* out) { *out << c.name; }
};

class QueryMarks : public QueryPanel, public testing::WithParamInterface<MarksCase> {};

TEST_P(QueryMarks, HandsTheShownSelectionsAndTextToTheQuery) {
    type(QString::fromUtf8(GetParam().title));
    for (int i = 0; i < 4; ++i) {
        // Every mark starts off, so one click on each wanted one gives exactly the requested
        // selection.
        if (GetParam().wanted[i]) apptest::click(mark(i));
    }
    apptest::click(query_button());
    EXPECT_EQ(apptest::read_bytes(query_file()),
              expected_report(GetParam().wanted, QString::fromUtf8(GetParam().title)));
    EXPECT_EQ(recorder.opened_files.size(), 1u);
    EXPECT_TRUE(recorder.boxes.empty());
}

// 自定义标题 with 负 corresponds to row 106, so a title typed by hand is tried against a workbook that
// contains it.
INSTANTIATE_TEST_SUITE_P(
    Selections, QueryMarks,
    testing::Values(MarksCase{"Positive", {1, 0, 0, 0}, "利润公布"},
                    MarksCase{"Negative", {0, 1, 0, 0}, "利润公布"},
                    MarksCase{"Neutral", {0, 0, 1, 0}, "利润公布"},
                    MarksCase{"ErrorsOnly", {0, 0, 0, 1}, "利润公布"},
                    MarksCase{"Everything", {1, 1, 1, 1}, "利润公布"},
                    MarksCase{"TypedTitleOutsideTheTable", {0, 1, 0, 0}, "自定义标题"},
                    MarksCase{"EmptyTitle", {1, 1, 1, 1}, ""}),
    [](const testing::TestParamInfo<MarksCase>& info) { return std::string(info.param.name); });

TEST_F(QueryPanel, SeesTheWorkbookAsSavedAtTheMomentOfTheQuery) {
    apptest::click(mark(0));
    type(QStringLiteral("股价变动"));
    apptest::click(query_button());
    // Read before the second query, which writes to the same path.
    EXPECT_NE(apptest::read_bytes(query_file()).find("['105']"), std::string::npos);

    apptest::write_workbook({{"205", "庚公司股价大涨", "庚公司##股价##正##600007", "股价变动"}});
    // Neither the mark nor the text has changed since the first click, so a different result can
    // only come from the newly saved workbook.
    apptest::click(query_button());
    // Once the window has checked the saved workbook too, so the buttons report the same save.
    ASSERT_TRUE(apptest::wait_for_checks());
    EXPECT_NE(apptest::read_bytes(query_file()).find("['205']"), std::string::npos);
}

TEST_F(QueryPanel, ReportThatCannotBeCreatedPrintsErrorAndWarns) {
    // With its folder gone the report file cannot be created, which forces the failure path.
    fs::remove_all(u8"data");
    testing::internal::CaptureStdout();
    apptest::click(query_button());
    // Pushes out text still held in the stdio buffer, so the check for empty output covers it.
    std::fflush(stdout);
    // Through the desktop's line printer only, which writes it on standard output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(recorder.printed_lines, std::vector<std::string>{"error"});
    testing::internal::CaptureStdout();
    // The recorder only stores the line, so the real desktop is tried separately; it adds the
    // newline.
    app::system_desktop().print_line("error");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error\n");
    EXPECT_TRUE(recorder.opened_files.empty());
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::warning);
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("警告"));
    EXPECT_TRUE(recorder.boxes[0].text.contains(QStringLiteral("查询结果.txt")));
    // A failed query must not bring the folder back.
    EXPECT_FALSE(fs::exists(u8"data"));
}

}  // namespace
