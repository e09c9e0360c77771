#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/invocation.h"
#include "checking/full_check.h"
#include "checking/query.h"
#include "checking/workbook_source.h"
#include "error_text.h"
#include "fixtures.h"
#include "reports/check_report.h"
#include "reports/query_report.h"
#include "reports/statistics_report.h"
#include "text_units.h"
#include "user_input.h"

namespace {

namespace fs = std::filesystem;

const QString kStartText = QStringLiteral(" 标注格式 公司名称 标注实体 股票代码 未知错误");

checking::CheckResult sample_result() {
    using namespace checking;
    CheckResult result;
    result.sheets = {{"Sheet1", "说明"}, 0};
    result.list(ListKind::format) = {{3, "7", FormatError{"甲公司##正"}}};
    result.list(ListKind::company) = {{4, "8", CompanyMissing{"乙公司"}}};
    result.list(ListKind::entity) = {{5, "9", AbnormalMark{"新品"}},
                                     {6, "line\nbreak", AbnormalMark{"x"}}};
    result.list(ListKind::unknown) = {{6, "10", BrokenOff{"x"}}};
    result.title_counts = checking::make_count_table().entries;
    result.title_counts[0].counts = {3, 1, 0, 2};
    result.title_counts.push_back({"自定义标题", {0, 0, 5, 0}});
    return result;
}

// A window over a fixed result, shown on the offscreen screen, in a scratch working directory
// that holds the report directory.
class MainWindow : public testing::Test {
  protected:
    void SetUp() override { open(sample_result()); }

    void open(checking::CheckResult result, app::Workspace workspace = {}) {
        fs::create_directory(u8"data");
        app::Checked first = apptest::checked(std::move(result), workspace.workbook);
        window = app::build_main_window(std::move(first), recorder.desktop(), std::move(workspace));
        app::show_main_window(*window);
    }

    template <class Widget>
    Widget* find(const char* name) {
        auto* widget = window->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QCheckBox* var(int i) { return find<QCheckBox>(("var" + std::to_string(i)).c_str()); }

    void set_selections(const std::array<bool, 5>& states) {
        for (int i = 0; i < 5; ++i) {
            if (var(i + 1)->isChecked() != states[i]) apptest::click(var(i + 1));
        }
    }

    QString label_text() { return find<QLabel>("TextLay")->text(); }
    // 400 by 220, or larger where the fonts need it.
    QSize opening_size() { return QSize(400, 220).expandedTo(window->minimumSize()); }

    apptest::ScratchDir scratch;
    apptest::RecordingDesktop recorder;
    std::unique_ptr<QWidget> window;
};

TEST_F(MainWindow, OpensWithTitleSizeAndEveryControlInItsStartState) {
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("数据标注检查 -pelmo - ")));
    EXPECT_EQ(window->size(), opening_size());
    EXPECT_TRUE(window->isVisible());

    auto* label = find<QLabel>("TextLay");
    EXPECT_EQ(label->text(), kStartText);
    EXPECT_EQ(label->text().size(), 25);
    EXPECT_EQ(label->palette().color(label->backgroundRole()), QColor(190, 190, 190));
    EXPECT_TRUE(label->autoFillBackground());

    const char* texts[] = {"标注格式", "公司名称", "标注实体", "股票代码", "未知错误"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(var(i + 1)->text(), QString::fromUtf8(texts[i]));
        EXPECT_TRUE(var(i + 1)->isChecked()) << i;
    }
    EXPECT_EQ(find<QPushButton>("button1")->text(), QStringLiteral("数据检查"));
    EXPECT_EQ(find<QPushButton>("button2")->text(), QStringLiteral("数据统计"));
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_TRUE(recorder.opened_files.empty());
}

TEST_F(MainWindow, TitleNamesTheWorkbookWhenItWasCheckedAndTheRowsListed) {
    checking::CheckResult unreadable;
    unreadable.reason = sheet::Error{sheet::ErrorKind::Encrypted, "password-protected"};
    struct TitleCase {
        const char* name;
        checking::CheckResult result;
        const char* workbook;
        const char* ending;
    };
    const TitleCase cases[] = {
        // Row 6 is in two lists and counts once.
        {"RowsListed", sample_result(), "data_check.xls", "检查，列出 4 行"},
        {"NothingListed", checking::CheckResult{}, "本周 标注.xlsx", "检查，列出 0 行"},
        {"Unreadable", unreadable, "data_check.xls", "检查，无法读取"},
    };
    for (const TitleCase& title : cases) {
        SCOPED_TRACE(title.name);
        app::Workspace workspace;
        workspace.workbook = fs::path(u8"子") / app::path_from_utf8(title.workbook);
        window.reset();
        open(title.result, workspace);
        const QRegularExpression expected(
            QStringLiteral("^数据标注检查 -pelmo - %1 - (\\d\\d):(\\d\\d):(\\d\\d) %2$")
                .arg(QRegularExpression::escape(QString::fromUtf8(title.workbook)),
                     QString::fromUtf8(title.ending)));
        const QRegularExpressionMatch match = expected.match(window->windowTitle());
        ASSERT_TRUE(match.hasMatch()) << window->windowTitle().toStdString();
        const QTime shown(match.captured(1).toInt(), match.captured(2).toInt(),
                          match.captured(3).toInt());
        EXPECT_LE((shown.secsTo(QTime::currentTime()) + 86400) % 86400, 2);
    }
}

