// Melodex: catalogues MP3 discs and finds a song on the shelf.
#include <QApplication>

#include "app/application.h"
#include "app/mainwindow.h"
#include "platform/files.h"
#include "platform/qt/desktop_qt.h"
#include "platform/qt/quitsignals.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    melodex::setUpApplication(app);
    melodex::QtDesktop desktop;
    // SIGTERM, SIGHUP and SIGINT close the window as its close box does, once
    // the command under way (the start-up's included) has ended; a disc being
    // catalogued meanwhile is left, with nothing written.
    const melodex::TfmMain* window = nullptr;
    melodex::QuitSignals quitSignals([&window] { return !window || window->commandRunning(); });
    melodex::TfmMain fmMain(desktop, melodex::executablePath(), melodex::UserPlaces::fromSystem());
    window = &fmMain;
    desktop.setWindow(&fmMain);
    melodex::closeOnQuitSignals(quitSignals, fmMain);
    fmMain.show();
    QApplication::exec();
    melodex::QuitSignals::closing();
    fmMain.shutDown();
    return 0;
}
