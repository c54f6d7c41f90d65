// A file as mirandel-outil draws it: a picture through the picture registry (the classes the
// picture view uses), or an RTF document laid out as its first page. Both draw at any size.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

namespace outil {

// Largest picture the tool makes, in pixels (a quarter of a gigabyte at four bytes each).
inline constexpr int64_t kMaxPixels = int64_t(64) << 20;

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
    virtual void Render(QSize size, int first, int last,
                        const std::function<bool(int, const QImage&)>& each) = 0;
};

// A new transparent picture of that size; raises FileError (about path) when memory is short.
QImage NewPicture(QSize size, const QString& path);

// For files whose name does not say what they are: answers the registry's extension for the file's
// content ("gif", "wmf", "rtf" ...) or an empty string when the bytes do not say.
QString ExtensionFromContent(const QString& path);

}  // namespace outil
