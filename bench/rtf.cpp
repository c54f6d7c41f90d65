// Load time of RTF documents through our reader, on the 683 KB Word manual of the samples and on a
// 20 MB generated document (formatted paragraphs, accents, \u characters, tables).
//
// No RTF reader is used as a peer: the product must not lean on one. The peers are Qt's own
// readers building the same QTextDocument from the same content: its HTML reader (setHtml, on the
// HTML that Qt writes for the document we read) and its plain-text loader (setPlainText, the
// floor: text without any formatting). All figures come from one run; each is the first load and
// the best of the following ones.
//
//   bench_rtf
#include <QApplication>
#include <QFile>
#include <QTextDocument>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "RichEdit.h"
#include "RtfReader.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
    double first = 0, best = 0;  // milliseconds
};

Timing Measure(const std::function<void()>& run, int repeats = 5) {
    Timing t;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        run();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i == 0) t.first = t.best = ms;
        t.best = std::min(t.best, ms);
    }
    return t;
}

// A long document in the shape of office output: headings, justified paragraphs of French text
// with accents as \'hh, euro signs as \u, italic and coloured runs, and a table every 40
// paragraphs.
std::string GenerateRtf(size_t targetBytes) {
    std::string s =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
        "{\\f1\\fswiss\\fcharset0 Arial;}{\\f2\\froman\\fcharset2 Symbol;}}"
        "{\\colortbl;\\red0\\green0\\blue0;\\red192\\green0\\blue0;\\red0\\green0\\blue160;}\n";
    for (int n = 0; s.size() < targetBytes; ++n) {
        if (n % 40 == 0) {
            s += "\\pard\\plain\\sb240\\sa120\\f1\\fs32\\b Chapitre " + std::to_string(n / 40) +
                 "\\par\n";
        }
        s += "\\pard\\plain\\qj\\li360\\fi-360\\sa120\\f0\\fs24 {\\f2\\'b7}\\tab Le syst\\'e8me "
             "pr\\'e9sente les fichiers {\\i format\\'e9s} et leurs {\\cf2 couleurs}, pour "
             "\\u8364? " +
             std::to_string(n) +
             " par page ; {\\b l\\'e9t\\'e9 dernier} il a fallu r\\'e9\\'e9crire l\\'e2me du "
             "lecteur \\endash\\ sans perdre un octet.\\par\n";
        if (n % 40 == 39) {
            for (int row = 0; row < 4; ++row) {
                s += "\\trowd\\trgaph108\\clbrdrt\\brdrs\\cellx2000\\clbrdrt\\brdrs\\cellx4000"
                     "\\clbrdrt\\brdrs\\cellx6000\\pard\\intbl ";
                for (int col = 0; col < 3; ++col)
                    s += "Cellule " + std::to_string(row * 3 + col) + "\\cell ";
                s += "\\row\n";
            }
        }
    }
    return s + "}";
}

void Report(const char* what, const Timing& ours, const Timing& html, const Timing& plain) {
    std::printf("%s\n", what);
    std::printf("  our RTF reader        first %8.1f ms   best %8.1f ms\n", ours.first, ours.best);
    std::printf("  Qt setHtml (peer)     first %8.1f ms   best %8.1f ms   ours/peer %.2f\n",
                html.first, html.best, ours.best / html.best);
    std::printf("  Qt setPlainText       first %8.1f ms   best %8.1f ms   ours/plain %.2f\n",
                plain.first, plain.best, ours.best / plain.best);
}

void Compare(const char* what, const QByteArray& rtf, int repeats) {
    QTextDocument reference;
    rtf::ReadRtf(rtf.constData(), size_t(rtf.size()), &reference);
    const QString html = reference.toHtml();
    const QString text = reference.toPlainText();
    std::printf("%s: %.1f MB of RTF, %lld characters, %d paragraphs, %.1f MB of HTML\n", what,
                rtf.size() / 1e6, (long long)text.size(), reference.blockCount(),
                html.size() * 2 / 1e6);
    const Timing ours = Measure(
        [&] {
            QTextDocument doc;
            rtf::ReadRtf(rtf.constData(), size_t(rtf.size()), &doc);
        },
        repeats);
    const Timing peer = Measure(
        [&] {
            QTextDocument doc;
            doc.setUndoRedoEnabled(false);
            doc.setHtml(html);
        },
        repeats);
    const Timing plain = Measure(
        [&] {
            QTextDocument doc;
            doc.setUndoRedoEnabled(false);
            doc.setPlainText(text);
        },
        repeats);
    Report(what, ours, peer, plain);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QFile manual(MIRANDEL_TEST_DATA "/rtf/libdds_DLL_manual_tables.rtf");
    if (!manual.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing sample file\n");
        return 1;
    }
    Compare("Word manual (libdds_DLL_manual_tables.rtf)", manual.readAll(), 5);
    // Qt's HTML reader takes about ten seconds a load on the generated document: three will do.
    Compare("Generated document", QByteArray::fromStdString(GenerateRtf(20u << 20)), 3);

    // The whole path of the rich-text view: open, read, parse, swap into the control.
    TRichEdit edit;
    const Timing load = Measure([&] { edit.Lines->LoadFromFile(manual.fileName()); });
    std::printf("TRichEdit::Lines->LoadFromFile(Word manual): first %.1f ms, best %.1f ms\n",
                load.first, load.best);
    return 0;
}
