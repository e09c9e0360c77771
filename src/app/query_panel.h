#pragma once

#include <QString>
#include <vector>

#include "app/desktop.h"
#include "app/workspace.h"
#include "report_action.h"

class QComboBox;
class QFrame;
class QWidget;

namespace app {

// Lays out the group list com1, the subcategory list com2, the selections var01..var04 and the
// query button on a 3 x 3 grid in frame4; the query reads the workspace's workbook, through
// when_current, what the selections and com2 showed when the button was pressed. Gives the
// controls as the eye reads them, left to right, top to bottom.
std::vector<QWidget*> build_query_panel(QFrame* frame4, const Desktop& desktop,
                                        const Workspace& workspace,
                                        const WhenCurrent& when_current);

// Gives com2 the choices "----" and the subcategories of group (only "----" for any text that is
// no group name) while it keeps the text it shows.
void fill_subcategories(QComboBox* com2, const QString& group);

}  // namespace app
