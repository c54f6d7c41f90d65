// Metafile pictures in RTF are played by the metafile player registered for "wmf" and "emf".
#include <gtest/gtest.h>

#include "DocumentProbe.h"
#include "RichEdit.h"

namespace {

QString DataFile(const char* name) {
    return QString(MIRANDEL_TEST_DATA "/") + name;
}

TEST(RichEditMetafiles, WmfAndEmfPicturesAppearOnce) {
    for (const char* file : {"rtf/lo_fdo53594_wmf_fr.rtf", "rtf/lo_mathtype_emf.rtf"}) {
        TRichEdit edit;
        edit.Lines->LoadFromFile(DataFile(file));
        EXPECT_EQ(ImageCount(*edit.document()), 1) << file;
    }
}

}  // namespace
