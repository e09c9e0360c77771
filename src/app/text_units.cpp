#include "text_units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

namespace app {

int char_width(const QWidget* widget, int chars) {
    return chars * widget->fontMetrics().horizontalAdvance(QLatin1Char('0'));
}

int line_height(const QWidget* widget, int lines) {
    return lines * widget->fontMetrics().lineSpacing();
}

void set_text_size(QLabel* label, int chars, int lines) {
    const int frame = 2 * label->frameWidth();
    label->setFixedSize(char_width(label, chars) + frame, line_height(label, lines) + frame);
}

void set_text_size(QPushButton* button, int chars, int lines) {
    QStyleOptionButton option;
    option.initFrom(button);
    const QSize contents(char_width(button, chars), line_height(button, lines));
    button->setFixedSize(
        button->style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, button));
}

void set_text_width(QComboBox* combo, int chars) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    // The characters count in the field that shows the text; the frame and the arrow come on
    // top, as wide as the style draws them at any width.
    option.rect = QRect(0, 0, 1000, line_height(combo, 1));
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    combo->setFixedWidth(char_width(combo, chars) + option.rect.width() - field.width());
}

int text_width(const QCheckBox* check, int chars) {
    QStyleOptionButton option;
    option.initFrom(check);
    option.text = check->text();  // so the style counts the gap between tick box and text
    const QSize contents(char_width(check, chars), line_height(check, 1));
    return check->style()->sizeFromContents(QStyle::CT_CheckBox, &option, contents, check).width();
}

}  // namespace app
