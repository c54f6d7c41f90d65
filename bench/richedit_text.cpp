// A 20 MB plain text file in the rich-text view: how long it takes to open, and what a scroll
// costs once it is open (a repaint at the top, the middle and the end), beside Qt's plain-text
// editor, which is built for long texts, on the same file in the same run.
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <chrono>
#include <cstdio>
#include <functional>

#include "RichEdit.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(const std::function<void()>& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QString MakeText(qint64 bytes) {
    QString text;
    text.reserve(bytes);
    const QString line = QString::fromUtf8(
        "Le Mirandel affiche ce fichier de texte ligne après ligne, numéro %1, sans rien "
        "perdre.\n");
    for (int i = 0; text.size() < bytes; ++i) text += line.arg(i);
    return text;
}

// Repaints at three scroll positions and answers the slowest.
double ScrollCost(QAbstractScrollArea* view) {
    QScrollBar* bar = view->verticalScrollBar();
    double worst = 0;
    for (int target : {0, bar->maximum() / 2, bar->maximum()}) {
        worst = std::max(worst, Ms([&] {
                             bar->setValue(target);
                             view->grab();
                         }));
    }
    return worst;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath("long.txt");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(MakeText(20 * 1000 * 1000).toUtf8());
    }

    TRichEdit rich;
    rich.resize(447, 175);
    rich.show();
    const double richOpen = Ms([&] {
        rich.Lines->LoadFromFile(path);
        rich.grab();
    });
    const double richScroll = ScrollCost(&rich);

    QPlainTextEdit plain;
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.resize(447, 175);
    plain.show();
    const double plainOpen = Ms([&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        plain.setPlainText(QString::fromUtf8(f.readAll()));
        plain.grab();
    });
    const double plainScroll = ScrollCost(&plain);

    std::printf(
        "20 MB text: open + first paint  TRichEdit %8.0f ms   QPlainTextEdit %8.0f ms  (x%.2f)\n",
        richOpen, plainOpen, plainOpen / richOpen);
    std::printf("            slowest scroll paint TRichEdit %8.1f ms   QPlainTextEdit %8.1f ms\n",
                richScroll, plainScroll);
    return 0;
}
