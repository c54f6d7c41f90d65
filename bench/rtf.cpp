// Load time of RTF documents through our reader, on the 683 KB Word manual of the samples and on a
// 20 MB generated document (formatted paragraphs, accents, \u characters, tables).
//
// No RTF reader is used as a peer: the product must not lean on one. The peers are Qt's own
// readers building the same QTextDocument from the same content, in paired rounds (see
// paired.h): its HTML reader (setHtml) on compact HTML of the document we read, and on the far
// longer HTML that Qt itself writes for it, and its plain-text loader (setPlainText, the floor:
// text without any formatting, shown for reference).
//
// The manual is also measured read and laid out at a page's width, as the view shows it: the
// faces the fonts of a document are drawn with are chosen while our reader reads (the first
// document of a process also loads the font configuration), while Qt's HTML reader leaves them
// to the layout; laid out, every contender has paid for its fonts. And read as the first
// document of a process whose window has drawn its texts, as in the viewer, where the window's
// lists and labels are drawn before any file is opened: the font configuration is loaded then,
// for every contender alike.
//
//   bench_rtf
//   bench_rtf --first-use ours|compact|qthtml|plain FILE [layout|window]
//                                                      one load in this fresh process
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RichEdit.h"
#include "RtfReader.h"
#include "paired.h"

namespace {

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

// Compact HTML for a document: the same paragraphs, tables and character formatting as the
// document holds (alignment, indents and spacing of paragraphs; bold, italic, underline, colour,
// size and family of runs; the frame, padding, column widths, merged cells, borders and
// backgrounds of tables, nested tables within their cells), each said once where it changes, as a
// careful writer would produce it, instead of the full style of every fragment that Qt's own writer
// repeats.
void WriteBlock(const QTextBlock& block, QString& out) {
    const QTextBlockFormat f = block.blockFormat();
    QString style;
    if (f.leftMargin() != 0) style += QString("margin-left:%1px;").arg(f.leftMargin());
    if (f.textIndent() != 0) style += QString("text-indent:%1px;").arg(f.textIndent());
    if (f.topMargin() != 0) style += QString("margin-top:%1px;").arg(f.topMargin());
    if (f.bottomMargin() != 0) style += QString("margin-bottom:%1px;").arg(f.bottomMargin());
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    const char* align = a & Qt::AlignJustify   ? " align=justify"
                        : a & Qt::AlignHCenter ? " align=center"
                        : a & Qt::AlignRight   ? " align=right"
                                               : "";
    out += "<p" + QString(align) + (style.isEmpty() ? "" : " style=\"" + style + "\"") + ">";
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat c = fragment.charFormat();
        QString span;
        if (c.hasProperty(QTextFormat::ForegroundBrush))
            span += "color:" + c.foreground().color().name() + ";";
        if (c.hasProperty(QTextFormat::FontPointSize))
            span += QString("font-size:%1pt;").arg(c.fontPointSize());
        if (c.hasProperty(QTextFormat::FontFamilies))
            span += "font-family:" + c.fontFamilies().toStringList().value(0) + ";";
        QString open, close;
        if (c.fontWeight() > QFont::Normal) open += "<b>", close.prepend("</b>");
        if (c.fontItalic()) open += "<i>", close.prepend("</i>");
        if (c.fontUnderline()) open += "<u>", close.prepend("</u>");
        if (!span.isEmpty()) open += "<span style=\"" + span + "\">", close.prepend("</span>");
        out += open + fragment.text().toHtmlEscaped() + close;
    }
    out += "</p>\n";
}

