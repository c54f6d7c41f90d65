// Process entry: the command line, Qt's messages and French texts, the application object, its
// title, the windows, the message loop.
#include <memory>

#include "Application.h"
#include "CommandLine.h"
#include "FenAbout.h"
#include "MainForm.h"
#include "QtFrench.h"
#include "QtMessages.h"

int main(int argc, char** argv) {
    // --help, --version and refused options need no display: answered before the application
    // object exists, so they work on a terminal without one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (const int code = RunWithoutWindow(ParseCommandLine(arguments)); code >= 0) return code;

    InstallQtMessageFilter();
    TQtApplication app(argc, argv);
    InstallQtFrench(app);
    std::unique_ptr<TForm1> mainWindow;
    // A dialog of the main window, so destroyed first: declared after it.
    std::unique_ptr<TFAboutBox> aboutBox;
    // Whatever escapes the start or the loop is shown like any other error; the program then
    // ends normally.
    Application->Guard([&] {
        Application->SetTitle("Le Mirandel");
        mainWindow = std::make_unique<TForm1>(QCoreApplication::arguments());
        Form1 = mainWindow.get();
        aboutBox = std::make_unique<TFAboutBox>(mainWindow.get());
        FAboutBox = aboutBox.get();
        Form1->show();
        Application->Run();
    });
    FAboutBox = nullptr;
    Form1 = nullptr;
    return 0;
}
