/*
 * Finds Qt's French catalogue in the first of two folders that holds it and installs it as a
 * translator owned by the application.
 */
#include "QtFrench.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

QString QtFrenchCatalogue() {
    const QString name = QStringLiteral("qtbase_fr.qm");
    for (const QString& folder : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                  QStringLiteral("/usr/share/qt6/translations")}) {
        const QString path = folder + u'/' + name;
        if (QFileInfo(path).isFile()) return path;
    }
    return QString();
}

bool InstallQtFrench(QCoreApplication& Application) {
    const QString catalogue = QtFrenchCatalogue();
    if (catalogue.isEmpty()) return false;
    auto* translator = new QTranslator(&Application);
    // A translator that fails to load or install is deleted at once, so none stays attached to the
    // application.
    if (!translator->load(catalogue) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
