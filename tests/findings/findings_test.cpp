// Every input a fuzz target found breaking a rule, kept so that the rule stays kept: read twice
// into memory filled with two different patterns, each input must give the same pixels both
// times (or be refused), within the memory budget of its size. Files live in
// tests/data/findings/<reader>/; a new finding is one more file there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTextDocument>
#include <functional>
#include <map>

#include "GIFImage.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "Metafile.h"
#include "Pcxctrl.h"
#include "ReadTwice.h"
#include "RtfReader.h"

namespace {

using Reader = std::function<readcheck::Outcome(const QByteArray&)>;

const uint8_t* Bytes(const QByteArray& data) {
    return reinterpret_cast<const uint8_t*>(data.constData());
}

template <class TGraphicClass>
readcheck::Outcome Picture(const QByteArray& data) {
    return readcheck::LoadTwice<TGraphicClass>(Bytes(data), size_t(data.size()));
}

// A GIF's frames are compared by their colour indexes: drawing a multi-frame picture would start
// its animation.
readcheck::Outcome Gif(const QByteArray& data) {
    return readcheck::LoadTwice<TGIFImage>(Bytes(data), size_t(data.size()),
                                           readcheck::FrameDigests);
}

readcheck::Outcome Rtf(const QByteArray& data) {
    return readcheck::ReadTwice(size_t(data.size()), [&]() -> std::optional<QByteArray> {
        QTextDocument document;
        rtf::ReadRtf(data.constData(), size_t(data.size()), &document);
        return readcheck::PicturePixels(document);
    });
}

const std::map<QString, Reader>& Readers() {
    static const std::map<QString, Reader> readers = {
        {"bmp", Picture<TBitmap>},
        {"gif", Gif},
        {"icon", Picture<TIcon>},
        {"jpeg", Picture<TJPEGImage>},
        {"metafile", Picture<TMetafile>},
        {"pcx", Picture<TPCXBitmap>},
        {"rtf", Rtf},
    };
    return readers;
}

TEST(FuzzFindings, EveryFindingReadsTheSameTwiceWithinItsBudget) {
    readcheck::InstallHeapWatch();
    const QDir root(MIRANDEL_TEST_DATA "/findings");
    int files = 0;
    for (const QString& kind : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ASSERT_TRUE(Readers().count(kind)) << "no reader for findings/" << kind.toStdString();
        const QDir folder(root.filePath(kind));
        for (const QString& name : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const readcheck::Outcome outcome = Readers().at(kind)(file.readAll());
            const std::string what = (kind + "/" + name).toStdString();
            EXPECT_TRUE(outcome.samePixels) << what << ": pixels depend on unwritten memory";
            EXPECT_TRUE(outcome.WithinBudget())
                << what << ": held " << outcome.spent << " bytes, budget " << outcome.budget;
            ++files;
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
