#include <QApplication>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/invocation.h"
#include "app/startup.h"
#include "app/update_check.h"

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments = app::command_line_arguments(argc, argv);
    const app::Desktop desktop = app::system_desktop();
    // Before the toolkit starts, so that --help works without a display.
    if (app::print_usage_if_asked(arguments, desktop)) return 0;
    // The program reads its arguments itself, and Qt must not (-reverse, -style, -platform...):
    // it gets the program's name alone.
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication application(qt_argc, qt_argv);
    return app::run(arguments, app::stock_update_settings(), desktop);
}
