// tests/rtf: the RTF reader's tests, one home per unit of the reader: the tokenizer, the reader
// on byte fixtures (text, encodings and hostile input in reader_test.cpp; formatting, fonts,
// fields, tables and pictures each in its own file, ReadFixture.h reading the fixtures), metafile
// pictures, the rich-text control on real files, and the sample corpus against text an office
// suite exported from it.
//
// Reading back what a QTextDocument holds: its tables and its pictures.
#pragma once

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <vector>

#include "RtfReader.h"

// Every table of the document, nested ones included.
inline std::vector<QTextTable*> Tables(const QTextDocument& doc) {
    std::vector<QTextTable*> out;
    std::vector<QTextFrame*> frames{doc.rootFrame()};
    while (!frames.empty()) {
        QTextFrame* f = frames.back();
        frames.pop_back();
        if (auto* t = qobject_cast<QTextTable*>(f)) out.push_back(t);
        for (QTextFrame* child : f->childFrames()) frames.push_back(child);
    }
    return out;
}

inline int ImageCount(const QTextDocument& doc) {
    int n = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) ++n;
    return n;
}

// The text a reader sees in the view: paragraphs one per line, each table row on a line of its
// own with its cells separated by tabs (a cell's own paragraphs joined by spaces, a merged cell
// once), pictures and the phonetic guides the reader adds after their base text left out (an
// office suite shows these above the text, and leaves them out of its text export).
inline void AppendShownText(QTextFrame* frame, QString& out);

inline QString ShownBlockText(const QTextBlock& block) {
    QString text;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (const QTextCharFormat f = it.fragment().charFormat();
            !f.isImageFormat() && !f.boolProperty(rtf::kRubyProperty))
            text += it.fragment().text();
    return text;
}

inline QString ShownCellText(const QTextTableCell& cell) {
    QString text;
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            AppendShownText(child, text);
        } else if (it.currentBlock().isValid()) {
            text += ShownBlockText(it.currentBlock());
            text += u' ';
        }
    }
    return text.replace(u'\n', u' ').trimmed();
}

inline void AppendShownText(QTextFrame* frame, QString& out) {
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        for (int r = 0; r < table->rows(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                if (cell.row() == r && cell.column() == c) cells << ShownCellText(cell);
            }
            out += cells.join(u'\t');
            out += u'\n';
        }
        return;
    }
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            AppendShownText(child, out);
        } else if (it.currentBlock().isValid()) {
            out += ShownBlockText(it.currentBlock());
            out += u'\n';
        }
    }
}

inline QString ShownText(const QTextDocument& doc) {
    QString out;
    AppendShownText(doc.rootFrame(), out);
    return out;
}
