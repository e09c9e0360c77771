#include <QApplication>

#include "app/desktop.h"
#include "app/startup.h"
#include "app/update_check.h"

int main(int argc, char* argv[]) {
    // Qt needs argc and argv; the program itself reads no arguments.
    QApplication application(argc, argv);
    return app::run(app::stock_update_settings(), app::system_desktop());
}
