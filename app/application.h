#pragma once
// The application's set-up, shared by the program and its tests.
#include <QMargins>
#include <QRect>
#include <functional>

class QApplication;
class QWidget;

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

// What the program says, and then ends with exit code 1, when it is started
// outside any graphical session.
inline constexpr const char* kNoGraphicalSession =
    "Melodex a besoin d'une session graphique (ni DISPLAY ni WAYLAND_DISPLAY n'est défini).";

// Whether Qt may be asked for a window: a display is named (DISPLAY or
// WAYLAND_DISPLAY), or a platform is asked for (QT_QPA_PLATFORM, "-platform" or
// "--platform"), in which case Qt itself reports what goes wrong with it. env
// reads a variable of the environment (nullptr when it is not set).
bool graphicalSessionNamed(int argc, const char* const* argv,
                           const std::function<const char*(const char*)>& env);

// A window's outer rectangle, frame included, moved as little as it takes,
// and made smaller only if it must be, to lie whole in available; unchanged
// where it already does.
QRect fitInside(const QRect& outer, const QRect& available);

// Puts a top-level window at place (its frame's top-left corner) with a client
// area of size, or as near to that as the available area of the screen that
// holds place allows. The frame is the system's once it knows it, else frame.
void placeOnScreen(QWidget& window, const QPoint& place, const QSize& size, const QMargins& frame);

} // namespace melodex
