// Reading back what a QTextDocument holds: its tables and its pictures.
#pragma once

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <vector>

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
