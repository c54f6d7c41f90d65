#include "QtMessages.h"

#include <atomic>

namespace {

// Beginnings of warnings nobody can act on while viewing files.
const char* const kNoise[] = {
    // A picture reader probing a truncated or broken file; the load reports its own error.
    "QBuffer::seek: Invalid pos",
    // Sessions without XDG_RUNTIME_DIR, or with one Qt finds fault with: Qt falls back to a
    // folder of its own, and the viewer keeps nothing there anyway.
    "QStandardPaths: XDG_RUNTIME_DIR not set",
    "QStandardPaths: runtime directory '",
    "QStandardPaths: wrong permissions on runtime directory",
};

std::atomic<std::FILE*> sink{stderr};

void Filter(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (IsQtNoise(Type, Message)) return;
    const QString line = qFormatLogMessage(Type, Context, Message);
    std::FILE* out = sink.load();
    std::fprintf(out, "%s\n", line.toLocal8Bit().constData());
    std::fflush(out);
}

}  // namespace

bool IsQtNoise(QtMsgType Type, const QString& Message) {
    if (Type == QtDebugMsg || Type == QtInfoMsg) return true;
    if (Type != QtWarningMsg) return false;  // critical and fatal messages always show
    for (const char* noise : kNoise)
        if (Message.startsWith(QLatin1String(noise))) return true;
    return false;
}

QtMessageHandler InstallQtMessageFilter(std::FILE* Sink) {
    sink.store(Sink);
    return qInstallMessageHandler(Filter);
}
