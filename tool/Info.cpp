// The info command: what a file is and holds, as the viewer's own readers see it.
#include <QFile>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <map>
#include <set>

#include "Cli.h"
#include "Commands.h"
#include "Dib.h"
#include "Facts.h"
#include "GIFImage.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "Metafile.h"
#include "MetafileRecords.h"
#include "Pcxctrl.h"
#include "PlainText.h"
#include "Render.h"
#include "RtfReader.h"
#include "RtfTokenizer.h"

namespace outil {

namespace {

// The first size bytes of the file, fewer if it is shorter, or an empty array if it cannot be
// opened.
QByteArray Head(const QString& path, int size) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(size) : QByteArray();
}

// ---- GIF

const char* DisposalName(TDisposalMethod method) {
    // GIF disposal methods by name; any other value reads "reservee".
    switch (method) {
        case dmNone:
            return "aucune";
        case dmNoDisposal:
            return "garder";
        case dmBackground:
            return "fond";
        case dmPrevious:
            return "precedente";
    }
    return "reservee";
}

// With no local colour table the count is 0. With no graphic control extension, delay, disposal
// and transparency are null. Transparency is also null when the transparent flag is unset.
Fact DescribeFrame(TGIFSubImage* frame) {
    Fact f = Fact::NewRecord();
    f.Set("gauche", Fact::Of(frame->GetLeft()));
    f.Set("haut", Fact::Of(frame->GetTop()));
    f.Set("largeur", Fact::Of(frame->GetWidth()));
    f.Set("hauteur", Fact::Of(frame->GetHeight()));
    f.Set("entrelacee", Fact::Of(frame->GetInterlaced()));
    TGIFLocalColorMap* local = frame->GetColorMap();
    f.Set("couleurs_locales", Fact::Of(local ? local->GetCount() : 0));
    TGIFGraphicControlExtension* control = frame->GetGraphicControlExtension();
    f.Set("delai_cs", control ? Fact::Of(int(control->GetDelay())) : Fact());
    f.Set("disposition", control ? Fact::Of(DisposalName(control->GetDisposal())) : Fact());
    f.Set("transparence", control && control->GetTransparent()
                              ? Fact::Of(int(control->GetTransparentColorIndex()))
                              : Fact());
    return f;
}

Fact DescribeGif(const QString& path, const QString& extension) {
    Fact warnings = Fact::NewList();
    // LoadGraphic's hook gets the graphic to install a handler that appends each warning's text.
    // The handler holds warnings by reference, so the list outlives the load.
    auto graphic = LoadGraphic(path, extension, [&](TGraphic* g) {
        static_cast<TGIFImage*>(g)->OnWarning = [&](TObject*, TGIFSeverity, const QString& text) {
            warnings.Append(Fact::Of(text));
        };
    });
    // This assumes a "gif" extension always loads a TGIFImage.
    auto* image = static_cast<TGIFImage*>(graphic.get());
    Fact f = Fact::NewRecord();
    f.Set("format", Fact::Of("GIF"));
    // Bytes 3 to 5 of the signature, e.g. "GIF89a" gives "89a"; a shorter file gives fewer
    // characters.
    f.Set("version", Fact::Of(QString::fromLatin1(Head(path, 6).mid(3))));
    Fact& screen = f.Set("ecran", Fact::NewRecord());
    screen.Set("largeur", Fact::Of(image->GetWidth()));
    screen.Set("hauteur", Fact::Of(image->GetHeight()));
    screen.Set("fond", Fact::Of(int(image->GetBackgroundColorIndex())));
    screen.Set("rapport_aspect", Fact::Of(int(image->GetAspectRatio())));
    f.Set("couleurs_globales", Fact::Of(image->GetColorMap()->GetCount()));

    Fact frames = Fact::NewList(), comments = Fact::NewList(), applications = Fact::NewList();
    // Stays null until a loop extension is found.
    Fact loops;
    TGIFImageList* list = image->GetImages();
    for (int i = 0; i < list->GetCount(); ++i) {
        TGIFSubImage* frame = list->GetImage(i);
        // Empty frames are left out of the images list, but their extensions are still read.
        if (!frame->GetEmpty()) frames.Append(DescribeFrame(frame));
        TGIFExtensionList* extensions = frame->GetExtensions();
        for (int k = 0; k < extensions->GetCount(); ++k) {
            TGIFExtension* extension = extensions->GetExtension(k);
            if (auto* comment = dynamic_cast<TGIFCommentExtension*>(extension))
                comments.Append(Fact::Of(comment->GetComment().join(QString())));
            if (auto* app = dynamic_cast<TGIFApplicationExtension*>(extension))
                applications.Append(Fact::Of(app->GetIdentifier() + app->GetAuthentication()));
            // Only the first loop extension in file order counts; later ones are ignored.
            if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extension);
                loop && loops.GetKind() == Fact::Null)
                loops = Fact::Of(int(loop->GetLoopCount()));
        }
    }
    f.Set("boucles", std::move(loops));
    f.Set("images", std::move(frames));
    f.Set("commentaires", std::move(comments));
    f.Set("applications", std::move(applications));
    f.Set("avertissements", std::move(warnings));
    return f;
}

