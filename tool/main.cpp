// Process entry of mirandel-outil. Drawing pictures and laying out text needs Qt's graphical side
// but no display: the offscreen platform stands in unless the caller chose one. The hex dump
// needs neither and starts without it.
#include <QGuiApplication>
#include <cstring>
#include <memory>

#include "Commands.h"

namespace {
// Qt's own notes (a missing runtime folder, a font it substitutes) are not the user's business
// on a command line: the program's messages say what matters.
void KeepSeriousMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}
}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(KeepSeriousMessages);
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && std::strcmp(argv[1], "hex") == 0) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    return outil::Run(QCoreApplication::arguments().mid(1));
}
