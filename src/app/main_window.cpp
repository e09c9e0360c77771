#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <functional>
#include <vector>

#include "query_panel.h"
#include "report_action.h"
#include "reports/check_page.h"
#include "reports/check_report.h"
#include "reports/marked_copy.h"
#include "reports/statistics_report.h"
#include "text_units.h"
#include "window_session.h"

namespace app {
namespace {

QString label_of(const checking::ListInfo& list) {
    return QString::fromUtf8(list.label.data(), static_cast<qsizetype>(list.label.size()));
}

// The check selections and the label that shows which are on.
struct Selections {
    QLabel* label = nullptr;                               // TextLay
    std::array<QCheckBox*, checking::kListKinds> boxes{};  // var1..var5, by ListKind

    reports::CheckSelections chosen() const {
        reports::CheckSelections chosen;
        for (std::size_t i = 0; i < boxes.size(); ++i) chosen.on[i] = boxes[i]->isChecked();
        return chosen;
    }
};

QFrame* make_frame(QWidget* parent, const char* name, int border) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(border);
    return frame;
}

QLabel* build_label(QFrame* frame1) {
    auto* label = new QLabel(frame1);
    label->setObjectName(QStringLiteral("TextLay"));
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor(190, 190, 190));
    label->setPalette(palette);
    label->setText(selection_text({}));
    // 60 characters is its width when the window has room; in a narrower window the gray bar
    // shrinks with it, the text still centred, rather than being cut off on one side.
    set_text_size(label, 60, 1);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* layout = new QHBoxLayout(frame1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(label, 1000);
    layout->addStretch(1);
    return label;
}

std::array<QCheckBox*, checking::kListKinds> build_check_selections(QFrame* frame2) {
    auto* layout = new QHBoxLayout(frame2);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::array<QCheckBox*, checking::kListKinds> boxes{};
    for (const checking::ListInfo& list : checking::list_table()) {
        const std::size_t i = checking::index(list.kind);
        boxes[i] = new QCheckBox(label_of(list), frame2);
        boxes[i]->setObjectName(QStringLiteral("var%1").arg(i + 1));
        boxes[i]->setChecked(true);
        layout->addWidget(boxes[i]);
    }
    return boxes;
}

// Rebuilds the label from the five states; it runs after every change of a selection.
void show_selections(const Selections& selections) {
    selections.label->setText(selection_text(selections.chosen()));
}

// The check button: the check report of the lists chosen, from the session's result.
void write_check_report(const Session& session, const reports::CheckSelections& chosen) {
    // Held: a check that comes back while the report is written must not take it away.
    const std::shared_ptr<const checking::CheckResult> result = session.result;
    run_report_action(session.desktop, session.workspace, [&](const reports::Opener& opener) {
        return reports::write_check_report(*result, chosen, reports::report_dir(),
                                           session.workspace.workbook, opener);
    });
}

// The statistics button: the statistics report of the session's result.
void write_statistics_report(const Session& session) {
    const std::shared_ptr<const checking::CheckResult> result = session.result;
    run_report_action(session.desktop, session.workspace, [&](const reports::Opener& opener) {
        return reports::write_statistics_report(*result, reports::report_dir(),
                                                session.workspace.workbook, opener);
    });
}

// Writes a report that reads the sheet again, which takes seconds on a large one.
reports::WriteOutcome under_busy_cursor(const std::function<reports::WriteOutcome()>& write) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    return write();
}

// The export: the marked copy of the lists chosen, from the session's result.
void write_marked_copy(const Session& session, const reports::CheckSelections& chosen) {
    const std::shared_ptr<const checking::CheckResult> result = session.result;
    run_report_action(session.desktop, session.workspace, [&](const reports::Opener& opener) {
        return under_busy_cursor([&] {
            return reports::write_marked_copy(*result, chosen, session.workspace.workbook,
                                              reports::report_dir(), opener);
        });
    });
}

// The results page of the session's result, written to show the lists chosen when it opens in
// the browser.
void write_results_page(const Session& session, const reports::CheckSelections& chosen) {
    const std::shared_ptr<const checking::CheckResult> result = session.result;
    run_report_action(
        session.desktop, session.workspace,
        [&](const reports::Opener& opener) {
            // The page reads the texts of its findings' rows from the sheet again.
            return under_busy_cursor([&] {
                return reports::write_check_page(*result, result->sheets.target,
                                                 reports::report_dir(), session.workspace.workbook,
                                                 opener, chosen);
            });
        },
        Viewer::browser);
}

QPushButton* make_button(QWidget* parent, const char* name, const char* text, int width = 16) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    set_text_size(button, width, 1);
    return button;
}

// F6 and the window's context menu entry "查看结果": the results page, opened in the browser
// with the lists chosen as its starting filter.
QAction* add_results_view(QWidget* window, const SharedSession& session,
                          const Selections& selections) {
    auto* action = new QAction(QStringLiteral("查看结果"), window);
    action->setObjectName(QStringLiteral("viewResults"));
    action->setShortcut(QKeySequence(Qt::Key_F6));
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, window, [session, selections] {
        when_current(session, [s = session.get(), chosen = selections.chosen()] {
            write_results_page(*s, chosen);
        });
    });
    window->addAction(action);
    return action;
}

