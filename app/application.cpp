#include "app/application.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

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
    auto* qtFrench = new QTranslator(&app);
    if (qtFrench->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtFrench);
}

void closeOnQuitSignals(QuitSignals& quit, TfmMain& window) {
    QObject::connect(&quit, &QuitSignals::requested, &window, &QWidget::close);
    QObject::connect(&quit, &QuitSignals::held, &window, &TfmMain::stopWork);
}

} // namespace melodex
