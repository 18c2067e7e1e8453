/*
 * Gets Qt ready for the main window and settles where that window lands. graphicalSessionNamed
 * needs no QApplication and is meant to run before one exists, while setUpApplication needs it
 * built. placeOnScreen grows the client size by the frame, has fitInside bring the outer rectangle
 * into the screen's free area, then takes the frame off again.
 */
#include "app/application.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QStyleFactory>
#include <QTranslator>
#include <QWindow>
#include <algorithm>
#include <cstring>

#include "app/mainwindow.h"
#include "platform/qt/quitsignals.h"

// Outside any namespace, as Qt's resource macro requires.
static void initResources() {
    Q_INIT_RESOURCE(melodex);
}

namespace melodex {

void initApplicationResources() {
    initResources();
}

void setUpApplication(QApplication& app) {
    initApplicationResources();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/melodex.png")));
    // Owned by app, so it outlives this call as an installed translator must. If nothing loads,
    // Qt's texts simply stay untranslated.
    auto* qtFrench = new QTranslator(&app);
    if (qtFrench->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtFrench);
}

void closeOnQuitSignals(QuitSignals& quit, TfmMain& window) {
    QObject::connect(&quit, &QuitSignals::requested, &window, &QWidget::close);
    QObject::connect(&quit, &QuitSignals::held, &window, &TfmMain::stopWork);
}

bool graphicalSessionNamed(int argc, const char* const* argv,
                           const std::function<const char*(const char*)>& env) {
    // A variable that is set but empty counts as not set.
    const auto set = [&env](const char* name) {
        const char* value = env(name);
        return value && *value;
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return true;
    // Qt takes its own options with one dash or two.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

QRect fitInside(const QRect& outer, const QRect& available) {
    if (available.isEmpty()) return outer;
    // Shrinking comes first: std::clamp needs its upper bound not below its lower one, which holds
    // only once r is no larger than available. For an area 1920 wide from 0, a window 400 wide at
    // 1800 moves to 1520.
    QRect r(outer.topLeft(), outer.size().boundedTo(available.size()));
    r.moveLeft(
        std::clamp(r.left(), available.left(), available.left() + available.width() - r.width()));
    r.moveTop(
        std::clamp(r.top(), available.top(), available.top() + available.height() - r.height()));
    return r;
}

void placeOnScreen(QWidget& window, const QPoint& place, const QSize& size, const QMargins& frame) {
    QMargins margins = frame;
    if (const QWindow* handle = window.windowHandle(); handle && !handle->frameMargins().isNull())
        margins = handle->frameMargins();
    QRect outer(place, size.grownBy(margins));
    QScreen* screen = QGuiApplication::screenAt(place);
    // No screen holds a point outside them all, such as one on an unplugged monitor.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) outer = fitInside(outer, screen->availableGeometry());
    // A window's place is its frame's, its size its client area's.
    window.move(outer.topLeft());
    window.resize(outer.size().shrunkBy(margins));
}

} // namespace melodex
