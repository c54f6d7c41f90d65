// A file as mirandel-outil draws it: a picture through the picture registry (the classes the
// picture view uses), or an RTF document laid out as its first page. Both draw at any size.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class QTextDocument;
class TGraphic;

class QTextDocument;
class TGraphic;

namespace outil {

class Drawing {
  public:
    virtual ~Drawing() = default;
    // Reads the file; raises FileError when it cannot be read or decoded.
    static std::unique_ptr<Drawing> Load(const QString& path);

    // The size the picture has of its own (for a document, its page at 96 dots per inch).
    virtual QSize NaturalSize() = 0;
    // Pictures in the file: the frames of a GIF, 1 for anything else.
    virtual int FrameCount() { return 1; }
    // Whether it draws as sharply at any size (metafiles, documents), unlike pixels.
    virtual bool Scalable() { return false; }
    // Frames first .. last (from 0), each drawn stretched to size; frames of an animation are
    // composed as its painter composes them. each(index, picture) answers false to stop early.
    // A bitmap at its own size comes as its pixels are (8-bit indexes or grey among them), with
    // the colours it draws in: indexes are drawn opaque.
    virtual void Render(QSize size, int first, int last,
                        const std::function<bool(int, const QImage&)>& each) = 0;
};

// A new transparent picture of that size; raises FileError (about path) when memory is short.
QImage NewPicture(QSize size, const QString& path);

// The registry's extension for a file ("gif", "wmf", "rtf" ...): its name's, or, when the registry
// knows no class for that, the one its first bytes suggest (files named without an extension, as
// file managers sometimes hand them over). Empty when neither says.
QString FormatExtension(const QString& path);
// Makes the registry's picture class for extension and has it read the file; prepare, when set,
// runs on the new picture first. Raises FileError when the file is not read.
std::unique_ptr<TGraphic> LoadGraphic(const QString& path, const QString& extension,
                                      const std::function<void(TGraphic*)>& prepare = {});
// Reads an RTF file into document with the viewer's reader; answers the file's bytes. Raises
// FileError when the file cannot be read or is not RTF.
QByteArray ReadDocument(const QString& path, QTextDocument& document);

}  // namespace outil