TEST_F(MainWindow, StacksFourRaisedFramesWithTheirBorders) {
    struct FrameCase {
        const char* name;
        int border;
    };
    const FrameCase frames[] = {{"frame1", 2}, {"frame2", 2}, {"frame3", 2}, {"frame4", 4}};
    int previous_bottom = -1;
    for (const FrameCase& expected : frames) {
        auto* frame = find<QFrame>(expected.name);
        EXPECT_EQ(frame->frameShape(), QFrame::Panel) << expected.name;
        EXPECT_EQ(frame->frameShadow(), QFrame::Raised) << expected.name;
        EXPECT_EQ(frame->lineWidth(), expected.border) << expected.name;
        EXPECT_GT(frame->y(), previous_bottom) << expected.name;
        previous_bottom = frame->geometry().bottom();
    }
    EXPECT_EQ(find<QFrame>("frame1")->width(), window->width());
    for (const char* centred : {"frame2", "frame3", "frame4"}) {
        const QRect box = find<QFrame>(centred)->geometry();
        EXPECT_LE(std::abs(box.left() - (window->width() - 1 - box.right())), 1) << centred;
    }
}

TEST_F(MainWindow, SizesControlsInTextUnits) {
    auto* label = find<QLabel>("TextLay");
    const QFontMetrics metrics = label->fontMetrics();
    const QSize label_size(60 * metrics.horizontalAdvance(QLatin1Char('0')), metrics.lineSpacing());
    // At the opening size the bar keeps to its panel and stays centred in it.
    const QRect inside = find<QFrame>("frame1")->contentsRect();
    EXPECT_TRUE(inside.contains(label->geometry()));
    EXPECT_LE(label->width(), label_size.width());
    EXPECT_LE(std::abs(label->geometry().center().x() - inside.center().x()), 1);

    // With room enough it is 60 characters by one line.
    window->resize(800, 300);
    EXPECT_EQ(label->size(), label_size);
    EXPECT_LE(std::abs(label->geometry().center().x() -
                       find<QFrame>("frame1")->contentsRect().center().x()),
              1);

    // The same button frame around 16 x 1 and 12 x 2 characters.
    auto* check = find<QPushButton>("button1");
    auto* query = find<QPushButton>("button3");
    const int zero = check->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    EXPECT_EQ(find<QPushButton>("button2")->size(), check->size());
    EXPECT_EQ(check->width() - query->width(), 4 * zero);
    EXPECT_EQ(query->height() - check->height(), check->fontMetrics().lineSpacing());
    EXPECT_GE(check->width(), 16 * zero);
}

TEST_F(MainWindow, PutsTheStatisticsButtonLeftOfTheCheckButton) {
    EXPECT_LT(find<QPushButton>("button2")->geometry().right(),
              find<QPushButton>("button1")->geometry().left());
    // The results page's button comes after them, 12 characters wide, in the window at its
    // opening size.
    auto* view = find<QPushButton>("viewResultsButton");
    auto* check = find<QPushButton>("button1");
    EXPECT_EQ(view->text(), QStringLiteral("查看结果"));
    EXPECT_LT(check->geometry().right(), view->geometry().left());
    EXPECT_EQ(view->height(), check->height());
    EXPECT_EQ(check->width() - view->width(),
              4 * check->fontMetrics().horizontalAdvance(QLatin1Char('0')));
    EXPECT_TRUE(find<QFrame>("frame3")->contentsRect().contains(view->geometry()));
    EXPECT_TRUE(window->rect().contains(find<QFrame>("frame3")->geometry()));
}

TEST_F(MainWindow, LeavesTheFrame4PaddingRightOfAndBelowTheQueryPanel) {
    // The opening size first: the panel fits it with its padding.
    for (const QSize size : {opening_size(), QSize(800, 300)}) {
        window->resize(size);
        ASSERT_EQ(window->size(), size);
        auto* frame4 = find<QFrame>("frame4");
        QRect used;
        for (QWidget* child : frame4->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            used |= child->geometry();
        }
        const int border = 4;
        EXPECT_EQ(used.topLeft(), QPoint(border, border)) << size.width();
        EXPECT_EQ(frame4->width() - used.width(), 2 * border + 12) << size.width();
        EXPECT_EQ(frame4->height() - used.height(), 2 * border + 6) << size.width();
        EXPECT_TRUE(window->rect().contains(frame4->geometry())) << size.width();
    }
}

TEST_F(MainWindow, CentresTheQuerySelectionsInTheirCells) {
    auto* grid = qobject_cast<QGridLayout*>(find<QFrame>("frame4")->layout());
    ASSERT_NE(grid, nullptr);
    for (const char* name : {"var01", "var02", "var03", "var04"}) {
        auto* mark = find<QCheckBox>(name);
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(mark), &row, &column, &rows, &columns);
        const QRect cell = grid->cellRect(row, column);
        // Not stretched, so what is drawn is what is centred.
        EXPECT_EQ(mark->size(), mark->sizeHint()) << name;
        EXPECT_LE(std::abs(mark->geometry().center().x() - cell.center().x()), 1) << name;
        EXPECT_LE(std::abs(mark->geometry().center().y() - cell.center().y()), 1) << name;
        // Room for 6 characters beside the tick box.
        EXPECT_GE(cell.width(), app::text_width(mark, 6)) << name;
    }
}

TEST_F(MainWindow, CannotBeMadeSoSmallThatACheckBoxTextIsCut) {
    const QSize smallest = window->minimumSize();
#ifndef _WIN32
    // With the fonts of the Linux tests (Noto CJK); wine's fonts are wider.
    EXPECT_LE(smallest.width(), 400);
    EXPECT_LE(smallest.height(), 220);
#endif
    window->resize(1, 1);
    EXPECT_EQ(window->size(), smallest);

    const QList<QCheckBox*> boxes = window->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 9);
    for (const QCheckBox* box : boxes) {
        const QString name = box->objectName();
        EXPECT_GE(box->width(), box->sizeHint().width()) << name.toStdString();
        EXPECT_GE(box->height(), box->sizeHint().height()) << name.toStdString();
        const auto* frame = qobject_cast<const QFrame*>(box->parentWidget());
        EXPECT_TRUE(frame->contentsRect().contains(box->geometry())) << name.toStdString();
        EXPECT_TRUE(window->rect().contains(frame->geometry())) << name.toStdString();
    }
}

