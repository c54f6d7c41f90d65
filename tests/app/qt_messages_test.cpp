// Qt's messages reach the terminal only when a user can act on them.
#include <gtest/gtest.h>

#include <QBuffer>
#include <cstdio>
#include <string>

#include "QtMessages.h"

namespace {

// Everything written to Sink since it was opened.
std::string Written(std::FILE* Sink) {
    // Flushing first makes buffered output reach the file before rewinding. The read then runs to
    // end of file, which leaves the stream at its end.
    std::fflush(Sink);
    std::rewind(Sink);
    std::string text;
    for (int c; (c = std::fgetc(Sink)) != EOF;) text += char(c);
    return text;
}

// shown is the expected outcome of the filter, so the test expects IsQtNoise to return its
// opposite.
struct MessageCase {
    QtMsgType type;
    const char* message;
    bool shown;
};

// The seek warning and the three runtime-directory warnings are dropped at warning level. The same
// seek text at critical level passes, as does a warning that begins "QBuffer:" but not
// "QBuffer::seek". The debug and info lines here are dropped.
const MessageCase kMessages[] = {
    {QtWarningMsg, "QBuffer::seek: Invalid pos: -12", false},
    {QtWarningMsg, "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-x'",
     false},
    {QtWarningMsg, "QStandardPaths: wrong permissions on runtime directory /run/user/0, 0755",
     false},
    {QtWarningMsg, "QStandardPaths: runtime directory '/x' is not a directory, but a file", false},
    {QtDebugMsg, "QFont: some developer detail", false},
    {QtInfoMsg, "qt.qpa: a plugin's information line", false},
    {QtWarningMsg, "qt.qpa.xcb: could not connect to display :9", true},
    {QtWarningMsg, "QBuffer: a warning that does not begin like the seek one", true},
    {QtCriticalMsg, "QBuffer::seek: Invalid pos: -1", true},  // never dropped at this level
    {QtCriticalMsg, "Could not load the Qt platform plugin \"xcb\"", true},
};

TEST(QtMessages, OnlyWhatAUserCanActOnIsShown) {
    for (const MessageCase& c : kMessages)
        EXPECT_EQ(IsQtNoise(c.type, QString::fromUtf8(c.message)), !c.shown) << c.message;
}

TEST(QtMessages, QtsOwnWarningsGoThroughTheFilter) {
    // A temporary file is the sink so the filtered output can be read back afterwards.
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    const QtMessageHandler previous = InstallQtMessageFilter(sink);
    {
        QBuffer buffer;  // a real reader seeking past the end of its data, as broken icons make it
        buffer.open(QIODevice::ReadOnly);
        // The failing seek makes Qt itself emit the "QBuffer::seek" warning, so the filter is
        // tested on a real message path as well as on the table.
        EXPECT_FALSE(buffer.seek(-12));
    }
    // A warning and a critical of the program's own must reach the sink, each followed by a
    // newline. The debug line must not.
    qWarning("le disque est plein");
    qCritical("lecture impossible");
    qDebug("trace de mise au point");
    // The previous handler is restored before reading, so nothing else is written to the sink and
    // later tests log as before.
    qInstallMessageHandler(previous);
    const std::string text = Written(sink);
    std::fclose(sink);
    EXPECT_EQ(text.find("QBuffer::seek"), std::string::npos) << text;
    EXPECT_EQ(text.find("trace de mise au point"), std::string::npos) << text;
    EXPECT_NE(text.find("le disque est plein\n"), std::string::npos) << text;
    EXPECT_NE(text.find("lecture impossible\n"), std::string::npos) << text;
}

}  // namespace
