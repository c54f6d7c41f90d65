// Hostile files and what they may cost. A row builds a small file in the test, has the picture
// control load it by its extension and paint it once, and holds the cost to a bound: a constant
// plus a multiple of the file's size, for the memory held at once and for the bytes allocated in
// all (the work). Whether the file loads or is refused is not the point: either way it must stay
// within its bound.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <functional>

#include "CostMeter.h"
#include "ExtCtrls.h"
#include "SysUtils.h"

struct CostBound {
    uint64_t constant;  // bytes
    uint64_t multiple;  // bytes per byte of the file
    uint64_t For(uint64_t fileSize) const { return constant + multiple * fileSize; }
};

struct HostileFile {
    const char* name;  // a file name: its extension picks the reader
    std::function<QByteArray()> build;
    CostBound memory;  // the most held at once
    CostBound work;    // all bytes allocated
};

struct LoadAndPaint {
    Cost cost;
    bool loaded = false;
    QString error;  // the message of the error the load raised, if any
};

// Loads `path` into a picture control of 320 x 240 and paints it once, measuring both.
inline LoadAndPaint MeasureLoadAndPaint(const QString& path) {
    TImage view;
    view.resize(320, 240);
    view.SetStretch(true);
    (void)view.grab();  // the control's own surface is not the file's cost
    LoadAndPaint result;
    CostMeter meter;
    try {
        view.Picture()->LoadFromFile(path);
        result.loaded = true;
    } catch (const Exception& e) {
        result.error = e.Message();
    }
    (void)view.grab();
    result.cost = meter.Read();
    return result;
}

// Writes the row's file into `dir` and answers its path.
inline QString WriteHostileFile(const QTemporaryDir& dir, const HostileFile& row,
                                QByteArray* bytes) {
    *bytes = row.build();
    const QString path = QDir(dir.path()).filePath(QString::fromUtf8(row.name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(*bytes);
    return path;
}