TEST_F(MainWindow, TabGoesAsTheEyeReads) {
    window->activateWindow();
    ASSERT_TRUE(apptest::wait_until_active(window.get()));
    var(1)->setFocus();
    QStringList order{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 15; ++i) {
        apptest::press_key(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // The editable list's text field has the focus on its behalf.
        if (qobject_cast<QLineEdit*>(focus)) focus = focus->parentWidget();
        order << focus->objectName();
    }
    EXPECT_EQ(order.join(u' '),
              QStringLiteral("var1 var2 var3 var4 var5 button2 button1 viewResultsButton com1 "
                             "com2 var01 var02 var03 var04 button3 var1"));
}

struct LabelCase {
    const char* name;
    std::array<bool, 5> states;
    const char* text;
    friend void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.name; }
};

class SelectionLabel : public MainWindow, public testing::WithParamInterface<LabelCase> {};

TEST_P(SelectionLabel, ShowsTheSelectionsThatAreOn) {
    const QRect bar = find<QLabel>("TextLay")->geometry();
    set_selections(GetParam().states);
    EXPECT_EQ(label_text(), QString::fromUtf8(GetParam().text));
    // The gray bar stays put, empty text included.
    EXPECT_EQ(find<QLabel>("TextLay")->geometry(), bar);
}

INSTANTIATE_TEST_SUITE_P(
    States, SelectionLabel,
    testing::Values(
        LabelCase{"AllOn", {1, 1, 1, 1, 1}, " 标注格式 公司名称 标注实体 股票代码 未知错误"},
        LabelCase{"AllOff", {0, 0, 0, 0, 0}, ""},
        LabelCase{"OnlyFirst", {1, 0, 0, 0, 0}, " 标注格式"},
        LabelCase{"OnlyLast", {0, 0, 0, 0, 1}, " 未知错误"},
        LabelCase{"NoCompanyNoUnknown", {1, 0, 1, 1, 0}, " 标注格式 标注实体 股票代码"},
        LabelCase{"Alternate", {0, 1, 0, 1, 0}, " 公司名称 股票代码"}),
    [](const testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindow, LabelDependsOnTheStatesNotOnTheOrderOfClicks) {
    apptest::click(var(2));
    apptest::click(var(5));
    EXPECT_EQ(label_text(), QStringLiteral(" 标注格式 标注实体 股票代码"));
    apptest::click(var(5));
    apptest::click(var(2));
    EXPECT_EQ(label_text(), kStartText);

    // Every state reached clicking left to right reads the same as reached right to left.
    for (unsigned mask = 0; mask < 32; ++mask) {
        std::array<bool, 5> states{};
        for (int i = 0; i < 5; ++i) states[i] = (mask >> i) & 1;
        set_selections({1, 1, 1, 1, 1});
        set_selections(states);
        const QString forward = label_text();
        set_selections({0, 0, 0, 0, 0});
        for (int i = 4; i >= 0; --i) {
            if (states[i]) apptest::click(var(i + 1));
        }
        EXPECT_EQ(label_text(), forward) << mask;
    }
}

struct ReportCase {
    const char* name;
    std::array<bool, 5> states;
    friend void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }
};

class CheckButton : public MainWindow, public testing::WithParamInterface<ReportCase> {};

TEST_P(CheckButton, WritesTheSelectedListsThenOpensTheReport) {
    const std::array<bool, 5> on = GetParam().states;
    const std::string expected = reports::render_check_report(
        sample_result(), reports::CheckSelections{on[0], on[1], on[2], on[3], on[4]});
    const fs::path file = fs::path(u8"data") / u8"可疑标注.txt";
    std::string seen_when_opened;
    recorder.while_opening = [&](const fs::path& opened) {
        seen_when_opened = apptest::read_bytes(opened);
    };
    apptest::write_bytes(file, std::string(10000, 'x'));  // a longer earlier report

    set_selections(on);
    apptest::click(find<QPushButton>("button1"));

    EXPECT_EQ(apptest::read_bytes(file), expected);
    ASSERT_EQ(recorder.opened_files.size(), 1u);
    EXPECT_TRUE(fs::equivalent(recorder.opened_files[0], file));
    EXPECT_EQ(seen_when_opened, expected);
    EXPECT_TRUE(recorder.boxes.empty());

    apptest::click(find<QPushButton>("button1"));
    EXPECT_EQ(apptest::read_bytes(file), expected);
}