// ---- pictures the class library reads

// Bits per pixel as the BMP file gives them (the reader may widen 4-bit pictures in memory), read
// by the DIB unit from the header after the file header, whichever form it has.
Fact BmpFileDepth(const QString& path) {
    // Reads the file header plus the largest info header. It answers null when the file is no
    // longer than the file header or when ReadHeader rejects the header.
    const QByteArray head = Head(path, int(dib::kFileHeaderSize + dib::kMaxHeaderSize));
    if (head.size() <= qsizetype(dib::kFileHeaderSize)) return Fact();
    const auto* bytes = reinterpret_cast<const uint8_t*>(head.constData()) + dib::kFileHeaderSize;
    dib::DibHeader h;
    if (!dib::ReadHeader(bytes, size_t(head.size()) - dib::kFileHeaderSize, h)) return Fact();
    return Fact::Of(int(h.bitCount));
}

Fact DescribeBitmap(const char* format, TBitmap& bitmap, Fact depth) {
    Fact f = Fact::NewRecord();
    f.Set("format", Fact::Of(format));
    f.Set("largeur", Fact::Of(bitmap.GetWidth()));
    f.Set("hauteur", Fact::Of(bitmap.GetHeight()));
    f.Set("bits_par_pixel", std::move(depth));
    // QImage::colorCount is the size of the colour table, 0 for a picture without one.
    f.Set("couleurs", Fact::Of(bitmap.Image().colorCount()));
    return f;
}

Fact DescribePcx(TPCXBitmap& pcx) {
    const TPCXHeader& h = pcx.PcxHeader();
    // Depth is bits per plane times planes: 8×1 gives 8, 1×4 gives 4.
    Fact f = DescribeBitmap("PCX", pcx, Fact::Of(int(h.BitsPerPixel) * int(h.Planes)));
    Fact& header = f.Set("entete", Fact::NewRecord());
    header.Set("fabricant", Fact::Of(int(h.Manufacturer)));
    header.Set("version", Fact::Of(int(h.Version)));
    header.Set("codage", Fact::Of(int(h.Encoding)));
    header.Set("bits_par_plan", Fact::Of(int(h.BitsPerPixel)));
    header.Set("plans", Fact::Of(int(h.Planes)));
    header.Set("xmin", Fact::Of(int(h.Xmin)));
    header.Set("ymin", Fact::Of(int(h.Ymin)));
    header.Set("xmax", Fact::Of(int(h.Xmax)));
    header.Set("ymax", Fact::Of(int(h.Ymax)));
    header.Set("octets_par_ligne", Fact::Of(int(h.BytesPerLine)));
    header.Set("resolution_h", Fact::Of(int(h.HRes)));
    header.Set("resolution_v", Fact::Of(int(h.VRes)));
    header.Set("info_palette", Fact::Of(int(h.PaletteInfo)));
    // Only the Color256 model gets the 256-colour text; every other model reads as the 16-colour
    // one.
    const bool c256 = pcx.ColorModel() == TPCXColorModel::Color256;
    f.Set("conversion", Fact::Of(c256 ? "256 couleurs (8 bits, 1 plan) vers BMP 8 bits"
                                      : "16 couleurs (1 bit, 4 plans) vers BMP 4 bits"));
    return f;
}

