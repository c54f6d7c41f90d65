// Hostile files and what they may cost. A row builds a small file in the test, has the view the
// program would pick for it (the picture control by the file's extension, the text view for
// .txt and .rtf) load it and paint it once, and holds the cost to one rule for every row: a
// constant plus a multiple of the file's size, for the memory held at once and for the work
// counted. Whether a file loads or is refused is the row's to say; either way it must stay
// within the rule.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <functional>

#include "CostMeter.h"
#include "ExtCtrls.h"
#include "RichEdit.h"
#include "SysUtils.h"

struct CostBound {
    uint64_t constant;  // bytes or units
    uint64_t multiple;  // per byte of the file
    uint64_t For(uint64_t fileSize) const { return constant + multiple * fileSize; }
};

// kRefused: refused from its size or first bytes, before it is read, so held to the rule's
// constants; kRefusedOnceRead: refused after its bytes were read, held to the rule at its size.
enum class Outcome { kLoads, kRefused, kRefusedOnceRead, kEither };

struct HostileFile {
    const char* name;  // a file name: its extension picks the view and the reader
    std::function<QByteArray()> build;
    Outcome outcome = Outcome::kEither;
    // When above the built bytes' size, the file is extended with zeros to this size (a sparse
    // file: a huge file costs the test nothing to make).
    int64_t sparseSize = 0;
};

struct LoadAndPaint {
    Cost cost;
    bool loaded = false;
    QString error;  // the message of the error the load raised, if any
};

inline bool IsTextFile(const QString& path) {
    return path.endsWith(QLatin1String(".txt")) || path.endsWith(QLatin1String(".rtf"));
}

// Loads `path` into a view of 320 x 240 and paints it once, measuring both: the picture control
// stretching the picture, or the text view as the program sets it up.
inline LoadAndPaint MeasureLoadAndPaint(const QString& path) {
    TImage picture;
    TRichEdit text;
    QWidget* view = &picture;
    if (IsTextFile(path)) {
        view = &text;
        text.SetScrollBars(ssBoth);
        text.SetWordWrap(false);
    }
    picture.SetStretch(true);
    view->resize(320, 240);
    // Shown (off screen), as a view only paints its picture when it is visible.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    (void)view->grab();  // the control's own surface is not the file's cost
    LoadAndPaint result;
    CostMeter meter;
    try {
        if (view == &text)
            text.Lines->LoadFromFile(path);
        else
            picture.Picture()->LoadFromFile(path);
        result.loaded = true;
    } catch (const Exception& e) {
        result.error = e.Message();
    }
    (void)view->grab();
    result.cost = meter.Read();
    return result;
}

// Writes the row's file into `dir` and answers its path; `size` receives the file's size.
inline QString WriteHostileFile(const QTemporaryDir& dir, const HostileFile& row, uint64_t* size) {
    const QByteArray bytes = row.build();
    const QString path = QDir(dir.path()).filePath(QString::fromUtf8(row.name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
        if (row.sparseSize > bytes.size()) file.resize(row.sparseSize);
    }
    *size = uint64_t(file.size());
    return path;
}