// The style of a cell: its background, vertical alignment and the sides of its border.
QString CellStyle(const QTextTableCellFormat& f) {
    QString style;
    if (f.hasProperty(QTextFormat::BackgroundBrush))
        style += "background-color:" + f.background().color().name() + ";";
    if (f.verticalAlignment() == QTextCharFormat::AlignMiddle) style += "vertical-align:middle;";
    if (f.verticalAlignment() == QTextCharFormat::AlignBottom) style += "vertical-align:bottom;";
    const auto side = [&](const char* name, qreal width, QTextFrameFormat::BorderStyle line,
                          const QBrush& brush) {
        static const char* const kLines[] = {"none",   "dotted",   "dashed",       "solid",
                                             "double", "dot-dash", "dot-dot-dash", "groove",
                                             "ridge",  "inset",    "outset"};
        if (width <= 0 || line == QTextFrameFormat::BorderStyle_None) return;
        style += QString("border-%1:%2px %3 %4;")
                     .arg(name)
                     .arg(width)
                     .arg(kLines[std::clamp(int(line), 0, 10)])
                     .arg(brush.color().name());
    };
    side("top", f.topBorder(), f.topBorderStyle(), f.topBorderBrush());
    side("left", f.leftBorder(), f.leftBorderStyle(), f.leftBorderBrush());
    side("bottom", f.bottomBorder(), f.bottomBorderStyle(), f.bottomBorderBrush());
    side("right", f.rightBorder(), f.rightBorderStyle(), f.rightBorderBrush());
    return style;
}

// A table with what its format and its cells hold: frame, padding, alignment, column widths,
// merged cells and each cell's style.
void WriteTable(QTextTable* table, QString& out) {
    const QTextTableFormat f = table->format();
    const QList<QTextLength> widths = f.columnWidthConstraints();
    out += QString("<table border=%1 cellpadding=%2").arg(f.border()).arg(f.cellPadding());
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter) out += " align=center";
    if (a & Qt::AlignRight) out += " align=right";
    if (f.borderCollapse()) out += " style=\"border-collapse:collapse\"";
    out += ">\n";
    for (int row = 0; row < table->rows(); ++row) {
        out += "<tr>";
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            if (cell.row() != row || cell.column() != column) continue;  // spanned
            qreal width = 0;
            for (int c = column; c < column + cell.columnSpan() && c < widths.size(); ++c)
                width += widths[c].rawValue();
            out += "<td";
            if (width > 0) out += QString(" width=%1").arg(width);
            if (cell.columnSpan() > 1) out += QString(" colspan=%1").arg(cell.columnSpan());
            if (cell.rowSpan() > 1) out += QString(" rowspan=%1").arg(cell.rowSpan());
            if (const QString style = CellStyle(cell.format().toTableCellFormat());
                !style.isEmpty())
                out += " style=\"" + style + "\"";
            out += ">";
            for (auto in = cell.begin(); !in.atEnd(); ++in) {
                if (auto* nested = qobject_cast<QTextTable*>(in.currentFrame()))
                    WriteTable(nested, out);
                else if (in.currentBlock().isValid())
                    WriteBlock(in.currentBlock(), out);
            }
            out += "</td>";
        }
        out += "</tr>\n";
    }
    out += "</table>\n";
}

void WriteFrame(QTextFrame* frame, QString& out) {
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (auto* table = qobject_cast<QTextTable*>(it.currentFrame()))
            WriteTable(table, out);
        else if (it.currentFrame())
            WriteFrame(it.currentFrame(), out);
        else
            WriteBlock(it.currentBlock(), out);
    }
}

QString CompactHtml(QTextDocument& document) {
    QString out = "<html><body>\n";
    WriteFrame(document.rootFrame(), out);
    return out + "</body></html>\n";
}

// The inputs of one document, written to files for the first-use children.
struct Inputs {
    QString rtf, qtHtml, compactHtml, plain;  // paths
};

