#include "app/main_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/query_panel.h"
#include "app/report_action.h"
#include "app/text_units.h"
#include "reports/check_report.h"
#include "reports/statistics_report.h"

namespace app {
namespace {

// The workbook that start-up checked: a report never replaces it.
constexpr char8_t kWorkbook[] = u8"data_check.xls";

constexpr std::array<const char*, 5> kSelectionTexts = {"标注格式", "公司名称", "标注实体",
                                                        "股票代码", "未知错误"};

struct Selections {
    QLabel* TextLay = nullptr;
    std::array<QCheckBox*, 5> vars{};  // var1..var5

    std::array<bool, 5> states() const {
        std::array<bool, 5> on{};
        for (std::size_t i = 0; i < vars.size(); ++i) on[i] = vars[i]->isChecked();
        return on;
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
    label->setText(selection_text({true, true, true, true, true}));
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

std::array<QCheckBox*, 5> build_check_selections(QFrame* frame2) {
    auto* layout = new QHBoxLayout(frame2);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::array<QCheckBox*, 5> vars{};
    for (std::size_t i = 0; i < vars.size(); ++i) {
        vars[i] = new QCheckBox(QString::fromUtf8(kSelectionTexts[i]), frame2);
        vars[i]->setObjectName(QStringLiteral("var%1").arg(i + 1));
        vars[i]->setChecked(true);
        layout->addWidget(vars[i]);
    }
    return vars;
}

// Rebuilds the label from the five states; it runs after every change of a selection.
void selection_str(const Selections& selections) {
    selections.TextLay->setText(selection_text(selections.states()));
}

void clickButton1(const checking::CheckResult& result, const Selections& selections,
                  const Desktop& desktop) {
    const std::array<bool, 5> on = selections.states();
    const reports::CheckSelections chosen{on[0], on[1], on[2], on[3], on[4]};
    run_report_action(desktop, [&] {
        return reports::printButtonData1(result, chosen, reports::dataDir(), kWorkbook,
                                         desktop.open_file);
    });
}

void clickButton2(const checking::CheckResult& result, const Desktop& desktop) {
    run_report_action(desktop, [&] {
        return reports::printButtonData2(result, reports::dataDir(), kWorkbook, desktop.open_file);
    });
}

QPushButton* make_button(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    set_text_size(button, 16, 1);
    return button;
}

void build_buttons(QFrame* frame3, const std::shared_ptr<const checking::CheckResult>& result,
                   const Selections& selections, const Desktop& desktop) {
    auto* check = make_button(frame3, "button1", "数据检查");
    auto* statistics = make_button(frame3, "button2", "数据统计");
    QObject::connect(check, &QPushButton::clicked, check,
                     [result, selections, desktop] { clickButton1(*result, selections, desktop); });
    QObject::connect(statistics, &QPushButton::clicked, statistics,
                     [result, desktop] { clickButton2(*result, desktop); });

    auto* layout = new QHBoxLayout(frame3);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(statistics);
    layout->addWidget(check);
}

}  // namespace

QString selection_text(const std::array<bool, 5>& states) {
    QString text;
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i]) text += QLatin1Char(' ') + QString::fromUtf8(kSelectionTexts[i]);
    }
    return text;
}

std::unique_ptr<QWidget> build_main_window(checking::CheckResult result, const Desktop& desktop) {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("数据标注检查 -pelmo"));
    window->resize(kWindowWidth, kWindowHeight);

    QFrame* frame1 = make_frame(window.get(), "frame1", 2);
    QFrame* frame2 = make_frame(window.get(), "frame2", 2);
    QFrame* frame3 = make_frame(window.get(), "frame3", 2);
    QFrame* frame4 = make_frame(window.get(), "frame4", 4);

    auto* layout = new QVBoxLayout(window.get());
    // The window opens at its fixed size; contents that do not fit are clipped, not grown into.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(frame1);
    layout->addWidget(frame2, 0, Qt::AlignHCenter);
    layout->addWidget(frame3, 0, Qt::AlignHCenter);
    layout->addWidget(frame4, 1, Qt::AlignCenter);

    Selections selections;
    selections.TextLay = build_label(frame1);
    selections.vars = build_check_selections(frame2);
    for (QCheckBox* var : selections.vars) {
        QObject::connect(var, &QCheckBox::toggled, var,
                         [selections] { selection_str(selections); });
    }
    build_query_panel(frame4, desktop);
    auto shared = std::make_shared<const checking::CheckResult>(std::move(result));
    build_buttons(frame3, shared, selections, desktop);
    return window;
}

void show_main_window(QWidget& window) {
    window.resize(kWindowWidth, kWindowHeight);
    window.show();
    window.resize(kWindowWidth, kWindowHeight);
}

}  // namespace app
