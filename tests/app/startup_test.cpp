#include "app/startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "canned_server.h"
#include "checking/full_check.h"
#include "fixtures.h"
#include "reports/check_report.h"
#include "reports/statistics_report.h"

namespace {

namespace fs = std::filesystem;

// Start-up in a scratch working directory, the update check asking a local server.
class Startup : public testing::Test {
  protected:
    void SetUp() override {
        server.answer("/data/version", {apptest::CannedServer::Kind::reply, "200 OK", "1", {}});
        settings.versionUrl = server.url("/data/version");
        settings.releaseUrl = QUrl(QStringLiteral("https://example.com/release"));
    }

    void click(const char* button) {
        QTest::mouseClick(window->findChild<QPushButton*>(QString::fromLatin1(button)),
                          Qt::LeftButton);
    }

    apptest::ScratchDir scratch;
    apptest::CannedServer server;
    app::UpdateSettings settings;
    apptest::RecordingDesktop recorder;
    std::unique_ptr<QWidget> window;
};

TEST_F(Startup, WithoutTheWorkbookWarnsAndCreatesNothing) {
    window = app::start(settings, recorder.desktop());
    EXPECT_EQ(window, nullptr);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::warning);
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("警告"));
    EXPECT_EQ(recorder.boxes[0].text, QStringLiteral("data_check.xls文件未找到"));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(Startup, BuildsTheWindowOnlyAfterTheCheckAndTheUpdateBox) {
    apptest::write_workbook({{"1", "甲公司推出新品", "甲公司##新品##正##600001", "产品上市"}});
    server.answer("/data/version", {apptest::CannedServer::Kind::reply, "200 OK", "2", {}});
    bool data_there = false;
    qsizetype windows_during_box = -1;
    recorder.while_box_open = [&](const apptest::Box&) {
        data_there = fs::is_directory(u8"data");
        windows_during_box = QApplication::topLevelWidgets().size();
    };
    window = app::start(settings, recorder.desktop());
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("升级提示"));
    EXPECT_TRUE(data_there);
    EXPECT_EQ(windows_during_box, 0);
    EXPECT_EQ(recorder.opened_urls.size(), 1u);
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(Startup, CreatesTheReportDirectoryBeforeAnUnreachableServerIsAsked) {
    apptest::write_workbook({});
    settings.versionUrl = apptest::unused_local_url();
    bool data_there = false;
    recorder.while_box_open = [&](const apptest::Box&) { data_there = fs::is_directory(u8"data"); };
    window = app::start(settings, recorder.desktop());
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("网络异常"));
    EXPECT_TRUE(data_there);
}

TEST_F(Startup, ReportsShowTheWorkbookAsItWasAtStartUp) {
    apptest::write_workbook({{"1", "甲公司推出新品", "甲公司##新品##正##600001", "产品上市"},
                             {"2", "乙公司", "乙公司##新品##负", "产品上市"}});
    const checking::CheckResult at_start = checking::mainCheck();
    window = app::start(settings, recorder.desktop());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(recorder.boxes.empty());  // published version 1: nothing to say

    apptest::write_workbook({{"3", "丙公司", "丙公司##丙##中##600003", "利润公布"}});
    const checking::CheckResult now = checking::mainCheck();
    const std::string check_report = reports::render_check_report(at_start, {});
    const std::string statistics_report = reports::render_statistics_report(at_start);
    ASSERT_NE(check_report, reports::render_check_report(now, {}));
    ASSERT_NE(statistics_report, reports::render_statistics_report(now));

    for (int press = 0; press < 2; ++press) {
        click("button1");
        click("button2");
        EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"), check_report);
        EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"数据现况.txt"), statistics_report);
    }
}

TEST_F(Startup, DirectoryNamedLikeTheWorkbookGivesTheFailureReport) {
    fs::create_directory(u8"data_check.xls");
    window = app::start(settings, recorder.desktop());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(recorder.boxes.empty());
    click("button1");
    EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"),
              "0 \t 打开失败，请检查data_check.xls是否存在\r\n\r\n");
}

TEST_F(Startup, LeavesAnExistingEntryNamedDataAlone) {
    apptest::write_workbook({});
    struct DataCase {
        const char* name;
        bool directory;
    };
    for (const DataCase& existing : {DataCase{"PlainFile", false}, DataCase{"Directory", true}}) {
        SCOPED_TRACE(existing.name);
        fs::remove_all(u8"data");
        const fs::path kept =
            existing.directory ? fs::path(u8"data") / u8"可疑标注.txt" : fs::path(u8"data");
        if (existing.directory) fs::create_directory(u8"data");
        apptest::write_bytes(kept, "earlier");
        const auto written = fs::last_write_time(kept);

        window = app::start(settings, recorder.desktop());
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(recorder.boxes.empty());
        EXPECT_EQ(fs::is_directory(u8"data"), existing.directory);
        EXPECT_EQ(apptest::read_bytes(kept), "earlier");
        EXPECT_EQ(fs::last_write_time(kept), written);
    }
}

}  // namespace

namespace {

// Plays the user of real message boxes and of the real window: closes whatever box is open,
// then the main window once it shows. What it met is kept for the test to check.
struct User {
    struct SeenBox {
        QString title, text;
        QMessageBox::Icon icon;
        bool has_parent;
    };
    std::vector<SeenBox> boxes;
    bool window_seen = false;
    QTimer timer;

    User() {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { act(); });
        timer.start(10);
    }

    void act() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back(
                {box->windowTitle(), box->text(), box->icon(), box->parent() != nullptr});
            box->accept();
            return;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() &&
                widget->windowTitle() == QStringLiteral("数据标注检查 -pelmo")) {
                window_seen = true;
                widget->close();
            }
        }
    }
};

struct BoxCase {
    app::BoxKind kind;
    QMessageBox::Icon icon;
};

TEST(SystemDesktop, BoxesStandAloneAndLeaveNoWindowBehind) {
    for (const BoxCase& expected : {BoxCase{app::BoxKind::information, QMessageBox::Information},
                                    BoxCase{app::BoxKind::warning, QMessageBox::Warning}}) {
        User user;
        app::system_desktop().show_box(expected.kind, QStringLiteral("网络异常"),
                                       QStringLiteral("未能连接到服务器"));
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_EQ(user.boxes[0].title, QStringLiteral("网络异常"));
        EXPECT_EQ(user.boxes[0].text, QStringLiteral("未能连接到服务器"));
        EXPECT_EQ(user.boxes[0].icon, expected.icon);
        EXPECT_FALSE(user.boxes[0].has_parent);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(widget->isVisible()) << widget->metaObject()->className();
        }
    }
}

TEST(Run, ShowsTheWindowAfterTheUpdateBoxAndEndsWhenTheWindowCloses) {
    apptest::ScratchDir scratch;
    apptest::write_workbook({});
    apptest::RecordingDesktop recorder;
    app::Desktop desktop = recorder.desktop();
    desktop.show_box = app::system_desktop().show_box;
    app::UpdateSettings settings;
    settings.versionUrl = apptest::unused_local_url();

    User user;
    EXPECT_EQ(app::run({}, settings, desktop), 0);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].title, QStringLiteral("网络异常"));
    EXPECT_TRUE(user.window_seen);
    EXPECT_TRUE(recorder.opened_urls.empty());
}

}  // namespace