void Save(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

QByteArray Load(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One load by a contender: ours from RTF, Qt from HTML or plain text; with `layOut`, the document
// is then laid out at the width of a page on screen.
void LoadInto(const std::string& contender, const QByteArray& input, bool layOut = false) {
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    if (contender == "ours")
        rtf::ReadRtf(input.constData(), size_t(input.size()), &doc);
    else if (contender == "plain")
        doc.setPlainText(QString::fromUtf8(input));
    else
        doc.setHtml(QString::fromUtf8(input));
    if (layOut) {
        doc.setTextWidth(800);
        (void)doc.size();
    }
}

// How a first-use child prepares before its one load: nothing (a fresh process), or as the
// viewer does before any file is opened, a window with text drawn.
enum class Before { kNothing, kWindow };

void DrawAWindow() {
    QLabel label(QStringLiteral("Le Mirandel : lecteurs, dossiers, fichiers"));
    (void)label.grab();
}

// `withQtHtml`: Qt's own HTML of a 20 MB document takes Qt ten seconds a load; it is measured on
// the manual only. `layOut`: each load is followed by the layout of the document. `before`: what
// each first-use child does before its load.
void Compare(const char* what, const QByteArray& rtf, const QDir& dir, bool withQtHtml,
             bool layOut = false, Before before = Before::kNothing) {
    QTextDocument reference;
    rtf::ReadRtf(rtf.constData(), size_t(rtf.size()), &reference);
    const QByteArray qtHtml = reference.toHtml().toUtf8();
    const QByteArray compact = CompactHtml(reference).toUtf8();
    const QByteArray text = reference.toPlainText().toUtf8();
    std::printf(
        "%s: %.1f MB of RTF, %d paragraphs; Qt's HTML %.1f MB, compact HTML %.1f MB, "
        "text %.1f MB\n",
        what, rtf.size() / 1e6, reference.blockCount(), qtHtml.size() / 1e6, compact.size() / 1e6,
        text.size() / 1e6);
    struct Side {
        std::string name, key;
        QByteArray input;
        bool compared;
    };
    std::vector<Side> sides{{"our RTF reader", "ours", rtf, true},
                            {"Qt setHtml, compact HTML", "compact", compact, true}};
    if (withQtHtml) sides.push_back({"Qt setHtml, Qt's own HTML", "qthtml", qtHtml, true});
    sides.push_back({"Qt setPlainText (the floor)", "plain", text, false});
    std::vector<bench::Contender> contenders;
    std::vector<std::string> names;
    std::vector<bool> compared;
    std::vector<std::string> paths;
    for (const Side& side : sides) {
        contenders.push_back(
            {side.name, [&side, layOut] { LoadInto(side.key, side.input, layOut); }});
        names.push_back(side.name);
        compared.push_back(side.compared);
        paths.push_back(dir.filePath(QString::number(paths.size())).toStdString());
        Save(QString::fromStdString(paths.back()), side.input);
    }
    const bench::Rounds steady = bench::Steady(contenders);
    const bench::Rounds first = bench::FirstUse(names, [&](size_t c) {
        std::vector<std::string> args{sides[c].key, paths[c]};
        if (layOut) args.push_back("layout");
        if (before == Before::kWindow) args.push_back("window");
        return args;
    });
    bench::Report(what, steady, first, compared);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (bench::IsFirstUseChild(argc, argv)) {
        if (argc != 4 && argc != 5) return 2;
        const QByteArray input = Load(argv[3]);
        const bool layOut = argc == 5 && std::strcmp(argv[4], "layout") == 0;
        if (argc == 5 && std::strcmp(argv[4], "window") == 0) DrawAWindow();
        return bench::FirstUseChild([&] { LoadInto(argv[2], input, layOut); });
    }
    const QString manual = MIRANDEL_TEST_DATA "/rtf/libdds_DLL_manual_tables.rtf";
    const QByteArray manualBytes = Load(manual);
    if (manualBytes.isEmpty()) {
        std::fprintf(stderr, "missing sample file\n");
        return 1;
    }
    std::printf(
        "Loading a QTextDocument (ratio = the peer's time / ours, median of %d paired "
        "rounds; above 1, ours is faster)\n\n",
        bench::kRounds);
    QTemporaryDir dir;
    Compare("Word manual (libdds_DLL_manual_tables.rtf)", manualBytes, QDir(dir.path()), true);
    Compare("Word manual, read and laid out", manualBytes, QDir(dir.path()), true, true);
    Compare("Word manual, read after the window has drawn its texts", manualBytes, QDir(dir.path()),
            true, false, Before::kWindow);
    Compare("Generated document, 20 MB", QByteArray::fromStdString(GenerateRtf(20u << 20)),
            QDir(dir.path()), false);

    // The whole path of the rich-text view: open, read, parse, swap into the control.
    TRichEdit edit;
    std::vector<double> loads;
    for (int i = 0; i < bench::kRounds; ++i)
        loads.push_back(bench::Seconds([&] { edit.Lines->LoadFromFile(manual); }));
    std::printf("TRichEdit::Lines->LoadFromFile(Word manual): first %.1f ms, median %.1f ms\n",
                loads[0] * 1e3, bench::Median(loads) * 1e3);
    return 0;
}
