// A 20 MB plain text file in the rich-text view: how long it takes to open, and what a scroll
// costs once it is open (a repaint at the top, the middle and the end), beside Qt's plain-text
// editor, which is built for long texts, on the same file, in paired rounds (see paired.h).
//
//   bench_richedit_text
//   bench_richedit_text --first-use rich|plain FILE   one open in this fresh process
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "RichEdit.h"
#include "paired.h"

namespace {
double Ms(const std::function<void()>& f) {
    return bench::Seconds(f) * 1e3;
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

// Loads the file into a view of the window's size.
void Load(QAbstractScrollArea& view, const QString& path) {
    view.resize(447, 175);
    view.show();
    if (auto* rich = dynamic_cast<TRichEdit*>(&view)) {
        rich->Lines->LoadFromFile(path);
        return;
    }
    auto& plain = dynamic_cast<QPlainTextEdit&>(view);
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    plain.setPlainText(QString::fromUtf8(f.readAll()));
}

// Opens the file in a new view of the given kind and paints it once.
void Open(bool rich, const QString& path) {
    std::unique_ptr<QAbstractScrollArea> view;
    if (rich)
        view = std::make_unique<TRichEdit>();
    else
        view = std::make_unique<QPlainTextEdit>();
    Load(*view, path);
    view->grab();
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (bench::IsFirstUseChild(argc, argv)) {
        if (argc != 4) return 2;
        const bool rich = std::string(argv[2]) == "rich";
        return bench::FirstUseChild([&] { Open(rich, argv[3]); });
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("long.txt");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(MakeText(20 * 1000 * 1000).toUtf8());
    }
    std::printf(
        "A 20 MB text file opened in a new view and painted (ratio = QPlainTextEdit time "
        "/ ours, median of %d paired rounds; above 1, ours is faster)\n\n",
        bench::kRounds);
    const bench::Rounds steady = bench::Steady(
        {{"TRichEdit", [&] { Open(true, path); }}, {"QPlainTextEdit", [&] { Open(false, path); }}});
    const bench::Rounds first = bench::FirstUse({"TRichEdit", "QPlainTextEdit"}, [&](size_t c) {
        return std::vector<std::string>{c == 0 ? "rich" : "plain", path.toStdString()};
    });
    bench::Report("20 MB text: open + first paint", steady, first, {true, true});

    TRichEdit rich;
    QPlainTextEdit plain;
    Load(rich, path);
    Load(plain, path);
    const bench::Rounds scroll = bench::SteadyTimed({"TRichEdit", "QPlainTextEdit"}, [&](size_t c) {
        return ScrollCost(c == 0 ? static_cast<QAbstractScrollArea*>(&rich)
                                 : static_cast<QAbstractScrollArea*>(&plain)) /
               1e3;
    });
    std::printf(
        "slowest of three scroll paints: TRichEdit %.1f ms, QPlainTextEdit %.1f ms "
        "(x%.2f)\n",
        scroll.MedianSeconds(0) * 1e3, scroll.MedianSeconds(1) * 1e3, scroll.Ratio(0, 1));
    bench::Summary("20 MB text: slowest scroll paint", "QPlainTextEdit", scroll.Ratio(0, 1), 0);
    return 0;
}