INSTANTIATE_TEST_SUITE_P(Selections, CheckButton,
                         testing::Values(ReportCase{"AllOn", {1, 1, 1, 1, 1}},
                                         ReportCase{"AllOff", {0, 0, 0, 0, 0}},
                                         ReportCase{"NoCompanyNoUnknown", {1, 0, 1, 1, 0}},
                                         ReportCase{"OnlyUnknown", {0, 0, 0, 0, 1}}),
                         [](const testing::TestParamInfo<ReportCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(MainWindow, StatisticsButtonIgnoresTheSelections) {
    const std::string expected = reports::render_statistics_report(sample_result());
    const fs::path file = fs::path(u8"data") / u8"数据现况.txt";
    for (const std::array<bool, 5>& states :
         {std::array<bool, 5>{1, 1, 1, 1, 1}, std::array<bool, 5>{0, 0, 0, 0, 0},
          std::array<bool, 5>{0, 1, 0, 1, 0}}) {
        set_selections(states);
        fs::remove(file);
        apptest::click(find<QPushButton>("button2"));
        EXPECT_EQ(apptest::read_bytes(file), expected);
    }
    EXPECT_EQ(recorder.opened_files.size(), 3u);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(MainWindow, ReportThatCannotBeWrittenWarnsAndTheWindowGoesOn) {
    fs::remove_all(u8"data");
    struct ButtonCase {
        const char* button;
        const char* file;
    };
    for (const ButtonCase& button :
         {ButtonCase{"button1", "可疑标注.txt"}, ButtonCase{"button2", "数据现况.txt"},
          ButtonCase{"viewResultsButton", "检查结果.html"}}) {
        recorder.boxes.clear();
        apptest::click(find<QPushButton>(button.button));
        ASSERT_EQ(recorder.boxes.size(), 1u) << button.button;
        EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::warning);
        EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("警告"));
        EXPECT_TRUE(recorder.boxes[0].text.contains(QString::fromUtf8(button.file)))
            << recorder.boxes[0].text.toStdString();
    }
    EXPECT_TRUE(recorder.opened_files.empty());
    EXPECT_TRUE(recorder.opened_pages.empty());
    EXPECT_FALSE(fs::exists(u8"data"));

    // Once the directory is back, the same buttons work.
    fs::create_directory(u8"data");
    apptest::click(find<QPushButton>("button1"));
    apptest::click(find<QPushButton>("button2"));
    EXPECT_EQ(recorder.opened_files.size(), 2u);
    EXPECT_EQ(recorder.boxes.size(), 1u);
}

// Presses F5 as the user does, in the active window.
void press_f5(QWidget& window) {
    window.activateWindow();
    ASSERT_TRUE(apptest::wait_until_active(&window));
    apptest::press_key(&window, Qt::Key_F5);
}

// Right-clicks the selections' panel and picks the menu's entry `pick` (0 is the first).
void pick_from_context_menu(QWidget& window, int pick) {
    QStringList entries;
    // Runs inside the menu's own event loop, once the menu is open.
    QTimer::singleShot(0, &window, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (const QAction* action : menu->actions()) entries << action->text();
        for (int k = 0; k <= pick; ++k) apptest::press_key(menu, Qt::Key_Down);
        apptest::press_key(menu, Qt::Key_Return);
    });
    QWidget* frame2 = window.findChild<QFrame*>(QStringLiteral("frame2"));
    const QPoint inside(2, 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, frame2->mapToGlobal(inside));
    QApplication::sendEvent(frame2, &event);
    QCoreApplication::processEvents();  // a timer that found no menu has still run
    EXPECT_EQ(entries, (QStringList{QStringLiteral("重新检查"), QStringLiteral("导出标注副本"),
                                    QStringLiteral("查看结果")}));
}

void recheck_from_context_menu(QWidget& window) {
    pick_from_context_menu(window, 0);
}

struct RecheckCase {
    const char* name;
    void (*recheck)(QWidget& window);
    friend void PrintTo(const RecheckCase& c, std::ostream* out) { *out << c.name; }
};

std::string name_of_way(const testing::TestParamInfo<RecheckCase>& info) {
    return info.param.name;
}

class Recheck : public MainWindow, public testing::WithParamInterface<RecheckCase> {
  protected:
    void SetUp() override {
        apptest::write_workbook({{"1", "甲公司推出新品", "甲公司##新品##正##600001", "产品上市"}});
        workspace.check = [this](const fs::path& workbook) {
            ++checks;
            return app::full_check(workbook);
        };
        open(checking::check_workbook(), workspace);
    }

    void expect_reports_of(const checking::CheckResult& result) {
        apptest::click(find<QPushButton>("button1"));
        apptest::click(find<QPushButton>("button2"));
        EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"),
                  reports::render_check_report(result, {}));
        EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"数据现况.txt"),
                  reports::render_statistics_report(result));
    }

    app::Workspace workspace;
    std::atomic<int> checks = 0;
};

TEST_P(Recheck, ChecksTheWorkbookAgainAndSaysWhenInTheTitle) {
    // Saved with the window unaware (settling takes longer than this test waits).
    const QString title_at_start = window->windowTitle();
    apptest::write_workbook({{"2", "乙公司", "乙公司##新品##负", "产品上市"},
                             {"3", "丙公司", "丙公司##丙##中##600003", "利润公布"}});
    GetParam().recheck(*window);
    ASSERT_TRUE(apptest::wait_for_checks());
    EXPECT_EQ(checks, 1);
    EXPECT_NE(window->windowTitle(), title_at_start);
    // The header and 乙公司's record of three fields.
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("列出 2 行")))
        << window->windowTitle().toStdString();
    expect_reports_of(checking::check_workbook());
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(recorder.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, Recheck,
                         testing::Values(RecheckCase{"F5", press_f5},
                                         RecheckCase{"ContextMenu", recheck_from_context_menu}),
                         name_of_way);

// Ctrl+E as the user presses it, in the active window.
void press_ctrl_e(QWidget& window) {
    window.activateWindow();
    ASSERT_TRUE(apptest::wait_until_active(&window));
    apptest::press_key(&window, Qt::Key_E, Qt::ControlModifier);
}

void export_from_context_menu(QWidget& window) {
    pick_from_context_menu(window, 1);
}

// The first column of each row of the workbook's first sheet.
std::vector<std::string> first_column(const fs::path& workbook) {
    std::vector<std::string> column;
    auto book = checking::open_workbook(workbook);
    EXPECT_TRUE(book.ok());
    if (!book) return column;
    auto rows = (*book)->rows(0);
    while (const sheet::Row* row = (*rows)->next()) column.emplace_back((*row)[0].text);
    return column;
}

class ExportMarkedCopy : public MainWindow, public testing::WithParamInterface<RecheckCase> {
  protected:
    void SetUp() override {
        apptest::write_workbook({{"1", "甲公司推出新品", "甲公司##新品##正", "产品上市"},
                                 {"2", "乙公司推出新品", "丙公司##新品##正##无", "产品上市"},
                                 {"3", "丁公司推出新品", "丁公司##新品##正##无", "产品上市"}});
        open(checking::check_workbook());
    }
};

