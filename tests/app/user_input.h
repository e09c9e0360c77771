#pragma once

// The user's clicks and keys, sent the way the window system hands them to the program. Plain Qt
// (Widgets and Gui): the tests run on every platform the program is built for, Windows included,
// where there is no Qt Test library.

#include <QString>
#include <QWidget>
#include <Qt>
#include <functional>

namespace apptest {

// A left click in the middle of the widget.
void click(QWidget* widget);

// A key pressed and released in the widget; a shortcut of the widget's window (F5) takes it
// first, as it does when the user presses the key. Text is what the key types, if anything.
void press_key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               const QString& text = {});

// Types one character into the widget, whatever the keyboard.
void type_character(QWidget* widget, QChar c);

// Waits until the widget's window is the active one; false when it is not within 5 seconds.
[[nodiscard]] bool wait_until_active(QWidget* widget);

// Handles events until `condition` holds; false when it does not within `timeout_ms`.
[[nodiscard]] bool wait_for(const std::function<bool()>& condition, int timeout_ms);

}  // namespace apptest
