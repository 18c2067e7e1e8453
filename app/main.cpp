// Melodex: catalogues MP3 discs and finds a song on the shelf.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "app/application.h"
#include "app/commandline.h"
#include "app/mainwindow.h"
#include "platform/files.h"
#include "platform/qt/desktop_qt.h"
#include "platform/qt/quitsignals.h"

int main(int argc, char* argv[]) {
    // A search from a terminal needs no display and makes no window.
    if (const std::optional<int> code =
            melodex::runCommandLine(argc, argv, melodex::executablePath(),
                                    melodex::UserPlaces::fromSystem(), std::cout, std::cerr))
        return *code;
    // Qt would abort without a display; say so in a sentence before anything
    // is made.
    if (!melodex::graphicalSessionNamed(argc, argv,
                                        [](const char* name) { return std::getenv(name); })) {
        std::fprintf(stderr, "%s\n", melodex::kNoGraphicalSession);
        return 1;
    }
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
