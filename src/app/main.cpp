#include <QApplication>

#include "app/desktop.h"
#include "app/invocation.h"
#include "app/startup.h"
#include "app/update_check.h"

int main(int argc, char* argv[]) {
    // The program reads its arguments itself, and Qt must not (-reverse, -style, -platform...):
    // it gets the program's name alone.
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication application(qt_argc, qt_argv);
    return app::run(app::command_line_arguments(argc, argv), app::stock_update_settings(),
                    app::system_desktop());
}