TEST_P(ExportMarkedCopy, WritesTheSelectedListsMarksIntoDataThenOpensIt) {
    apptest::click(var(2));  // 公司名称 off
    GetParam().recheck(*window);
    const fs::path copy = fs::path(u8"data") / u8"可疑标注.xlsx";
    ASSERT_EQ(recorder.opened_files.size(), 1u);
    EXPECT_TRUE(fs::equivalent(recorder.opened_files[0], copy));
    EXPECT_EQ(first_column(copy), (std::vector<std::string>{"检查结果", "标注格式", "", ""}));
    EXPECT_TRUE(recorder.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, ExportMarkedCopy,
                         testing::Values(RecheckCase{"CtrlE", press_ctrl_e},
                                         RecheckCase{"ContextMenu", export_from_context_menu}),
                         name_of_way);

// F6 as the user presses it, in the active window.
void press_f6(QWidget& window) {
    window.activateWindow();
    ASSERT_TRUE(apptest::wait_until_active(&window));
    apptest::press_key(&window, Qt::Key_F6);
}

void click_view_results(QWidget& window) {
    apptest::click(window.findChild<QPushButton*>(QStringLiteral("viewResultsButton")));
}

void view_results_from_context_menu(QWidget& window) {
    pick_from_context_menu(window, 2);
}

// The lists a written results page starts with: its filter's boxes checked, by the lists' names.
std::string starting_kinds(const std::string& page) {
    static const QRegularExpression kChecked(
        QStringLiteral("<input type=\"checkbox\" checked value=\"([a-z]+)\">"));
    QStringList kinds;
    for (const QRegularExpressionMatch& box : kChecked.globalMatch(QString::fromStdString(page)))
        kinds << box.captured(1);
    return kinds.join(QLatin1Char(',')).toStdString();
}

class ResultsPage : public MainWindow, public testing::WithParamInterface<RecheckCase> {};

TEST_P(ResultsPage, WritesThePageToStartWithTheSelectedListsThenOpensItsPlainAddress) {
    const fs::path page = fs::path(u8"data") / u8"检查结果.html";
    std::string seen_when_opened;
    recorder.while_opening = [&](const fs::path& opened) {
        seen_when_opened = apptest::read_bytes(opened);
    };
    struct SelectionCase {
        std::array<bool, 5> states;
        const char* kinds;  // the page's starting filter, by the lists' names
    };
    const SelectionCase cases[] = {
        {{1, 1, 1, 1, 1}, "format,company,entity,stock,unknown"},
        {{1, 0, 1, 1, 0}, "format,entity,stock"},
        {{0, 0, 0, 1, 0}, "stock"},
        {{0, 0, 0, 0, 0}, ""},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.kinds);
        recorder.opened_pages.clear();
        seen_when_opened.clear();
        fs::remove(page);
        set_selections(c.states);
        GetParam().recheck(*window);
        ASSERT_EQ(recorder.opened_pages.size(), 1u);
        const QUrl& opened = recorder.opened_pages[0];
        ASSERT_TRUE(opened.isLocalFile()) << opened.toString().toStdString();
        EXPECT_TRUE(fs::path(app::to_path(opened.toLocalFile())).is_absolute());
        EXPECT_TRUE(fs::equivalent(app::to_path(opened.toLocalFile()), page));
        // Openers that drop a fragment would lose a selection carried there.
        EXPECT_FALSE(opened.hasFragment()) << opened.toString().toStdString();
        EXPECT_FALSE(opened.hasQuery()) << opened.toString().toStdString();
        // Whole when the browser gets it, and the page of the window's result.
        EXPECT_EQ(seen_when_opened, apptest::read_bytes(page));
        EXPECT_EQ(starting_kinds(seen_when_opened), c.kinds);
        EXPECT_TRUE(seen_when_opened.ends_with("</html>\n"));
        EXPECT_NE(seen_when_opened.find("乙公司"), std::string::npos);
    }
    EXPECT_TRUE(recorder.opened_files.empty());
    EXPECT_TRUE(recorder.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ResultsPage,
    testing::Values(RecheckCase{"F6", press_f6}, RecheckCase{"Button", click_view_results},
                    RecheckCase{"ContextMenu", view_results_from_context_menu}),
    name_of_way);

TEST_F(MainWindow, RecheckRunsOffTheWindowsThreadUnderABusyCursor) {
    struct CheckCase {
        const char* name;
        bool throws;
    };
    for (const CheckCase& check : {CheckCase{"Finishes", false}, CheckCase{"Throws", true}}) {
        SCOPED_TRACE(check.name);
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        auto let_go = qScopeGuard([&] { release.set_value(); });
        std::atomic<bool> on_window_thread = true;
        fs::path checked;
        app::Workspace workspace;
        workspace.workbook = u8"其他.xls";
        workspace.check = [&, released](const fs::path& workbook) {
            checked = workbook;
            on_window_thread = QThread::currentThread() == qApp->thread();
            released.wait();
            if (check.throws) throw std::runtime_error("out of memory");
            return checking::CheckResult{};
        };
        window.reset();
        recorder.boxes.clear();
        open(sample_result(), workspace);
        press_f5(*window);
        // The window answers while the check runs.
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        apptest::click(var(1));
        EXPECT_EQ(label_text(), QStringLiteral(" 公司名称 标注实体 股票代码 未知错误"));

        let_go.dismiss();
        release.set_value();
        ASSERT_TRUE(apptest::wait_for_checks());
        EXPECT_FALSE(on_window_thread);
        EXPECT_EQ(checked, fs::path(u8"其他.xls"));
        ASSERT_EQ(recorder.boxes.size(), check.throws ? 1u : 0u);
        if (check.throws) {
            EXPECT_EQ(recorder.boxes[0].text, QStringLiteral("out of memory"));
        }
        // The result of a check that threw is the one before it.
        EXPECT_EQ(window->windowTitle().endsWith(QStringLiteral("列出 4 行")), check.throws);
    }
}

TEST_F(MainWindow, ClosedWhileACheckRunsShowsNothingOfIt) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started = false;
    app::Workspace workspace;
    workspace.check = [&, released](const fs::path&) {
        started = true;
        released.wait();
        return checking::CheckResult{};
    };
    window.reset();
    open(sample_result(), workspace);
    press_f5(*window);
    ASSERT_TRUE(apptest::wait_for([&] { return started.load(); }, 10000));
    // Let go from another thread once the window is being taken down.
    std::thread letting_go([&] { release.set_value(); });
    window.reset();
    letting_go.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(recorder.boxes.empty());
}

