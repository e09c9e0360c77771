#pragma once

#include <QString>

#include "app/desktop.h"

class QComboBox;
class QFrame;

namespace app {

// Lays out the group list com1, the subcategory list com2, the selections var01..var04 and the
// query button on a 3 x 3 grid in frame4.
void build_query_panel(QFrame* frame4, const Desktop& desktop);

// Gives com2 the choices "----" and the subcategories of group (only "----" for any text that is
// no group name) while it keeps the text it shows.
void xFunc(QComboBox* com2, const QString& group);

}  // namespace app
