#pragma once

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace app {

// Sizes in text units: n characters across is n widths of the digit "0" in the control's font,
// n lines down is n line spacings, each plus the control's own frame as its style draws it.
void set_text_size(QLabel* label, int chars, int lines);
void set_text_size(QPushButton* button, int chars, int lines);
// A list's characters are those of its text field; the arrow is added.
void set_text_width(QComboBox* combo, int chars);
// The width of a check selection with room for that many characters beside its tick box.
int text_width(const QCheckBox* check, int chars);

int char_width(const QWidget* widget, int chars);
int line_height(const QWidget* widget, int lines);

}  // namespace app
