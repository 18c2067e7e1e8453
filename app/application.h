#pragma once
// The application's set-up, shared by the program and its tests.
class QApplication;

namespace melodex {

class QuitSignals;
class TfmMain;

// The style, the icon and Qt's own texts (context menus, standard buttons) in
// French.
void setUpApplication(QApplication& app);

// The images of the window (icon, arrow, check mark): they live in a static
// library's resources, which the link would otherwise drop.
void initApplicationResources();

// The quit signals close the window once the command under way has ended, and
// stop its long work (a disc being catalogued) meanwhile.
void closeOnQuitSignals(QuitSignals& quit, TfmMain& window);

} // namespace melodex