// The icon file's directory: one entry per image it holds (the view shows the first).
Fact IconEntries(const QString& path) {
    // An ICO file starts with a 6-byte header, its image count at bytes 4–5, then one 16-byte
    // entry per image. A file that cannot be opened or is shorter than 6 bytes gives an empty
    // list.
    Fact entries = Fact::NewList();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return entries;
    const QByteArray head = file.read(6);
    if (head.size() < 6) return entries;
    // Little-endian, so bytes 03 00 give 3.
    const int count = uint8_t(head[4]) | uint8_t(head[5]) << 8;
    for (int i = 0; i < count; ++i) {
        const QByteArray e = file.read(16);
        if (e.size() < 16) break;  // a directory cut short: the entries that are there
        auto byte = [&](int at) { return int(uint8_t(e[at])); };
        Fact entry = Fact::NewRecord();
        // A stored side of 0 stands for 256.
        entry.Set("largeur", Fact::Of(byte(0) ? byte(0) : 256));
        entry.Set("hauteur", Fact::Of(byte(1) ? byte(1) : 256));
        entry.Set("couleurs", Fact::Of(byte(2)));
        const int bits = byte(6) | byte(7) << 8;  // 0 in many files: the image itself says
        entry.Set("bits_par_pixel", bits ? Fact::Of(bits) : Fact());
        entries.Append(std::move(entry));
    }
    return entries;
}

Fact DescribeIcon(const QString& path, TIcon& icon) {
    Fact f = Fact::NewRecord();
    f.Set("format", Fact::Of("ICO"));
    f.Set("largeur", Fact::Of(icon.GetWidth()));
    f.Set("hauteur", Fact::Of(icon.GetHeight()));
    f.Set("entrees", IconEntries(path));
    return f;
}

Fact DescribeJpeg(TJPEGImage& jpeg) {
    Fact f = Fact::NewRecord();
    f.Set("format", Fact::Of("JPEG"));
    f.Set("largeur", Fact::Of(jpeg.GetWidth()));
    f.Set("hauteur", Fact::Of(jpeg.GetHeight()));
    f.Set("niveaux_de_gris", Fact::Of(jpeg.Grayscale()));
    // The depth is derived from the grayscale flag alone, not read from the file.
    f.Set("bits_par_pixel", Fact::Of(jpeg.Grayscale() ? 8 : 24));
    return f;
}

// ---- metafiles

Fact DescribeMetafile(TMetafile& metafile) {
    const metafile::Picture& picture = metafile.Picture();
    const bool emf = picture.GetFormat() == metafile::Format::kEmf;
    Fact f = Fact::NewRecord();
    f.Set("format", Fact::Of(emf ? "EMF" : "WMF"));
    f.Set("entete_placable", Fact::Of(picture.GetFormat() == metafile::Format::kPlaceableWmf));
    f.Set("largeur", Fact::Of(picture.Width()));
    f.Set("hauteur", Fact::Of(picture.Height()));
    // Hundredths of a millimetre, truncated by integer division: 2159 gives 21.
    f.Set("largeur_mm", Fact::Of(picture.SizeMm100().width() / 100));
    f.Set("hauteur_mm", Fact::Of(picture.SizeMm100().height() / 100));
    const QRectF frame = picture.Frame();
    Fact& bounds = f.Set("cadre", Fact::NewRecord());
    bounds.Set("gauche", Fact::Of(frame.left()));
    bounds.Set("haut", Fact::Of(frame.top()));
    bounds.Set("droite", Fact::Of(frame.right()));
    bounds.Set("bas", Fact::Of(frame.bottom()));
    if (emf) {
        f.Set("emf_plus", Fact::Of(picture.HasEmfPlus()));
        f.Set("emf_plus_seul", Fact::Of(picture.EmfPlusOnly()));
    }

    // A record is played when the front end's table knows its type and it is long enough.
    std::map<uint32_t, metafile::RecordKind> kinds;
    // Keyed by record type; if a type appears twice in the table, the later entry wins.
    for (const metafile::RecordKind& kind :
         emf ? metafile::EmfRecordKinds() : metafile::WmfRecordKinds())
        kinds[kind.type] = kind;
    // std::map keeps the names sorted, so the output lists them alphabetically, not in file order.
    std::map<QString, int> played, skipped;
    for (const metafile::RecordRef& record : picture.Records()) {
        const auto kind = kinds.find(record.type);
        if (kind != kinds.end() && record.size >= kind->second.minimumSize) {
            ++played[QString::fromLatin1(kind->second.name)];
        } else {
            // A known type that is too short is counted under its name with " (trop court)". An
            // unknown type shows as hexadecimal padded to four digits, e.g. "0x000a".
            const QString name =
                kind != kinds.end()
                    ? QString::fromLatin1(kind->second.name) + QStringLiteral(" (trop court)")
                    : QStringLiteral("0x%1").arg(record.type, 4, 16, QChar(u'0'));
            ++skipped[name];
        }
    }
    f.Set("enregistrements", Fact::Of(int64_t(picture.Records().size())));
    // The record names become the keys, taken as Latin-1. In the text form, only underscores in
    // them are turned into spaces.
    auto counts = [](const std::map<QString, int>& byName) {
        Fact r = Fact::NewRecord();
        for (const auto& [name, count] : byName)
            r.Set(name.toLatin1().constData(), Fact::Of(count));
        return r;
    };
    f.Set("joues", counts(played));
    f.Set("ignores", counts(skipped));
    return f;
}

