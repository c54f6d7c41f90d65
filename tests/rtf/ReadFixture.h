// Reading RTF fixtures in the tests of the reader's units, and looking into what they made.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <memory>
#include <string>

#include "RtfReader.h"

// Loaded owns the document it reads into, and result stays NotRtf until Read overwrites it; Text
// joins the document's blocks with line breaks.
struct Loaded {
    std::unique_ptr<QTextDocument> doc = std::make_unique<QTextDocument>();
    rtf::ReadResult result = rtf::ReadResult::NotRtf;
    QString Text() const { return doc->toPlainText(); }
};

// The byte count comes from the string's size, not from a terminating zero, so a fixture may hold
// zero bytes.
inline Loaded Read(const std::string& rtf, const rtf::ReadLimits& limits = rtf::ReadLimits()) {
    Loaded l;
    l.result = rtf::ReadRtf(rtf.data(), rtf.size(), l.doc.get(), limits);
    return l;
}

// Character format of the first character of the first occurrence of needle.
inline QTextCharFormat FormatAt(const QTextDocument& doc, const QString& needle) {
    QTextCursor c = doc.find(needle);
    // A missing needle records a failure but does not stop the test; the cursor is still used
    // below.
    EXPECT_FALSE(c.isNull()) << needle.toStdString();
    // A cursor's charFormat is that of the character before its position, so one past the match's
    // start gives its first character: a match at 5 reads the format at 6, the format of character
    // 5.
    c.setPosition(c.selectionStart() + 1);
    return c.charFormat();
}

inline QTextBlockFormat BlockOf(const QTextDocument& doc, const QString& needle) {
    // There is no check here; a missing needle yields a null cursor and an invalid block.
    return doc.find(needle).block().blockFormat();
}

inline QString CellText(QTextTable* t, int row, int col) {
    const QTextTableCell cell = t->cellAt(row, col);
    QTextCursor c = cell.firstCursorPosition();
    // The selection spans the whole cell, so a cell of several paragraphs returns them joined by
    // U+2029 paragraph separators.
    c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return c.selectedText();
}

inline std::string Hex(const QByteArray& bytes) {
    return bytes.toHex().toStdString();
}

inline QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save leaves the returned array empty.
    image.save(&buffer, format);
    return bytes;
}

inline QImage TestImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    return image;
}
