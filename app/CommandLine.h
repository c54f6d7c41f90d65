// The command line, GNU style: arguments that begin with "--" are options, anything else names
// a file, and "--" ends the options. A plain file argument opens in the hex view; "--voir FICHIER"
// shows the file the way a click under the filter entry of its extension would.
#pragma once

#include <QString>
#include <QStringList>

struct TCommandLine {
    enum TAction { kOpenWindow, kPrintHelp, kPrintVersion, kRefuse };
    TAction Action = kOpenWindow;
    // For kOpenWindow: at most one of the two is set. The first file named decides; later file
    // arguments are ignored.
    QString DumpFile;
    QString ViewFile;
    // For kRefuse: what standard error shows, ending with a line break.
    QString Error;
};

// Arguments is the whole command line, the program's own path first.
TCommandLine ParseCommandLine(const QStringList& Arguments);

// The texts of --help and --version, each ending with a line break.
QString HelpText();
QString VersionText();

// Acts on an option that needs no window: prints its text and gives the exit code; returns -1
// when the window is to open.
int RunWithoutWindow(const TCommandLine& Line);
