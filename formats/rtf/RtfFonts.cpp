#include "RtfFonts.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QHash>
#include <mutex>

#include "WindowsText.h"

namespace rtf {
namespace {

// The face the font configuration draws a family name with: its best match for the name, after
// the substitutions it is configured with (the metric-compatible faces of Windows fonts). Asked
// of the font configuration itself rather than through QFontInfo, which also loads the face
// into a font engine and, for a name no face has, sorts every face by its fit: the same answer
// at a tenth of the cost, and without building Qt's font database when no text has been drawn
// yet.
QString DrawnFamily(const QString& family) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return {};
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return {};
    QString drawn;
    FcChar8* found = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch)
        drawn = QString::fromUtf8(reinterpret_cast<const char*>(found));
    FcPatternDestroy(match);
    return drawn;
}

// The face drawn for a name nobody has: what a name falls back to when the configuration
// knows nothing of it.
const QString& FallbackFamily() {
    static const QString family = DrawnFamily(QStringLiteral("Mirandel No Such Face"));
    return family;
}

// Generic family names the font configuration resolves to a face of each kind.
QString GenericFamily(QFont::StyleHint hint) {
    switch (hint) {
        case QFont::Serif:
            return QStringLiteral("serif");
        case QFont::SansSerif:
            return QStringLiteral("sans-serif");
        case QFont::TypeWriter:
            return QStringLiteral("monospace");
        case QFont::Cursive:
            return QStringLiteral("cursive");
        case QFont::Decorative:
            return QStringLiteral("fantasy");
        default:
            return {};
    }
}

// A face for the script of an East Asian character set (\fcharset), serif or sans as the
// document asks; empty for other character sets, whose letters any text face has.
QString ScriptFamily(int charset, QFont::StyleHint hint) {
    QFontDatabase::WritingSystem system;
    QString region;
    switch (charset) {
        case 128:  // Shift-JIS
            system = QFontDatabase::Japanese, region = QStringLiteral("JP");
            break;
        case 129:  // Hangul
        case 130:  // Johab
            system = QFontDatabase::Korean, region = QStringLiteral("KR");
            break;
        case 134:  // GB2312
            system = QFontDatabase::SimplifiedChinese, region = QStringLiteral("SC");
            break;
        case 136:  // Big5
            system = QFontDatabase::TraditionalChinese, region = QStringLiteral("TC");
            break;
        default:
            return {};
    }
    const QStringList families = QFontDatabase::families(system);
    const bool serif = hint == QFont::Serif;
    QString best;
    int bestScore = -1;
    for (const QString& family : families) {
        // A face named for the region draws its forms of the shared characters.
        int score = family.endsWith(u' ' + region) ? 2 : 0;
        if (family.contains(u"Serif") == serif && !family.contains(u"Mono")) ++score;
        if (score > bestScore) best = family, bestScore = score;
    }
    return best;
}

QStringList Resolve(const QString& name, QFont::StyleHint hint, int charset) {
    QStringList families;
    if (!name.isEmpty()) {
        const QString drawn = DrawnFamily(name);
        // A name drawn with the fallback face is unknown, unless it names that face.
        if (!drawn.isEmpty() &&
            (drawn != FallbackFamily() || drawn.compare(name, Qt::CaseInsensitive) == 0))
            families << drawn;
    }
    if (families.isEmpty()) {
        if (const QString generic = GenericFamily(hint); !generic.isEmpty())
            if (const QString drawn = DrawnFamily(generic); !drawn.isEmpty()) families << drawn;
    }
    if (const QString script = ScriptFamily(charset, hint); !script.isEmpty()) {
        if (families.isEmpty())
            families << script;
        else
            families.insert(1, script);
    }
    return families;
}

}  // namespace

QStringList FontFamilies(const QString& name, QFont::StyleHint hint, int charset) {
    // The font configuration is asked once per entry; documents repeat the same few dozen.
    // Documents may be read on several threads at once (each into its own document): the
    // cache is theirs to share, under a lock held while an entry is resolved, so that two
    // readers of the same fonts do not both ask.
    static std::mutex lock;
    static QHash<QString, QStringList> cache;
    const QString key =
        name + u'\n' + QString::number(int(hint)) + u'\n' + QString::number(charset);
    const std::lock_guard<std::mutex> guard(lock);
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    if (cache.size() > 4096) cache.clear();
    return cache.insert(key, Resolve(name, hint, charset)).value();
}

// Entries past this many are not kept: no document has nearly so many fonts.
inline constexpr size_t kMaxFonts = 4096;

void FontTable::ReadWord(Keyword k, const Token& t) {
    if (k == Keyword::F) {
        current_ = -1;
        if (fonts_.size() >= kMaxFonts && !fonts_.count(t.param)) return;
        current_ = t.param;
        if (!fonts_.count(t.param)) order_.push_back(t.param);
        fonts_[t.param] = FontInfo{};
        return;
    }
    auto it = fonts_.find(current_);
    if (it == fonts_.end()) return;
    FontInfo& f = it->second;
    switch (k) {
        case Keyword::FCharset:
            f.charset = t.param;
            if (f.codePage == 0) f.codePage = text::CodePageOfCharset(t.param);
            break;
        case Keyword::Cpg:
            if (t.param > 0 && text::TextDecoder::Supports(t.param)) f.codePage = t.param;
            break;
        case Keyword::FRoman:
            f.hint = QFont::Serif;
            break;
        case Keyword::FSwiss:
            f.hint = QFont::SansSerif;
            break;
        case Keyword::FModern:
            f.hint = QFont::TypeWriter;
            break;
        case Keyword::FScript:
            f.hint = QFont::Cursive;
            break;
        case Keyword::FDecor:
            f.hint = QFont::Decorative;
            break;
        default:
            break;
    }
}

void FontTable::AppendName(QStringView text) {
    auto it = fonts_.find(current_);
    if (it == fonts_.end()) return;
    FontInfo& f = it->second;
    for (QChar c : text) {
        if (f.nameDone) break;
        if (c == u';') {
            f.nameDone = true;
            f.name = f.name.trimmed();
            // Symbol fonts carry their own meaning in each byte. Only two are common enough
            // to map; other symbol fonts keep Windows-1252 and show whatever the font has.
            if (const int symbolFont = text::SymbolCodePageOfFace(f.name)) {
                f.codePage = symbolFont;
            } else if (f.codePage == text::kSymbolCodePage) {
                f.codePage = text::kWindowsCodePage;
            }
        } else if (f.name.size() < 256) {
            f.name += c;
        }
    }
}

}  // namespace rtf
