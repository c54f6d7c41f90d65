// tool: mirandel-outil, the viewer's readers on the command line. What the commands share
// (here), the commands (Commands.h; Info.cpp, Hex.cpp, Png.cpp, Thumbnail.cpp) with their table
// and help texts (Tool.cpp), drawing a file (Render.h), the facts info prints (Facts.h), output
// files and progress (Output.h, Progress.h), and the thumbnailer entry for desktops.
//
// What every command of mirandel-outil shares: exit codes, the two kinds of failure, the reading
// of options, and the writing of text to the standard streams.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace outil {

enum ExitCode : int { kSuccess = 0, kFileFailed = 1, kBadUsage = 2 };

// The command line asks for something the program does not offer: exit code 2.
struct UsageError {
    QString message;
};
// A file could not be read, decoded or written: exit code 1. message is the text the viewer's
// boxes show; detail, when not empty, says more (the reader's own words).
struct FileError {
    QString path;
    QString message;
    QString detail;
};

// Texts shared with the viewer's error boxes.
inline const char* const kCannotRead = "Impossible de lire le fichier";
inline const char* const kUnsupportedPicture = "Format graphique non supporté";
inline const char* const kCannotWrite = "Impossible d'écrire le fichier";

// The options and operands after a command's name. Options are "--name value", "--name=value"
// or, for one-letter names, "-n value"; "--" ends the options.
class Arguments {
  public:
    // valued: options that take a value; flags: options that do not. Anything else that starts
    // with "-" is a usage error.
    Arguments(const QStringList& words, std::initializer_list<const char*> valued,
              std::initializer_list<const char*> flags);
    const QStringList& Operands() const { return operands_; }
    bool Has(const char* name) const;
    std::optional<QString> Value(const char* name) const;
    // Exactly count operands, or a usage error.
    void ExpectOperands(int count) const;

  private:
    QStringList operands_;
    std::vector<std::pair<QString, QString>> options_;
};

// A byte count or offset: decimal, or hexadecimal after "0x". Raises UsageError otherwise.
uint64_t ParseCount(const QString& text, const char* option);
// A size "LxH" (or "L" for a square); both from 1 to pixel_budget::kMaxToolSide. Raises UsageError
// otherwise.
struct Size {
    int width = 0, height = 0;
};
Size ParseSize(const QString& text, const char* option);

// Standard output and error. Writes everything or raises FileError (the output could not be
// written, e.g. a full disk).
void WriteOut(std::string_view bytes);
void WriteErr(const QString& text);

// The failure of a system call about path, errno worded in French: "Impossible de lire le
// fichier (fichier introuvable)".
FileError SystemError(const QString& path, const char* message, int error);
// Raises the FileError of a file that cannot be opened for reading (missing, a folder, not
// allowed), so that every command words such a fault the same.
void CheckReadable(const QString& path);

// Runs body and turns the readers' errors into a FileError about path: a picture the readers
// refuse becomes "Format graphique non supporté", anything else that stops the reading
// "Impossible de lire le fichier".
void ReadingFile(const QString& path, const std::function<void()>& body);

}  // namespace outil
