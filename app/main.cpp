// Melodex: catalogues MP3 discs and finds a song on the shelf.
#include <QApplication>

#include "app/application.h"
#include "app/mainwindow.h"
#include "platform/files.h"
#include "platform/qt/desktop_qt.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    melodex::setUpApplication(app);
    melodex::QtDesktop desktop;
    melodex::TfmMain fmMain(desktop, melodex::executablePath(), melodex::UserPlaces::fromSystem());
    fmMain.show();
    QApplication::exec();
    fmMain.shutDown();
    return 0;
}