// Ways a spreadsheet program saves a workbook over the one the window shows.
void save_in_place(const std::vector<apptest::Row>& rows) {
    apptest::write_workbook(rows);
}
void save_by_rename(const std::vector<apptest::Row>& rows) {
    apptest::write_workbook(rows, u8"~data_check.tmp");
    fs::rename(u8"~data_check.tmp", u8"data_check.xls");
}
// As Excel does: the old file becomes a backup, the new one takes its name, the backup goes.
void save_by_rename_keeping_a_backup(const std::vector<apptest::Row>& rows) {
    apptest::write_workbook(rows, u8"~data_check.tmp");
    fs::rename(u8"data_check.xls", u8"data_check.bak");
    fs::rename(u8"~data_check.tmp", u8"data_check.xls");
    fs::remove(u8"data_check.bak");
}
void remove_then_write(const std::vector<apptest::Row>& rows) {
    fs::remove(u8"data_check.xls");
    apptest::write_workbook(rows);
}

struct SaveCase {
    const char* name;
    void (*save)(const std::vector<apptest::Row>& rows);
    friend void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }
};

// A window over data_check.xls whose checks are counted, with a short settling time.
class WatchedWorkbook : public MainWindow, public testing::WithParamInterface<SaveCase> {
  protected:
    void SetUp() override {
        apptest::write_workbook(rows(1));
        workspace.settle_time = std::chrono::milliseconds(50);
        workspace.check = [this](const fs::path& workbook) {
            ++checks;
            return app::full_check(workbook);
        };
        open(checking::check_workbook(), workspace);
        settle_timer = window->findChild<QTimer*>(QStringLiteral("settleTimer"));
        ASSERT_NE(settle_timer, nullptr);
    }

    // n rows, each listed for a record without its stock code field.
    static std::vector<apptest::Row> rows(int n) {
        std::vector<apptest::Row> rows;
        for (int i = 0; i < n; ++i) {
            rows.push_back({std::to_string(i), "甲公司推出新品", "甲公司##新品##正", "产品上市"});
        }
        return rows;
    }

    // Waits for the check that a save brings, then makes sure no second one follows: the watch
    // has nothing left to settle once every event the save made has been handled.
    void expect_one_check_after_a_save(int checks_before) {
        ASSERT_TRUE(apptest::wait_for([&] { return checks > checks_before; }, 30000));
        ASSERT_TRUE(apptest::wait_for_checks());
        QCoreApplication::processEvents();
        EXPECT_FALSE(settle_timer->isActive());
        EXPECT_EQ(checks, checks_before + 1);
    }

    app::Workspace workspace;
    std::atomic<int> checks = 0;
    QTimer* settle_timer = nullptr;
};

TEST_P(WatchedWorkbook, ChecksEachSaveOnceTheFileHasSettled) {
    // Twice, so the watch is seen to follow the file the first save left.
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        const std::vector<apptest::Row> saved = rows(1 + save);
        GetParam().save(saved);
        expect_one_check_after_a_save(save - 1);
        // The header row is listed too.
        EXPECT_TRUE(
            window->windowTitle().endsWith(QStringLiteral("列出 %1 行").arg(saved.size() + 1)))
            << window->windowTitle().toStdString();
        apptest::click(find<QPushButton>("button2"));
        EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"数据现况.txt"),
                  reports::render_statistics_report(checking::check_workbook()));
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Saves, WatchedWorkbook,
    testing::Values(SaveCase{"InPlace", save_in_place}, SaveCase{"ByRename", save_by_rename},
                    SaveCase{"ByRenameKeepingABackup", save_by_rename_keeping_a_backup},
                    SaveCase{"RemovedThenWritten", remove_then_write}),
    [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

TEST_F(WatchedWorkbook, OtherFilesOfTheFolderCheckNothing) {
    // The lock file a spreadsheet program leaves beside an open workbook, and the reports.
    apptest::write_bytes(u8"~$data_check.xls", "lock");
    int settles = 0;
    QObject counting;
    QObject::connect(settle_timer, &QTimer::timeout, &counting, [&] { ++settles; });
    const auto settled = [&] {
        const int before = settles;
        return apptest::wait_for([&] { return settles > before; }, 30000);
    };
    ASSERT_TRUE(settled());
    apptest::click(find<QPushButton>("button1"));
    fs::remove(u8"~$data_check.xls");
    ASSERT_TRUE(settled());
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WatchedWorkbook, ButtonsPressedBeforeASaveSettledAnswerForTheSave) {
    workspace.settle_time = std::chrono::hours(1);  // only the buttons notice the save
    window.reset();
    open(checking::check_workbook(), workspace);
    save_by_rename(rows(4));
    const checking::CheckResult saved = checking::check_workbook();
    apptest::click(find<QPushButton>("button1"));
    apptest::click(find<QPushButton>("button2"));
    find<QComboBox>("com2")->setEditText(QStringLiteral("产品上市"));
    find<QCheckBox>("var01")->setChecked(true);
    apptest::click(find<QPushButton>("button3"));
    // The selections as they were pressed, not as they are when the check comes back.
    find<QCheckBox>("var01")->setChecked(false);
    apptest::click(var(1));
    apptest::click(find<QPushButton>("viewResultsButton"));
    apptest::click(var(1));
    ASSERT_TRUE(apptest::wait_for_checks());
    EXPECT_EQ(checks, 1);
    ASSERT_EQ(recorder.opened_files.size(), 3u);
    ASSERT_EQ(recorder.opened_pages.size(), 1u);
    EXPECT_EQ(starting_kinds(apptest::read_bytes(fs::path(u8"data") / u8"检查结果.html")),
              "company,entity,stock,unknown");
    // The header and the four rows of the save.
    EXPECT_NE(
        apptest::read_bytes(fs::path(u8"data") / u8"检查结果.html").find("<td id=\"rows\">5</td>"),
        std::string::npos);
    EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"),
              reports::render_check_report(saved, {}));
    EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"数据现况.txt"),
              reports::render_statistics_report(saved));
    EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"查询结果.txt"),
              reports::render_query_report(
                  checking::query_subcategory({1, 0, 0, 0}, "产品上市", u8"data_check.xls")));
    // Once current, the buttons answer at once.
    apptest::click(find<QPushButton>("button2"));
    EXPECT_EQ(recorder.opened_files.size(), 4u);
    EXPECT_EQ(checks, 1);
}

