#include "query_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <array>

#include "checking/categories.h"
#include "checking/query.h"
#include "report_action.h"
#include "reports/query_report.h"
#include "text_units.h"

namespace app {
namespace {

const QString kNone = QStringLiteral("----");

QString from_view(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList group_choices() {
    QStringList choices{kNone};
    for (const checking::CategoryGroup& group : checking::category_groups()) {
        choices << from_view(group.name);
    }
    return choices;
}

QStringList subcategory_choices(const QString& group) {
    QStringList choices{kNone};
    for (const checking::CategoryGroup& entry : checking::category_groups()) {
        if (from_view(entry.name) != group) continue;
        for (std::string_view title : entry.subcategories) {
            // "其他" holds only "----", which already leads the list.
            if (from_view(title) != kNone) choices << from_view(title);
        }
    }
    return choices;
}

QComboBox* make_list(QWidget* parent, const char* name, bool editable, const QStringList& items) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(editable);
    if (editable) {
        combo->setInsertPolicy(QComboBox::NoInsert);
        // Typed text is queried exactly as typed; completing "利润" to "利润公布" would change it.
        combo->setCompleter(nullptr);
    }
    combo->addItems(items);
    set_text_width(combo, 16);
    return combo;
}

QCheckBox* make_selection(QWidget* parent, const char* name, const char* text) {
    auto* check = new QCheckBox(QString::fromUtf8(text), parent);
    check->setObjectName(QString::fromLatin1(name));
    return check;
}

struct Panel {
    QComboBox* com2 = nullptr;
    std::array<QCheckBox*, 4> marks{};  // var01..var04: 正, 负, 中, 错误
};

// What the query asks for, read from the panel when the button is pressed.
struct QueryRequest {
    checking::MarkSelections wanted;
    std::string title;
};

QueryRequest read_request(const Panel& panel) {
    return {{
                .positive = panel.marks[0]->isChecked(),
                .negative = panel.marks[1]->isChecked(),
                .neutral = panel.marks[2]->isChecked(),
                .errors = panel.marks[3]->isChecked(),
            },
            panel.com2->currentText().toStdString()};
}

// The query button: queries the workbook for the subcategory asked for and writes the query
// report.
void run_query(const QueryRequest& request, const Desktop& desktop, const Workspace& workspace) {
    const auto& [wanted, title] = request;
    run_report_action(desktop, workspace, [&](const reports::Opener& opener) {
        // The query runs before the report file is touched.
        const checking::QueryResult result =
            checking::query_subcategory(wanted, title, workspace.workbook);
        reports::WriteOutcome failed =
            reports::write_query_report(result, reports::report_dir(), workspace.workbook, opener);
        if (failed) desktop.print_line("error");
        return failed;
    });
}

}  // namespace

void fill_subcategories(QComboBox* com2, const QString& group) {
    const QString shown = com2->currentText();
    com2->clear();
    com2->addItems(subcategory_choices(group));
    com2->setEditText(shown);
}

std::vector<QWidget*> build_query_panel(QFrame* frame4, const Desktop& desktop,
                                        const Workspace& workspace,
                                        const WhenCurrent& when_current) {
    auto* com1 = make_list(frame4, "com1", false, group_choices());
    Panel panel;
    panel.com2 = make_list(frame4, "com2", true, {kNone});
    panel.marks = {make_selection(frame4, "var01", "正 "), make_selection(frame4, "var02", "负 "),
                   make_selection(frame4, "var03", "中 "), make_selection(frame4, "var04", "错误")};
    auto* query = new QPushButton(QStringLiteral("查询"), frame4);
    query->setObjectName(QStringLiteral("button3"));
    query->setAutoDefault(false);
    set_text_size(query, 12, 2);

    // A pick of the group already shown counts as a pick too, hence activated, not a change.
    QComboBox* com2 = panel.com2;
    QObject::connect(com1, &QComboBox::activated, com2,
                     [com1, com2] { fill_subcategories(com2, com1->currentText()); });
    QObject::connect(query, &QPushButton::clicked, query,
                     [panel, desktop, workspace, when_current] {
                         when_current([request = read_request(panel), desktop, workspace] {
                             run_query(request, desktop, workspace);
                         });
                     });

    auto* grid = new QGridLayout(frame4);
    grid->setSpacing(0);
    // The frame's padding, 6 pixels each side and 3 above and below, is all added to the right
    // and below: the grid keeps to the top left corner inside the border.
    grid->setContentsMargins(0, 0, 12, 6);
    grid->addWidget(com1, 0, 0, Qt::AlignCenter);
    grid->addWidget(com2, 0, 2, Qt::AlignCenter);
    grid->addWidget(panel.marks[0], 1, 0, Qt::AlignCenter);
    grid->addWidget(panel.marks[1], 1, 1, Qt::AlignCenter);
    grid->addWidget(panel.marks[2], 2, 0, Qt::AlignCenter);
    grid->addWidget(panel.marks[3], 2, 1, Qt::AlignCenter);
    grid->addWidget(query, 2, 2, Qt::AlignCenter);
    // Each selection's cell is 6 characters wide; the tick box and its text sit centred in it,
    // as they would not in a widget stretched to that width.
    for (int column = 0; column < 2; ++column) {
        grid->setColumnMinimumWidth(column, std::max(text_width(panel.marks[column], 6),
                                                     text_width(panel.marks[column + 2], 6)));
    }
    return {com1, com2, panel.marks[0], panel.marks[1], panel.marks[2], panel.marks[3], query};
}

}  // namespace app
