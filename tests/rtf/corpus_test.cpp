// Every sample RTF file against the text an office suite exports from it: the text the view
// shows, whitespace normalised, must stay at least as similar as the floor kept for the file in
// rtf-reference/similarity.tsv.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTextDocument>
#include <cmath>
#include <vector>

#include "DocumentProbe.h"
#include "RichEdit.h"

namespace {

QString DataPath(const QString& name) {
    return QString(MIRANDEL_TEST_DATA "/") + name;
}

// Runs of whitespace (line breaks, tabs between cells included) become one space.
QString Normalised(const QString& text) {
    QString out = text;
    out.remove(QChar(0xFEFF));
    return out.simplified();
}

// 2 * (characters in common) / (length of both), as a longest common subsequence found by
// Myers' greedy diff. Gives up with -1 once more than maxEdits insertions and deletions would
// be needed, which keeps a bad result from costing quadratic time.
double Similarity(QStringView a, QStringView b, qsizetype maxEdits) {
    const qsizetype n = a.size(), m = b.size();
    if (n + m == 0) return 1.0;
    maxEdits = std::min(maxEdits, n + m);
    const qsizetype offset = maxEdits + 1;
    std::vector<qsizetype> furthest(size_t(2 * maxEdits + 3), 0);
    for (qsizetype d = 0; d <= maxEdits; ++d) {
        for (qsizetype k = -d; k <= d; k += 2) {
            const qsizetype down = furthest[size_t(k + 1 + offset)];
            const qsizetype right = furthest[size_t(k - 1 + offset)];
            qsizetype x = (k == -d || (k != d && right < down)) ? down : right + 1;
            qsizetype y = x - k;
            while (x < n && y < m && a[x] == b[y]) ++x, ++y;
            furthest[size_t(k + offset)] = x;
            if (x >= n && y >= m) return 1.0 - double(d) / double(n + m);
        }
    }
    return -1.0;
}

struct Floor {
    QString file;
    double floor = 1.0;
};

std::vector<Floor> Floors() {
    QFile f(DataPath("rtf-reference/similarity.tsv"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<Floor> out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 2) continue;
        out.push_back({QString::fromUtf8(fields[0]), fields[1].toDouble()});
    }
    return out;
}

QString ReferenceText(const QString& name) {
    QFile f(DataPath("rtf-reference/" + name + ".txt"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

QString ViewText(const QString& name) {
    TRichEdit edit;
    edit.Lines->LoadFromFile(DataPath("rtf/" + name + ".rtf"));
    return ShownText(*edit.document());
}

TEST(RtfCorpus, EveryFileHasAFloor) {
    QStringList listed;
    for (const Floor& f : Floors()) listed << f.file + ".rtf";
    listed.sort();
    QStringList files = QDir(DataPath("rtf")).entryList({"*.rtf"}, QDir::Files, QDir::Name);
    EXPECT_EQ(listed, files);
}

TEST(RtfCorpus, ViewTextIsAsCloseToTheOfficeExportAsItsFloor) {
    for (const Floor& f : Floors()) {
        SCOPED_TRACE(f.file.toStdString());
        const QString shown = Normalised(ViewText(f.file));
        const QString reference = Normalised(ReferenceText(f.file));
        const qsizetype total = shown.size() + reference.size();
        const auto maxEdits = qsizetype(std::ceil((1.0 - f.floor) * double(total))) + 1;
        const double similarity = Similarity(shown, reference, maxEdits);
        std::printf(
            "%-32s similarity %s (floor %.3f)\n", qPrintable(f.file),
            similarity < 0 ? "below floor" : qPrintable(QString::number(similarity, 'f', 4)),
            f.floor);
        EXPECT_GE(similarity, f.floor);
    }
}

}  // namespace
