#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>
#include <cstdlib>

#include "checking/full_check.h"
#include "fixtures.h"
#include "reports/check_report.h"
#include "reports/statistics_report.h"

namespace {

namespace fs = std::filesystem;

const QString kStartText = QStringLiteral(" 标注格式 公司名称 标注实体 股票代码 未知错误");

checking::CheckResult sample_result() {
    checking::CheckResult result;
    result.dataInform = {"表格:\t['Sheet1', '说明']", "目标表格:\tSheet1"};
    result.errorList1 = {"标注格式错误:", "数据库编号:\t7\t表格行数:\t3\t['甲公司', '正']"};
    result.errorList2 = {"公司名错误:", "数据库编号:\t8\t表格行数:4\t乙公司"};
    result.errorList3 = {"标注内容错误:", "数据库编号:\t9\t表格行数:5\t新品", "line\nbreak"};
    result.errorList4 = {"股票代码错误:"};
    result.errorList5 = {"未知错误:", "数据库编号:\t10\t表格行数:6\tx"};
    result.detailList = checking::make_detail_table().entries;
    result.detailList[0].counts = {3, 1, 0, 2};
    result.detailList.push_back({"自定义标题", {0, 0, 5, 0}});
    return result;
}

// A window over a fixed result, shown on the offscreen screen, in a scratch working directory
// that holds the report directory.
class MainWindow : public testing::Test {
  protected:
    void SetUp() override { open(sample_result()); }

    void open(checking::CheckResult result) {
        fs::create_directory(u8"data");
        window = app::build_main_window(std::move(result), recorder.desktop());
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
            if (var(i + 1)->isChecked() != states[i]) QTest::mouseClick(var(i + 1), Qt::LeftButton);
        }
    }

    QString label_text() { return find<QLabel>("TextLay")->text(); }

    apptest::ScratchDir scratch;
    apptest::RecordingDesktop recorder;
    std::unique_ptr<QWidget> window;
};

TEST_F(MainWindow, OpensWithTitleSizeAndEveryControlInItsStartState) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("数据标注检查 -pelmo"));
    EXPECT_EQ(window->size(), QSize(400, 220));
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
    window->resize(800, 300);  // room for the whole panel, whatever the font
    auto* frame4 = find<QFrame>("frame4");
    QRect used;
    for (QWidget* child : frame4->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        used |= child->geometry();
    }
    const int border = 4;
    EXPECT_EQ(used.topLeft(), QPoint(border, border));
    EXPECT_EQ(frame4->width() - used.width(), 2 * border + 12);
    EXPECT_EQ(frame4->height() - used.height(), 2 * border + 6);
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
    QTest::mouseClick(var(2), Qt::LeftButton);
    QTest::mouseClick(var(5), Qt::LeftButton);
    EXPECT_EQ(label_text(), QStringLiteral(" 标注格式 标注实体 股票代码"));
    QTest::mouseClick(var(5), Qt::LeftButton);
    QTest::mouseClick(var(2), Qt::LeftButton);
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
            if (states[i]) QTest::mouseClick(var(i + 1), Qt::LeftButton);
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
    QTest::mouseClick(find<QPushButton>("button1"), Qt::LeftButton);

    EXPECT_EQ(apptest::read_bytes(file), expected);
    ASSERT_EQ(recorder.opened_files.size(), 1u);
    EXPECT_TRUE(fs::equivalent(recorder.opened_files[0], file));
    EXPECT_EQ(seen_when_opened, expected);
    EXPECT_TRUE(recorder.boxes.empty());

    QTest::mouseClick(find<QPushButton>("button1"), Qt::LeftButton);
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
        QTest::mouseClick(find<QPushButton>("button2"), Qt::LeftButton);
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
        QTest::mouseClick(find<QPushButton>(button.button), Qt::LeftButton);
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
    QTest::mouseClick(find<QPushButton>("button1"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("button2"), Qt::LeftButton);
    EXPECT_EQ(recorder.opened_files.size(), 2u);
    EXPECT_EQ(recorder.boxes.size(), 1u);
}

TEST_F(MainWindow, ReportNameThatLeadsToTheWorkbookIsRefusedWithAWarning) {
    apptest::write_bytes(u8"data_check.xls", "workbook");
    for (const char8_t* report : {u8"可疑标注.txt", u8"数据现况.txt"}) {
        fs::create_hard_link(u8"data_check.xls", fs::path(u8"data") / report);
    }
    for (const char* button : {"button1", "button2"}) {
        recorder.boxes.clear();
        QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
        ASSERT_EQ(recorder.boxes.size(), 1u) << button;
        EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::warning);
        EXPECT_TRUE(recorder.boxes[0].text.contains(QStringLiteral("workbook")))
            << recorder.boxes[0].text.toStdString();
    }
    EXPECT_EQ(apptest::read_bytes(u8"data_check.xls"), "workbook");
    EXPECT_TRUE(recorder.opened_files.empty());
}

TEST_F(MainWindow, FailedStartUpCheckStillGivesBothButtons) {
    checking::CheckResult failed;
    failed.failure = std::vector<std::string>{std::string(checking::kOpenFailureLine)};
    window.reset();
    open(failed);

    const std::string failure_report = "0 \t 打开失败，请检查data_check.xls是否存在\r\n\r\n";
    for (const std::array<bool, 5>& states :
         {std::array<bool, 5>{1, 1, 1, 1, 1}, std::array<bool, 5>{0, 0, 0, 0, 0}}) {
        set_selections(states);
        QTest::mouseClick(find<QPushButton>("button1"), Qt::LeftButton);
        EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"), failure_report);
    }
    QTest::mouseClick(find<QPushButton>("button2"), Qt::LeftButton);
    EXPECT_TRUE(fs::exists(fs::path(u8"data") / u8"数据现况.txt"));
    EXPECT_EQ(recorder.opened_files.size(), 3u);
    EXPECT_TRUE(recorder.boxes.empty());
}

}  // namespace
