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
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>

#include "app/invocation.h"
#include "checking/full_check.h"
#include "error_text.h"
#include "fixtures.h"
#include "reports/check_report.h"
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
    result.list(ListKind::format) = {{3, "7", FormatError{{"甲公司", "正"}}}};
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
        window =
            app::build_main_window(std::move(result), recorder.desktop(), std::move(workspace));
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
    EXPECT_EQ(window->windowTitle(), QStringLiteral("数据标注检查 -pelmo"));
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
    for (int i = 0; i < 14; ++i) {
        apptest::press_key(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // The editable list's text field has the focus on its behalf.
        if (qobject_cast<QLineEdit*>(focus)) focus = focus->parentWidget();
        order << focus->objectName();
    }
    EXPECT_EQ(order.join(u' '), QStringLiteral("var1 var2 var3 var4 var5 button2 button1 com1 com2 "
                                               "var01 var02 var03 var04 button3 var1"));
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
         {ButtonCase{"button1", "可疑标注.txt"}, ButtonCase{"button2", "数据现况.txt"}}) {
        recorder.boxes.clear();
        apptest::click(find<QPushButton>(button.button));
        ASSERT_EQ(recorder.boxes.size(), 1u) << button.button;
        EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::warning);
        EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("警告"));
        EXPECT_TRUE(recorder.boxes[0].text.contains(QString::fromUtf8(button.file)))
            << recorder.boxes[0].text.toStdString();
    }
    EXPECT_TRUE(recorder.opened_files.empty());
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

// Right-clicks the selections' panel and picks "重新检查" from the menu that opens.
void recheck_from_context_menu(QWidget& window) {
    QStringList entries;
    // Runs inside the menu's own event loop, once the menu is open.
    QTimer::singleShot(0, &window, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (const QAction* action : menu->actions()) entries << action->text();
        apptest::press_key(menu, Qt::Key_Down);
        apptest::press_key(menu, Qt::Key_Return);
    });
    QWidget* frame2 = window.findChild<QFrame*>(QStringLiteral("frame2"));
    const QPoint inside(2, 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, frame2->mapToGlobal(inside));
    QApplication::sendEvent(frame2, &event);
    QCoreApplication::processEvents();  // a timer that found no menu has still run
    EXPECT_EQ(entries, QStringList{QStringLiteral("重新检查")});
}

struct RecheckCase {
    const char* name;
    void (*recheck)(QWidget& window);
    friend void PrintTo(const RecheckCase& c, std::ostream* out) { *out << c.name; }
};

class Recheck : public MainWindow, public testing::WithParamInterface<RecheckCase> {
  protected:
    void SetUp() override {
        apptest::write_workbook({{"1", "甲公司推出新品", "甲公司##新品##正##600001", "产品上市"}});
        at_start = checking::check_workbook();
        open(at_start, workspace);
        apptest::write_workbook({{"2", "乙公司", "乙公司##新品##负", "产品上市"},
                                 {"3", "丙公司", "丙公司##丙##中##600003", "利润公布"}});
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
    checking::CheckResult at_start;
};

TEST_P(Recheck, ReportsShowTheWorkbookAsItIsNow) {
    expect_reports_of(at_start);  // the start-up result until asked
    GetParam().recheck(*window);
    expect_reports_of(checking::check_workbook());
    EXPECT_TRUE(recorder.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, Recheck,
                         testing::Values(RecheckCase{"F5", press_f5},
                                         RecheckCase{"ContextMenu", recheck_from_context_menu}),
                         [](const testing::TestParamInfo<RecheckCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(MainWindow, RecheckShowsABusyCursorWhileItRuns) {
    struct CheckCase {
        const char* name;
        bool throws;
    };
    for (const CheckCase& check : {CheckCase{"Finishes", false}, CheckCase{"Throws", true}}) {
        SCOPED_TRACE(check.name);
        std::optional<Qt::CursorShape> cursor_during;
        fs::path checked;
        app::Workspace workspace;
        workspace.workbook = u8"其他.xls";
        workspace.check = [&](const fs::path& workbook) {
            checked = workbook;
            const QCursor* cursor = QApplication::overrideCursor();
            cursor_during = cursor ? std::optional(cursor->shape()) : std::nullopt;
            if (check.throws) throw std::runtime_error("out of memory");
            return checking::CheckResult{};
        };
        window.reset();
        recorder.boxes.clear();
        open(sample_result(), workspace);
        press_f5(*window);
        EXPECT_EQ(checked, fs::path(u8"其他.xls"));
        EXPECT_EQ(cursor_during, Qt::WaitCursor);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(recorder.boxes.size(), check.throws ? 1u : 0u);
    }
}

TEST_F(MainWindow, ReportThatCannotBeOpenedIsNamedInAWarning) {
    recorder.files_open = false;
    struct ButtonCase {
        const char* button;
        const char* file;
    };
    for (const ButtonCase& button :
         {ButtonCase{"button1", "可疑标注.txt"}, ButtonCase{"button2", "数据现况.txt"},
          ButtonCase{"button3", "查询结果.txt"}}) {
        SCOPED_TRACE(button.button);
        recorder.boxes.clear();
        const fs::path file = fs::path(u8"data") / app::path_from_utf8(button.file);
        apptest::click(find<QPushButton>(button.button));
        EXPECT_TRUE(fs::exists(file));
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::warning);
        EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("警告"));
        EXPECT_EQ(recorder.boxes[0].text, app::open_error_text(file));
        // The whole path, so the user can go and find it.
        EXPECT_TRUE(recorder.boxes[0].text.contains(
            QDir::toNativeSeparators(app::to_qstring(fs::absolute(file)))));
    }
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
