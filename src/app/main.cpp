#include <QApplication>

#include "app/desktop.h"
#include "app/startup.h"
#include "app/update_check.h"

int main(int, char* argv[]) {
    // The program reads no arguments, and Qt must not either (-reverse, -style, -platform...):
    // it gets the program's name alone.
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication application(qt_argc, qt_argv);
    return app::run(app::stock_update_settings(), app::system_desktop());
}
