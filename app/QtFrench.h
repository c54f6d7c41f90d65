// Qt's own texts in French: the context menus of the text views, the standard dialogs and their
// buttons. The window speaks French whatever the user's locale, so Qt's parts of it do too.
#pragma once

#include <QString>

class QCoreApplication;

// Where Qt's French catalogue is looked for: Qt's translations folder, then Debian's.
QString QtFrenchCatalogue();

// Loads the catalogue into Application (which owns the translator). Answers false, and changes
// nothing, when no catalogue is installed: the standard texts then stay in English.
bool InstallQtFrench(QCoreApplication& Application);