// ---- RTF

struct RtfHeader {
    // Stays "ansi" when the document names no character set.
    QString charset = QStringLiteral("ansi");
    Fact codePage;
    Fact fonts = Fact::NewList();
};

// The character set and code page from the reader's own tokens (they come before the font
// table), the font table as the reader reads it.
RtfHeader ReadRtfHeader(const QByteArray& data) {
    RtfHeader header;
    rtf::Tokenizer tokens(data.constData(), size_t(data.size()));
    int depth = 0;
    // Depth tracks braces so that text at the document's top group (depth 1) ends the scan. The
    // scan also stops at the font table or the first paragraph control, so later controls cannot
    // change the header.
    for (rtf::Token t = tokens.Next(); t.kind != rtf::Token::End; t = tokens.Next()) {
        if (t.kind == rtf::Token::GroupStart) ++depth;
        if (t.kind == rtf::Token::GroupEnd) --depth;
        // If several character-set controls come before the stop, the last one wins.
        if (t.Is("ansi") || t.Is("mac") || t.Is("pc") || t.Is("pca"))
            header.charset = QString::fromLatin1(t.text.data(), qsizetype(t.text.size()));
        // Stays null when there is no \ansicpg.
        if (t.Is("ansicpg")) header.codePage = Fact::Of(int(t.param));
        if (t.Is("fonttbl") || t.Is("pard") || t.Is("par") ||
            (t.kind == rtf::Token::Text && depth == 1))
            break;
    }
    // The font table is read separately from the whole data, not from where the token scan
    // stopped.
    for (const rtf::FontTableEntry& entry :
         rtf::ReadFontTable(data.constData(), size_t(data.size()))) {
        Fact font = Fact::NewRecord();
        font.Set("numero", Fact::Of(int(entry.number)));
        // The charset is only set when it is 0 or more.
        if (entry.charset >= 0) font.Set("jeu", Fact::Of(entry.charset));
        font.Set("nom", Fact::Of(entry.name));
        header.fonts.Append(std::move(font));
    }
    return header;
}

// Pictures and tables as the reader built them: what the rich-text view shows.
void CountDocument(QTextDocument& document, Fact& f) {
    int pictures = 0, tables = 0;
    std::set<QString> families;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // Each image counts by its fragment's length, so adjacent images that share one
            // fragment are all counted.
            if (format.isImageFormat()) pictures += int(it.fragment().length());
            // A fragment's family is the first of its fontFamilies, or else its font's family. The
            // set removes duplicates and sorts them.
            families.insert(format.fontFamilies().toStringList().value(0, format.font().family()));
        }
        // A table counts once, at the block where it begins; its later cells are skipped.
        if (QTextTable* table = qobject_cast<QTextTable*>(document.frameAt(block.position()));
            table && table->firstPosition() == block.position())
            ++tables;
    }
    f.Set("images", Fact::Of(pictures));
    f.Set("tableaux", Fact::Of(tables));
    Fact used = Fact::NewList();
    for (const QString& family : families) used.Append(Fact::Of(family));
    f.Set("polices_employees", std::move(used));
}