TEST_F(WatchedWorkbook, ASaveWhileACheckRunsIsCheckedNextAndTheButtonsWaitForIt) {
    workspace.settle_time = std::chrono::hours(1);  // only F5 and the buttons notice the saves
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    auto let_go = qScopeGuard([&] { release.set_value(); });
    workspace.check = [this, released](const fs::path& workbook) {
        checking::CheckResult result = app::full_check(workbook);
        // The first check has read the first save when the second one comes.
        if (++checks == 1) released.wait();
        return result;
    };
    window.reset();
    open(checking::check_workbook(), workspace);
    save_by_rename(rows(2));
    press_f5(*window);
    ASSERT_TRUE(apptest::wait_for([&] { return checks == 1; }, 30000));
    save_in_place(rows(4));
    apptest::click(find<QPushButton>("button2"));
    let_go.dismiss();
    release.set_value();
    ASSERT_TRUE(apptest::wait_for_checks());
    EXPECT_EQ(checks, 2);
    ASSERT_EQ(recorder.opened_files.size(), 1u);
    EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"数据现况.txt"),
              reports::render_statistics_report(checking::check_workbook()));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("列出 5 行")))
        << window->windowTitle().toStdString();
}

TEST_F(WatchedWorkbook, ButtonsWaitingForACheckThatFailsWriteNothing) {
    workspace.settle_time = std::chrono::hours(1);
    workspace.check = [this](const fs::path&) -> checking::CheckResult {
        ++checks;
        throw std::runtime_error("out of memory");
    };
    window.reset();
    open(checking::check_workbook(), workspace);
    save_by_rename(rows(4));
    // Pressed twice: each press asks for the workbook as it is, so each checks it again.
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        apptest::click(find<QPushButton>("button1"));
        ASSERT_TRUE(apptest::wait_for_checks());
        EXPECT_EQ(checks, press);
        ASSERT_EQ(recorder.boxes.size(), static_cast<std::size_t>(press));
        EXPECT_EQ(recorder.boxes.back().text, QStringLiteral("out of memory"));
    }
    EXPECT_TRUE(recorder.opened_files.empty());
    EXPECT_FALSE(fs::exists(fs::path(u8"data") / u8"可疑标注.txt"));
}

TEST_F(WatchedWorkbook, ASaveThatCannotBeReadIsExplainedOnce) {
    apptest::write_bytes(u8"~data_check.tmp", "");
    fs::rename(u8"~data_check.tmp", u8"data_check.xls");
    expect_one_check_after_a_save(0);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("警告"));
    EXPECT_TRUE(recorder.boxes[0].text.contains(QStringLiteral("文件已损坏")))
        << recorder.boxes[0].text.toStdString();
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("无法读取")));

    save_by_rename(rows(2));
    expect_one_check_after_a_save(1);
    EXPECT_EQ(recorder.boxes.size(), 1u);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("列出 3 行")))
        << window->windowTitle().toStdString();
}

struct UnreadableCase {
    const char* name;
    std::function<void()> make;  // makes data_check.xls unreadable
    const char* reason;
    friend void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }
};

class UnreadableWorkbook : public MainWindow, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableWorkbook, IsExplainedOnARecheckAndInTheTitle) {
    apptest::write_workbook({});
    open(checking::check_workbook());
    fs::remove(u8"data_check.xls");
    GetParam().make();
    press_f5(*window);
    ASSERT_TRUE(apptest::wait_for_checks());
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::warning);
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("警告"));
    const checking::CheckResult now = checking::check_workbook();
    ASSERT_FALSE(now.readable());
    EXPECT_EQ(recorder.boxes[0].text, app::unreadable_text(u8"data_check.xls", *now.reason));
    EXPECT_TRUE(recorder.boxes[0].text.contains(QString::fromUtf8(GetParam().reason)))
        << recorder.boxes[0].text.toStdString();
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("无法读取")));
}

