#include "FilterTable.h"

#include <QFileInfo>
#include <QStringList>

#include "FileCtrl.h"

QString FilterText() {
    QStringList parts;
    for (const TFilterEntry& entry : kFilterEntries)
        parts << QString::fromUtf8(entry.Label) << QString::fromUtf8(entry.Mask);
    return parts.join(u'|');
}

int FilterEntryFor(const QString& FileName) {
    const QString name = QFileInfo(FileName).fileName();
    int best = -1;
    qsizetype bestWidth = 0;
    for (int i = 0; i < kFilterEntryCount; ++i) {
        const QStringList patterns = QString::fromUtf8(kFilterEntries[i].Mask).split(u';');
        // "*.*" fits every file, so it says nothing about this one.
        if (patterns.contains(QLatin1String("*.*"))) continue;
        // The file list's own matching, so that the entry chosen also lists the file.
        if (!MatchesMask(name, QString::fromUtf8(kFilterEntries[i].Mask))) continue;
        if (best < 0 || patterns.size() < bestWidth) {
            best = i;
            bestWidth = patterns.size();
        }
    }
    if (best >= 0) return best;
    for (int i = 0; i < kFilterEntryCount; ++i)
        if (kFilterEntries[i].View == TView::kDump) return i;
    return kFilterEntryCount - 1;
}