Fact DescribeRtf(const QString& path) {
    QTextDocument document;
    // ReadDocument fills the document and answers the raw bytes, which the header scan reads
    // again.
    const QByteArray data = ReadDocument(path, document);
    RtfHeader header = ReadRtfHeader(data);
    Fact f = Fact::NewRecord();
    f.Set("format", Fact::Of("RTF"));
    f.Set("jeu_de_caracteres", Fact::Of(header.charset));
    f.Set("page_de_code", std::move(header.codePage));
    f.Set("polices", std::move(header.fonts));
    f.Set("paragraphes", Fact::Of(document.blockCount()));
    f.Set("caracteres", Fact::Of(document.characterCount()));
    CountDocument(document, f);
    return f;
}

// ---- plain text

// A text file as the text view reads it: the encoding it was found in, and what it holds.
Fact DescribeText(const QString& path) {
    // An unreadable file raises FileError; the whole file is read into memory.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError{path, QString::fromUtf8(kCannotRead), file.errorString()};
    const QByteArray data = file.readAll();
    const text::TextEncoding encoding = text::DetectTextEncoding(data);
    const QString decoded = text::DecodePlainText(data);
    Fact f = Fact::NewRecord();
    f.Set("format", Fact::Of("Texte"));
    f.Set("encodage", Fact::Of(QString::fromLatin1(encoding.name)));
    f.Set("marque_d_ordre", Fact::Of(encoding.byteOrderMark != 0));
    f.Set("caracteres", Fact::Of(int64_t(decoded.size())));
    // Lines are newlines plus one unless the text ends with a newline: "a\nb" gives 2, "a\n" gives
    // 1, and an empty file gives 1.
    f.Set("lignes", Fact::Of(int64_t(decoded.count(u'\n') + (decoded.endsWith(u'\n') ? 0 : 1))));
    return f;
}

// The order matters: TPCXBitmap is a TBitmap (DescribePcx passes it as one), so it must be tried
// before the generic BMP case.
Fact Describe(const QString& path) {
    // The text view's own type: no picture reader claims it, whatever its bytes look like.
    if (QFileInfo(path).suffix().compare(u"txt", Qt::CaseInsensitive) == 0)
        return DescribeText(path);
    const QString extension = FormatExtension(path);
    if (extension == u"rtf") return DescribeRtf(path);
    if (extension == u"gif") return DescribeGif(path, extension);
    auto graphic = LoadGraphic(path, extension);
    if (auto* pcx = dynamic_cast<TPCXBitmap*>(graphic.get())) return DescribePcx(*pcx);
    if (auto* metafile = dynamic_cast<TMetafile*>(graphic.get()))
        return DescribeMetafile(*metafile);
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(graphic.get())) return DescribeJpeg(*jpeg);
    if (auto* icon = dynamic_cast<TIcon*>(graphic.get())) return DescribeIcon(path, *icon);
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic.get()))
        return DescribeBitmap("BMP", *bitmap, BmpFileDepth(path));
    // Any other graphic gets only its upper-cased extension and its size.
    Fact f = Fact::NewRecord();
    f.Set("format", Fact::Of(extension.toUpper()));
    f.Set("largeur", Fact::Of(graphic->GetWidth()));
    f.Set("hauteur", Fact::Of(graphic->GetHeight()));
    return f;
}

}  // namespace

int Info(const QStringList& words) {
    const Arguments args(words, {}, {"--json"});
    args.ExpectOperands(1);
    const QString path = args.Operands()[0];
    // Readability is checked before the size is taken, so an unreadable path fails here rather
    // than reporting a size.
    CheckReadable(path);
    const QFileInfo file(path);
    Fact facts = Fact::NewRecord();
    facts.Set("fichier", Fact::Of(path));
    facts.Set("taille_octets", Fact::Of(int64_t(file.size())));
    facts.Set("contenu", Describe(path));
    // Both forms come from the same tree, so they hold the same facts; only the layout differs.
    WriteOut(args.Has("--json") ? facts.ToJson() : facts.ToText());
    return kSuccess;
}

}  // namespace outil