// Gives "数据统计", "数据检查" and "查看结果", left to right; the last triggers view_results.
std::array<QWidget*, 3> build_buttons(QFrame* frame3, const SharedSession& session,
                                      const Selections& selections, QAction* view_results) {
    auto* check = make_button(frame3, "button1", "数据检查");
    auto* statistics = make_button(frame3, "button2", "数据统计");
    // Narrower than the other two, so that the three fit the window at its opening size.
    auto* view = make_button(frame3, "viewResultsButton", "查看结果", 12);
    QObject::connect(view, &QPushButton::clicked, view_results, &QAction::trigger);
    // The selections as they are when the button is pressed; the session by a plain pointer,
    // since a waiting action is held by the session itself.
    QObject::connect(check, &QPushButton::clicked, check, [session, selections] {
        when_current(session, [s = session.get(), chosen = selections.chosen()] {
            write_check_report(*s, chosen);
        });
    });
    QObject::connect(statistics, &QPushButton::clicked, statistics, [session] {
        when_current(session, [s = session.get()] { write_statistics_report(*s); });
    });

    auto* layout = new QHBoxLayout(frame3);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(statistics);
    layout->addWidget(check);
    layout->addWidget(view);
    return {statistics, check, view};
}

// F5 and the window's context menu entry "重新检查".
void add_recheck(QWidget* window, const SharedSession& session) {
    auto* action = new QAction(QStringLiteral("重新检查"), window);
    action->setObjectName(QStringLiteral("recheck"));
    action->setShortcut(QKeySequence(Qt::Key_F5));
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, window, [session] { recheck(session); });
    window->addAction(action);
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Ctrl+E and the context menu entry "导出标注副本": the marked copy of the rows the selected
// lists hold, opened in the spreadsheet program.
void add_marked_copy_export(QWidget* window, const SharedSession& session,
                            const Selections& selections) {
    auto* action = new QAction(QStringLiteral("导出标注副本"), window);
    action->setObjectName(QStringLiteral("exportMarkedCopy"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, window, [session, selections] {
        when_current(session, [s = session.get(), chosen = selections.chosen()] {
            write_marked_copy(*s, chosen);
        });
    });
    window->addAction(action);
}

// Tab goes as the eye reads, not in the order the controls were made.
void set_tab_order(const std::vector<QWidget*>& order) {
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace

QString selection_text(const reports::CheckSelections& chosen) {
    QString text;
    for (const checking::ListInfo& list : checking::list_table()) {
        if (chosen[list.kind]) text += QLatin1Char(' ') + label_of(list);
    }
    return text;
}

std::unique_ptr<QWidget> build_main_window(Checked first, const Desktop& desktop,
                                           Workspace workspace) {
    auto window = std::make_unique<QWidget>();
    window->resize(kWindowWidth, kWindowHeight);

    QFrame* frame1 = make_frame(window.get(), "frame1", 2);
    QFrame* frame2 = make_frame(window.get(), "frame2", 2);
    QFrame* frame3 = make_frame(window.get(), "frame3", 2);
    QFrame* frame4 = make_frame(window.get(), "frame4", 4);

    auto* layout = new QVBoxLayout(window.get());
    // The window may be made larger but not so small that a control's text is cut.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(frame1);
    layout->addWidget(frame2, 0, Qt::AlignHCenter);
    layout->addWidget(frame3, 0, Qt::AlignHCenter);
    layout->addWidget(frame4, 1, Qt::AlignCenter);

    Selections selections;
    selections.label = build_label(frame1);
    selections.boxes = build_check_selections(frame2);
    for (QCheckBox* box : selections.boxes) {
        QObject::connect(box, &QCheckBox::toggled, box,
                         [selections] { show_selections(selections); });
    }
    const SharedSession session =
        start_session(*window, std::move(first), desktop, std::move(workspace));
    const std::vector<QWidget*> query_controls = build_query_panel(
        frame4, desktop, session->workspace,
        [session](std::function<void()> action) { when_current(session, std::move(action)); });
    add_recheck(window.get(), session);
    add_marked_copy_export(window.get(), session, selections);
    QAction* view_results = add_results_view(window.get(), session, selections);
    const std::array<QWidget*, 3> buttons =
        build_buttons(frame3, session, selections, view_results);

    std::vector<QWidget*> order(selections.boxes.begin(), selections.boxes.end());
    order.insert(order.end(), buttons.begin(), buttons.end());
    order.insert(order.end(), query_controls.begin(), query_controls.end());
    set_tab_order(order);
    return window;
}

void show_main_window(QWidget& window) {
    window.resize(kWindowWidth, kWindowHeight);
    window.show();
    window.resize(kWindowWidth, kWindowHeight);
}

}  // namespace app
