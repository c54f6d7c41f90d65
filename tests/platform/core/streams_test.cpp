/*
 * Exercises the stream and file layer: memory streams' reading, seeking, growth and allocation
 * failures, file opening under share modes, MulDiv rounding, French texts for system error
 * numbers, and TPersistent::Assign. Errors are checked by exception type and by the exact French
 * message they carry, so changing any message text breaks these tests. FileOpen reports failure by
 * answering -1, while TFileStream raises an exception.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "ErrorTexts.h"
#include "Streams.h"

namespace {

// From position 4 of a 6-byte stream, only 2 bytes remain, so Read answers 2 rather than the 8
// asked; the next Read answers 0. The zeroed buffer lets STREQ see "ef" as a terminated string.
TEST(MemoryStream, ReadAnswersCountAndStopsAtEnd) {
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    s.SetPosition(4);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 2);
    EXPECT_STREQ(buf, "ef");
    EXPECT_EQ(s.Read(buf, 8), 0);
}

// ReadBuffer wants the whole count: 3 bytes asked with only 2 left after position 1 raises
// EReadError instead of a short read.
TEST(MemoryStream, ReadBufferShortRaisesStreamReadError) {
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    s.SetPosition(1);
    char buf[4];
    try {
        s.ReadBuffer(buf, 3);
        FAIL() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), QString("Erreur de lecture du flux"));
    }
}

// Seek answers the new position: -3 from the end of 10 gives 7, +2 from there gives 9, and 1 from
// the beginning gives 1.
TEST(MemoryStream, SeekOriginsAndSizeAndGrowth) {
    TMemoryStream s;
    s.SetSize(10);
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(s.Seek(-3, soFromEnd), 7);
    EXPECT_EQ(s.Seek(2, soFromCurrent), 9);
    EXPECT_EQ(s.Seek(1, soFromBeginning), 1);
    // Writing past the end grows the stream and zero-fills a gap left by seeking beyond it.
    s.SetPosition(20);
    s.WriteBuffer("x", 1);
    EXPECT_EQ(s.GetSize(), 21);
    EXPECT_EQ(static_cast<char*>(s.Memory())[15], 0);
    EXPECT_EQ(static_cast<char*>(s.Memory())[20], 'x');
}

// An allocation of 2^62 bytes cannot succeed; the failed SetSize must leave the stream at its old
// size of 0.
TEST(MemoryStream, ImpossibleSizeRaisesOutOfMemoryText) {
    TMemoryStream s;
    try {
        s.SetSize(int64_t(1) << 62);
        FAIL() << "no error";
    } catch (const EOutOfMemory& e) {
        EXPECT_EQ(e.Message(), QString("Plus de mémoire lors de l'expansion du flux mémoire"));
    }
    EXPECT_EQ(s.GetSize(), 0);
}

// The first 4 bytes must survive the move to the large allocation and back, and shrinking to 2
// keeps the leading prefix.
TEST(MemoryStream, LargeSizeUsesMappedMemoryAndKeepsContent) {
    TMemoryStream s;
    s.WriteBuffer("head", 4);
    s.SetSize(int64_t(16) << 20);  // crosses into the huge-page allocator
    EXPECT_EQ(std::memcmp(s.Memory(), "head", 4), 0);
    s.SetSize(2);  // and back to the heap
    EXPECT_EQ(std::memcmp(s.Memory(), "he", 2), 0);
}

TEST(FileStream, MissingFileRaisesOpenErrorWithPath) {
    try {
        TFileStream f("/nonexistent/x.bin", fmOpenRead | fmShareDenyWrite);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), QString("Impossible d'ouvrir le fichier /nonexistent/x.bin"));
    }
}

TEST(FileStream, ExclusiveOpenFailsWhileAnotherOpenerHoldsTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("held.bin");
    {
        TFileStream create(path, fmCreate);
        create.WriteBuffer("0123456789", 10);
    }
    // A reader denying writes still blocks an exclusive open; once it closes, the exclusive open
    // succeeds. FileSeek with origin 2 seeks from the end, so it answers the length, 10.
    const int held = FileOpen(path, fmOpenRead | fmShareDenyWrite);
    ASSERT_GE(held, 0);
    EXPECT_EQ(FileOpen(path, fmOpenRead | fmShareExclusive), -1);
    FileClose(held);
    const int exclusive = FileOpen(path, fmOpenRead | fmShareExclusive);
    ASSERT_GE(exclusive, 0);
    EXPECT_EQ(FileSeek(exclusive, 0, 2), 10);
    FileClose(exclusive);
}

// A directory and an empty path are both refused with -1.
TEST(FileStream, FolderCannotBeOpenedAsAFile) {
    QTemporaryDir dir;
    EXPECT_EQ(FileOpen(dir.path(), fmOpenRead | fmShareExclusive), -1);
    EXPECT_EQ(FileOpen("", fmOpenRead), -1);
}

TEST(FileStream, APipeOpensWithoutWaitingForAWriter) {
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath("pipe"));
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    const int handle = FileOpen(QString::fromUtf8(fifo), fmOpenRead | fmShareExclusive);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(FileSeek(handle, 0, 2), -1);  // no length: the hex view refuses it
    FileClose(handle);
}

// Ties round away from zero: 1/2 gives 1 and -1/2 gives -1; 300/7 = 42.86 gives 43; 500/32 =
// 15.625 gives 16; 7*-3/2 = -10.5 gives -11. A zero divisor answers -1.
TEST(MulDivTest, RoundsHalvesAwayFromZero) {
    struct Case {
        int a, b, c, expected;
    };
    const Case cases[] = {{1, 1, 2, 1},       {-1, 1, 2, -1}, {3, 100, 7, 43}, {5, 100, 32, 16},
                          {36, 255, 51, 180}, {1, 1, 0, -1},  {7, -3, 2, -11}};
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

// What the system says in English reaches the user in French, as the detail of a message.
TEST(ErrorTexts, SystemErrorsInFrench) {
    const struct {
        int number;
        const char* french;
    } cases[] = {
        {ENOENT, "fichier introuvable"},
        {EISDIR, "c'est un dossier"},
        {EACCES, "accès refusé"},
        {ENOTDIR, "un élément du chemin n'est pas un dossier"},
        {ENOSPC, "plus de place sur le disque"},
        {EIO, "erreur d'entrée-sortie du périphérique"},
        {EWOULDBLOCK, "ressource momentanément indisponible"},
        {4095, "erreur système n° 4095"},  // no text of its own
    };
    for (const auto& c : cases) EXPECT_EQ(SystemErrorText(c.number), QString::fromUtf8(c.french));
}

// TA and TB share only the base class, so Assign has no conversion between them and raises
// EConvertError.
TEST(Persistent, AssignBetweenStrangersRaisesConversionError) {
    struct TA : TPersistent {};
    struct TB : TPersistent {};
    TA a;
    TB b;
    EXPECT_THROW(a.Assign(&b), EConvertError);
}

}  // namespace
