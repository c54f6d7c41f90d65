// tests/tool: mirandel-outil run as a program: each command's output beside what the viewer
// shows for the same file.
//
// Runs the mirandel-outil program as a user or a file manager would, and keeps what it said.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace outil_test {

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

inline Outcome RunOutil(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(MIRANDEL_OUTIL), arguments);
    process.waitForFinished(-1);
    Outcome outcome;
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = process.readAllStandardOutput();
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

inline QString DataFile(const char* relative) {
    return QStringLiteral(MIRANDEL_TEST_DATA "/") + QString::fromUtf8(relative);
}

}  // namespace outil_test
