/*
 * Drives widgets by sending Qt events straight to them and by turning the event loop by hand.
 * Typing a character goes through press_key, which offers the key to shortcuts first, and waiting
 * for an active window goes through wait_for, which handles events between looks at its condition.
 */
#include "user_input.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>

// Qt's shortcut map answers key events that come from the window system; a key sent as an event
// reaches it only through this hook, which Qt Gui exports for its own test library.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace apptest {

void click(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // Qt reports the buttons still down after the event, so a release names the left button as
        // its cause but holds none.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

void press_key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    // True means a shortcut took the key, so the widget gets neither press nor release.
    if (qt_sendShortcutOverrideEvent(widget, 0, key, modifiers, text, false, 1)) return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

void type_character(QWidget* widget, QChar c) {
    press_key(widget, Qt::Key_unknown, Qt::NoModifier, QString(c));
}

bool wait_until_active(QWidget* widget) {
    return wait_for([widget] { return widget->isActiveWindow(); }, 5000);
}

bool wait_for(const std::function<bool()>& condition, int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    // The condition is tested before the deadline, so even a zero timeout looks once.
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() leaves deferred deletions alone, so without this line objects given to
        // deleteLater() could outlive the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace apptest