void copy_fixture(const char* name) {
    fs::copy_file(fs::path(DATACHECK_FIXTURES_DIR) / name, u8"data_check.xls");
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableWorkbook,
    testing::Values(
        UnreadableCase{"Missing", [] {}, "data_check.xls文件未找到"},
        UnreadableCase{"Folder", [] { fs::create_directory(u8"data_check.xls"); },
                       "它不是一个文件"},
        UnreadableCase{"Empty", [] { apptest::write_bytes(u8"data_check.xls", ""); }, "文件已损坏"},
        UnreadableCase{"CutShort",
                       [] {
                           apptest::write_workbook({{"1", "甲", "甲##甲##正", "产品上市"}});
                           fs::resize_file(u8"data_check.xls", 700);
                       },
                       "文件已损坏"},
        UnreadableCase{"ZippedWorkbookUnderAnXlsName", [] { copy_fixture("xlsx_renamed.xls"); },
                       "另一种格式"},
        UnreadableCase{"Encrypted", [] { copy_fixture("encrypted.xls"); }, "已加密"}),
    [](const testing::TestParamInfo<UnreadableCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(MainWindow, EveryKindOfUnreadableWorkbookGetsItsReason) {
    using sheet::ErrorKind;
    for (const ErrorKind kind :
         {ErrorKind::NotFound, ErrorKind::NotRegularFile, ErrorKind::Unreadable,
          ErrorKind::OtherFormat, ErrorKind::Encrypted, ErrorKind::Unsupported, ErrorKind::Damaged,
          ErrorKind::TooLarge, ErrorKind::NoSuchSheet}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const sheet::Error reason{kind, "the reader's words"};
        app::Workspace workspace;
        workspace.check = [reason](const fs::path&) {
            checking::CheckResult result;
            result.reason = reason;
            return result;
        };
        window.reset();
        recorder.boxes.clear();
        open(sample_result(), workspace);
        press_f5(*window);
        ASSERT_TRUE(apptest::wait_for_checks());
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("警告"));
        EXPECT_EQ(recorder.boxes[0].text, app::unreadable_text(workspace.workbook, reason));
    }
}

TEST_F(MainWindow, ReportThatCannotBeOpenedIsNamedInAWarningWhenTheDesktopSays) {
    // The desktop's opener answers after the button's action has ended: the window goes on
    // meanwhile.
    recorder.answer_later = true;
    struct ButtonCase {
        const char* button;
        const char* file;
    };
    for (const ButtonCase& button :
         {ButtonCase{"button1", "可疑标注.txt"}, ButtonCase{"button2", "数据现况.txt"},
          ButtonCase{"button3", "查询结果.txt"},
          ButtonCase{"viewResultsButton", "检查结果.html"}}) {
        SCOPED_TRACE(button.button);
        recorder.boxes.clear();
        recorder.held_answers.clear();
        const fs::path file = fs::path(u8"data") / app::path_from_utf8(button.file);
        apptest::click(find<QPushButton>(button.button));
        EXPECT_TRUE(fs::exists(file));
        ASSERT_EQ(recorder.held_answers.size(), 1u);
        EXPECT_TRUE(recorder.boxes.empty());
        apptest::click(var(2));
        EXPECT_EQ(label_text(), QStringLiteral(" 标注格式 标注实体 股票代码 未知错误"));
        apptest::click(var(2));

        recorder.held_answers[0](false);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::warning);
        EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("警告"));
        EXPECT_EQ(recorder.boxes[0].text, app::open_error_text(file));
        // The whole path, so the user can go and find it.
        EXPECT_TRUE(recorder.boxes[0].text.contains(
            QDir::toNativeSeparators(app::to_qstring(fs::absolute(file)))));
    }
    // A viewer that opened says nothing.
    recorder.boxes.clear();
    recorder.held_answers.clear();
    apptest::click(find<QPushButton>("button2"));
    ASSERT_EQ(recorder.held_answers.size(), 1u);
    recorder.held_answers[0](true);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(MainWindow, ReportThatCannotBeWrittenSaysWhyInChinese) {
    struct WriteCase {
        const char* name;
        std::function<void()> arrange;
        const char* reason;
    };
    const fs::path report = fs::path(u8"data") / u8"可疑标注.txt";
    const WriteCase cases[] = {
        {"NoFolder", [] { fs::remove_all(u8"data"); }, "文件夹不存在"},
        {"FileInPlaceOfTheFolder",
         [] {
             fs::remove_all(u8"data");
             apptest::write_bytes(u8"data", "");
         },
#ifdef _WIN32
         // Windows says no more than that the path is not there.
         "文件夹不存在"},
#else
         "路径上有一个同名的文件挡住了文件夹"},
#endif
        {"FolderInPlaceOfTheReport",
         [&] {
             fs::remove_all(u8"data");
             fs::create_directories(report);
         },
#ifdef _WIN32
         // Windows refuses to replace a folder by a file as access denied.
         "没有权限"},
#else
         "已有一个同名的文件夹"},
#endif
    };
    for (const WriteCase& failure : cases) {
        SCOPED_TRACE(failure.name);
        failure.arrange();
        recorder.boxes.clear();
        apptest::click(find<QPushButton>("button1"));
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text,
                  QStringLiteral("无法写入文件 %1\n%2")
                      .arg(app::shown_path(report), QString::fromUtf8(failure.reason)));
    }
    EXPECT_TRUE(recorder.opened_files.empty());
}

TEST_F(MainWindow, ReportNameThatLeadsToTheWorkbookIsRefusedWithAWarning) {
    apptest::write_bytes(u8"data_check.xls", "workbook");
    window.reset();
    open(sample_result());  // of the workbook as it is now
    for (const char8_t* report : {u8"可疑标注.txt", u8"数据现况.txt"}) {
        fs::create_hard_link(u8"data_check.xls", fs::path(u8"data") / report);
    }
    for (const char* button : {"button1", "button2"}) {
        recorder.boxes.clear();
        apptest::click(find<QPushButton>(button));
        ASSERT_EQ(recorder.boxes.size(), 1u) << button;
        EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::warning);
        EXPECT_TRUE(recorder.boxes[0].text.contains(QStringLiteral("工作簿本身")))
            << recorder.boxes[0].text.toStdString();
    }
    EXPECT_EQ(apptest::read_bytes(u8"data_check.xls"), "workbook");
    EXPECT_TRUE(recorder.opened_files.empty());
}

TEST_F(MainWindow, FailedStartUpCheckStillGivesBothButtons) {
    checking::CheckResult failed;
    failed.reason = sheet::Error{sheet::ErrorKind::NotFound, "no such file"};
    window.reset();
    open(failed);

    const std::string failure_report = "0 \t 打开失败，请检查data_check.xls是否存在\r\n\r\n";
    for (const std::array<bool, 5>& states :
         {std::array<bool, 5>{1, 1, 1, 1, 1}, std::array<bool, 5>{0, 0, 0, 0, 0}}) {
        set_selections(states);
        apptest::click(find<QPushButton>("button1"));
        EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"), failure_report);
    }
    apptest::click(find<QPushButton>("button2"));
    EXPECT_TRUE(fs::exists(fs::path(u8"data") / u8"数据现况.txt"));
    EXPECT_EQ(recorder.opened_files.size(), 3u);
    EXPECT_TRUE(recorder.boxes.empty());
}

}  // namespace
