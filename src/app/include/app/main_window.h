#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <memory>

#include "app/desktop.h"
#include "app/workspace.h"
#include "checking/full_check.h"
#include "reports/check_report.h"

namespace app {

// The window's name, which its title begins with.
inline const QString kWindowTitle = QStringLiteral("数据标注检查 -pelmo");
inline constexpr int kWindowWidth = 400;
inline constexpr int kWindowHeight = 220;

// The label text for the five check selections "标注格式", "公司名称", "标注实体", "股票代码",
// "未知错误" (var1..var5): a space and the text of each one that is on, in that order.
QString selection_text(const reports::CheckSelections& chosen);

// Builds the main window with its query panel, not yet shown, from the check made before it.
// The window watches the workspace's workbook and checks it again once a save has settled, or
// on F5; its title says when the result it holds was checked. The check and statistics buttons
// write their reports from that result into data/, the query reads the workbook afresh; a
// button pressed while the result is behind the workbook answers once the workbook has been
// checked again.
std::unique_ptr<QWidget> build_main_window(Checked first, const Desktop& desktop,
                                           Workspace workspace = {});

// Shows the window at its opening size, whatever its contents would ask for.
void show_main_window(QWidget& window);

}  // namespace app
