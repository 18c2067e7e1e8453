#include "app/application.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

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

} // namespace melodex
