/*
 * Splits a command's words into operands and options, parses counts and sizes given as option
 * values, writes to the standard streams and turns failures into FileError values. Arguments makes
 * one pass over the words in its constructor and keeps operands and options in the order given.
 * Has, Value and ExpectOperands only read what the constructor kept, and Value relies on that
 * order to let the last occurrence win. CheckReadable and ReadingFile give every command the same
 * wording for a file that cannot be opened or decoded.
 */
#include "Cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <new>

#include "ErrorTexts.h"
#include "Limits.h"
#include "Streams.h"
#include "SysUtils.h"

namespace outil {

namespace {
bool Named(const QString& word, const char* name) {
    return word == QLatin1String(name);
}
bool IsOption(const QString& word) {
    // A lone "-" is an operand, while any other word starting with a dash, "-5" included, is taken
    // as an option and, unless listed, refused.
    return word.size() > 1 && word.startsWith(u'-');
}
}  // namespace

Arguments::Arguments(const QStringList& words, std::initializer_list<const char*> valued,
                     std::initializer_list<const char*> flags) {
    bool optionsEnded = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        QString word = words[i];
        if (optionsEnded || !IsOption(word)) {
            operands_ << word;
            continue;
        }
        if (word == u"--") {
            optionsEnded = true;
            continue;
        }
        std::optional<QString> inlineValue;
        // Only long options split at '=': "--taille=80x60" gives the name "--taille" and the value
        // "80x60", while "-s=128" keeps its '=' and is then an unknown option.
        if (const qsizetype eq = word.indexOf(u'='); word.startsWith(u"--") && eq > 0) {
            inlineValue = word.mid(eq + 1);
            word.truncate(eq);
        }
        bool known = false;
        for (const char* name : valued) {
            if (!Named(word, name)) continue;
            known = true;
            if (!inlineValue) {
                // A valued option takes the next word whatever it looks like, so "--image -3"
                // gives the value "-3"; as the last word it has no value and is refused.
                if (i + 1 >= words.size())
                    throw UsageError{QStringLiteral("l'option %1 attend une valeur").arg(word)};
                inlineValue = words[++i];
            }
            options_.emplace_back(word, *inlineValue);
        }
        for (const char* name : flags) {
            if (!Named(word, name)) continue;
            known = true;
            if (inlineValue)
                throw UsageError{QStringLiteral("l'option %1 ne prend pas de valeur").arg(word)};
            options_.emplace_back(word, QString());
        }
        if (!known) throw UsageError{QStringLiteral("option inconnue : %1").arg(word)};
    }
}

bool Arguments::Has(const char* name) const {
    for (const auto& option : options_)
        if (Named(option.first, name)) return true;
    return false;
}

// The last one given wins, as with most command-line programs.
std::optional<QString> Arguments::Value(const char* name) const {
    std::optional<QString> value;
    for (const auto& option : options_)
        if (Named(option.first, name)) value = option.second;
    return value;
}

// With operands a, b, c and a count of 2, the message names c, the first extra one.
void Arguments::ExpectOperands(int count) const {
    if (operands_.size() < count) throw UsageError{QStringLiteral("argument manquant")};
    if (operands_.size() > count)
        throw UsageError{QStringLiteral("argument de trop : %1").arg(operands_[count])};
}

uint64_t ParseCount(const QString& text, const char* option) {
    bool ok = false;
    // A sign or a leading letter never reaches a conversion, so "-1" and "+1" are refused; "0x"
    // alone leaves an empty string for toULongLong, so ok stays false. The message quotes the text
    // untrimmed.
    const QString t = text.trimmed();
    uint64_t value = 0;
    if (t.startsWith(u"0x", Qt::CaseInsensitive))
        value = t.mid(2).toULongLong(&ok, 16);
    else if (!t.isEmpty() && t[0].isDigit())
        value = t.toULongLong(&ok, 10);
    if (!ok)
        throw UsageError{
            QStringLiteral("%1 : nombre attendu, pas « %2 »").arg(QLatin1String(option), text)};
    return value;
}

Size ParseSize(const QString& text, const char* option) {
    // Lowercased so "80X60" is accepted; "100x" splits into "100" and "", and the empty height
    // fails toInt; three parts such as "1x2x3" are refused.
    const QStringList parts = text.toLower().split(u'x');
    Size size;
    bool ok = parts.size() == 1 || parts.size() == 2;
    if (ok) {
        bool okW = false, okH = false;
        size.width = parts[0].toInt(&okW);
        size.height = parts.size() == 2 ? parts[1].toInt(&okH) : size.width;
        ok = okW && (parts.size() == 1 || okH);
    }
    auto inRange = [](int side) { return side >= 1 && side <= pixel_budget::kMaxToolSide; };
    if (!ok || !inRange(size.width) || !inRange(size.height))
        throw UsageError{QStringLiteral("%1 : taille LxH attendue (1 à %2 pixels), pas « %3 »")
                             .arg(QLatin1String(option))
                             .arg(pixel_budget::kMaxToolSide)
                             .arg(text)};
    return size;
}

namespace {
bool WriteAll(int fd, std::string_view bytes) {
    // Empty text succeeds without a write; otherwise only the full count counts as success, so a
    // short write is a failure.
    return bytes.empty() ||
           FileWrite(fd, bytes.data(), int64_t(bytes.size())) == int64_t(bytes.size());
}
}  // namespace

void WriteOut(std::string_view bytes) {
    if (!WriteAll(STDOUT_FILENO, bytes))
        throw SystemError(QStringLiteral("(sortie standard)"), kCannotWrite, errno);
}

void WriteErr(const QString& text) {
    // A failure to write here is not reported, unlike in WriteOut.
    WriteAll(STDERR_FILENO, text.toUtf8().toStdString());
}

FileError SystemError(const QString& path, const char* message, int error) {
    // A failure that left no number (a library that does not set errno) is told as one of input
    // or output.
    return FileError{path, QString::fromUtf8(message), SystemErrorText(error ? error : EIO)};
}

void CheckReadable(const QString& path) {
    // Without waiting: a pipe opened for reading would wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw SystemError(path, kCannotRead, errno);
    struct stat st {};
    // Opening a directory read-only succeeds, so a directory is caught through fstat and reported
    // as EISDIR; the descriptor is closed before any throw.
    const int error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    ::close(fd);
    if (error) throw SystemError(path, kCannotRead, error);
}

void ReadingFile(const QString& path, const std::function<void()>& body) {
    // EInvalidGraphic is tried ahead of Exception, so if it is one, the unsupported-picture text
    // still wins. Exception types not listed here pass through unchanged.
    try {
        body();
    } catch (const EInvalidGraphic& e) {
        throw FileError{path, QString::fromUtf8(kUnsupportedPicture), e.Message()};
    } catch (const Exception& e) {
        throw FileError{path, QString::fromUtf8(kCannotRead), e.Message()};
    } catch (const std::bad_alloc&) {
        throw FileError{path, QString::fromUtf8(kCannotRead),
                        QString::fromUtf8(resstr::SOutOfMemory)};
    }
}

}  // namespace outil
