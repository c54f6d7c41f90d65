/*
 * Maps the names of RTF control words to what a reader does with them. Each name in the entry list
 * carries a keyword, its group and, for some entries, a flag and a code point; each name in the
 * skipped list becomes a skipped destination. The table is built once, on the first lookup, and
 * never changes afterwards. FindKeyword looks a name up exactly first. An unlisted name that
 * begins with "brdr" is taken as a border line style. Any other unlisted name gets null.
 */
#include "RtfKeywords.h"

#include <unordered_map>

namespace rtf {
namespace {

using K = Keyword;
using G = KeywordGroup;

// One row of the keyword list: a control word's name, without its backslash, and what it maps to.
struct Entry {
    // Points at a string literal, so the string_view keys made from it stay valid for the life of
    // the program.
    const char* name;
    // Built by aggregate initialisation in the order keyword, group, flag, code point; the fields
    // a row leaves out keep KeywordInfo's defaults.
    KeywordInfo info;
};

// Destinations whose content is never shown: tables of styles and lists, document
// properties, footers and the headers of left pages, notes, revision data, fallbacks for
// older readers.
// (\*-marked ones that are unknown are skipped anyway; these are here because writers also
// put them without \*, or because a reader must not take their words as formatting.)
constexpr const char* kSkipped[] = {
    "stylesheet",   "info",       "rsidtbl",  "themedata",    "colorschememapping",
    "latentstyles", "datastore",  "xmlnstbl", "headerl",      "footer",
    "footerl",      "footerr",    "footerf",  "ftnsep",       "ftnsepc",
    "ftncn",        "aftnsep",    "aftnsepc", "aftncn",       "annotation",
    "atnid",        "atnauthor",  "atntime",  "atnref",       "atnicn",
    "atrfstart",    "atrfend",    "pnseclvl", "nonshppict",   "objdata",
    "objclass",     "objname",    "objalias", "objsect",      "objtime",
    "shprslt",      "pgdsctbl",   "revtbl",   "filetbl",      "generator",
    "template",     "bkmkstart",  "bkmkend",  "xe",           "tc",
    "txe",          "rxe",        "private",  "docvar",       "userprops",
    "mmathPr",      "fchars",     "lchars",   "protusertbl",  "title",
    "subject",      "author",     "manager",  "company",      "operator",
    "category",     "keywords",   "comment",  "doccomm",      "hlinkbase",
    "creatim",      "revtim",     "printim",  "buptim",       "fontemb",
    "fontfile",     "falt",       "panose",   "listpicture",  "listname",
    "levelnumbers", "background", "pxe",      "passwordhash", "wgrffmtfilter",
    "mhtmltag",     "htmltag",    "blipuid",  "picprop",      "svb",
    "nonesttables",
};

// Several names share one keyword: "headerr" reads as Header, "qd" as Qj, "lin" as Li, and the
// heavier and wavy underline variants as their plain forms. Rows of the Special group carry the
// Unicode code point the word stands for, e.g. "emdash" is U+2014.
constexpr Entry kEntries[] = {
    {"ansi", {K::Ansi}},
    {"mac", {K::Mac}},
    {"pc", {K::Pc}},
    {"pca", {K::Pca}},
    {"ansicpg", {K::AnsiCpg}},
    {"deff", {K::Deff}},
    {"uc", {K::Uc}},
    {"u", {K::U}},

    {"fonttbl", {K::FontTable, G::Destination}},
    {"colortbl", {K::ColorTable, G::Destination}},
    {"pict", {K::Pict, G::Destination}},
    {"field", {K::Field, G::Destination}},
    {"fldinst", {K::FldInst, G::Destination, true}},
    {"fldrslt", {K::FldRslt, G::Destination}},
    {"shpinst", {K::ShpInst, G::Destination, true}},
    {"shptxt", {K::ShpTxt, G::Destination, true}},
    {"upr", {K::Upr, G::Destination}},
    {"ud", {K::Ud, G::Destination, true}},
    {"shp", {K::Shp}},
    {"header", {K::Header, G::Destination}},
    {"headerr", {K::Header, G::Destination}},
    {"headerf", {K::HeaderFirst, G::Destination}},
    {"titlepg", {K::TitlePage}},
    {"chpgn", {K::PageNumber}},
    {"sp", {K::ShapeProperty}},
    {"sn", {K::ShapePropertyName, G::Destination}},
    {"sv", {K::ShapePropertyValue, G::Destination}},
    {"do", {K::DrawingObject, G::Destination, true}},
    {"shppict", {K::ShpPict, G::Other, true}},
    {"nesttableprops", {K::NestTableProps, G::Other, true}},
    {"result", {K::Result}},
    {"listtext", {K::ListText, G::Other, true}},
    {"pntext", {K::PnText, G::Other, true}},

    {"listtable", {K::ListTable, G::Destination, true}},
    {"list", {K::ListDef, G::Destination}},
    {"listlevel", {K::ListLevel, G::Destination}},
    {"listid", {K::ListId, G::List}},
    {"levelnfc", {K::LevelNfc, G::List}},
    {"levelnfcn", {K::LevelNfc, G::List}},
    {"levelstartat", {K::LevelStartAt, G::List}},
    {"levelfollow", {K::LevelFollow, G::List}},
    {"leveltext", {K::LevelText, G::Destination}},
    {"levellegal", {K::LevelLegal, G::List}},
    {"levelnorestart", {K::LevelNoRestart, G::List}},
    {"listoverridetable", {K::ListOverrideTable, G::Destination, true}},
    {"listoverride", {K::ListOverride, G::Destination}},
    {"listoverridestartat", {K::ListOverrideStartAt, G::List}},
    {"lfolevel", {K::LfoLevel, G::Destination}},
    {"ls", {K::Ls, G::List}},
    {"ilvl", {K::Ilvl, G::List}},
    {"pn", {K::Pn, G::Destination, true}},
    {"pnlvl", {K::PnLevel, G::List}},
    {"pnlvlbody", {K::PnLevelBody, G::List}},
    {"pnlvlblt", {K::PnLevelBullet, G::List}},
    {"pnlvlcont", {K::PnLevelCont, G::List}},
    {"pnstart", {K::PnStart, G::List}},
    {"pnf", {K::PnFont, G::List}},
    {"pntxta", {K::PnTextAfter, G::Destination, true}},
    {"pntxtb", {K::PnTextBefore, G::Destination, true}},
    {"pndec", {K::PnDec, G::List}},
    {"pnucrm", {K::PnUcRoman, G::List}},
    {"pnlcrm", {K::PnLcRoman, G::List}},
    {"pnucltr", {K::PnUcLetter, G::List}},
    {"pnlcltr", {K::PnLcLetter, G::List}},
    {"pnord", {K::PnOrdinal, G::List}},
    {"footnote", {K::Footnote, G::Destination, true}},
    {"ftnalt", {K::FtnAlt}},
    {"chftn", {K::Chftn}},
    {"fet", {K::EndnotesOnly}},
    {"formfield", {K::FormField, G::Destination, true}},
    {"ffl", {K::FfList, G::Destination, true}},
    {"ffres", {K::FfRes}},
    {"ffdefres", {K::FfDefRes}},

    {"f", {K::F, G::Character}},  // both a font-table entry and the font of characters
    {"fcharset", {K::FCharset, G::Font}},
    {"cpg", {K::Cpg, G::Font}},
    {"froman", {K::FRoman, G::Font}},
    {"fswiss", {K::FSwiss, G::Font}},
    {"fmodern", {K::FModern, G::Font}},
    {"fscript", {K::FScript, G::Font}},
    {"fdecor", {K::FDecor, G::Font}},
    {"fnil", {K::FNil, G::Font}},
    {"ftech", {K::FTech, G::Font}},
    {"fbidi", {K::FBidi, G::Font}},

    {"red", {K::Red, G::Color}},
    {"green", {K::Green, G::Color}},
    {"blue", {K::Blue, G::Color}},

    {"plain", {K::Plain, G::Character}},
    {"fs", {K::Fs, G::Character}},
    {"b", {K::B, G::Character}},
    {"i", {K::I, G::Character}},
    {"strike", {K::Strike, G::Character}},
    {"striked", {K::Striked, G::Character}},
    {"caps", {K::Caps, G::Character}},
    {"scaps", {K::Scaps, G::Character}},
    {"v", {K::V, G::Character}},
    {"ul", {K::Ul, G::Character}},
    {"uld", {K::Uld, G::Character}},
    {"uldash", {K::Uldash, G::Character}},
    {"uldashd", {K::Uldashd, G::Character}},
    {"uldashdd", {K::Uldashdd, G::Character}},
    {"uldb", {K::Uldb, G::Character}},
    {"ulw", {K::Ulw, G::Character}},
    {"ulwave", {K::Ulwave, G::Character}},
    {"ulth", {K::Ul, G::Character}},
    {"ulthd", {K::Uld, G::Character}},
    {"ulthdash", {K::Uldash, G::Character}},
    {"ulldash", {K::Uldash, G::Character}},
    {"ulthdashd", {K::Uldashd, G::Character}},
    {"ulthdashdd", {K::Uldashdd, G::Character}},
    {"uldbwave", {K::Ulwave, G::Character}},
    {"ulhwave", {K::Ulwave, G::Character}},
    {"ulnone", {K::Ulnone, G::Character}},
    {"cf", {K::Cf, G::Character}},
    {"cb", {K::Cb, G::Character}},
    {"chcbpat", {K::Chcbpat, G::Character}},
    {"highlight", {K::Highlight, G::Character}},
    {"super", {K::Super, G::Character}},
    {"sub", {K::Sub, G::Character}},
    {"nosupersub", {K::NoSuperSub, G::Character}},
    {"expnd", {K::Expand, G::Character}},
    {"expndtw", {K::ExpandTwips, G::Character}},

    {"pard", {K::Pard, G::Paragraph}},
    {"ql", {K::Ql, G::Paragraph}},
    {"qc", {K::Qc, G::Paragraph}},
    {"qr", {K::Qr, G::Paragraph}},
    {"qj", {K::Qj, G::Paragraph}},
    {"qd", {K::Qj, G::Paragraph}},
    {"li", {K::Li, G::Paragraph}},
    {"lin", {K::Li, G::Paragraph}},
    {"ri", {K::Ri, G::Paragraph}},
    {"rin", {K::Ri, G::Paragraph}},
    {"fi", {K::Fi, G::Paragraph}},
    {"sb", {K::Sb, G::Paragraph}},
    {"sa", {K::Sa, G::Paragraph}},
    {"sl", {K::Sl, G::Paragraph}},
    {"slmult", {K::SlMult, G::Paragraph}},
    {"tqc", {K::Tqc, G::Paragraph}},
    {"tqr", {K::Tqr, G::Paragraph}},
    {"tqdec", {K::Tqdec, G::Paragraph}},
    {"tx", {K::Tx, G::Paragraph}},
    {"intbl", {K::Intbl, G::Paragraph}},
    {"itap", {K::Itap, G::Paragraph}},

    {"par", {K::Par, G::Break}},
    {"sect", {K::Sect, G::Break}},
    {"page", {K::Page, G::Break}},
    {"line", {K::Line, G::Break}},
    {"tab", {K::Tab, G::Break}},
    {"cell", {K::Cell, G::Break}},
    {"nestcell", {K::NestCell, G::Break}},
    {"row", {K::Row, G::Break}},
    {"nestrow", {K::NestRow, G::Break}},

    {"trowd", {K::Trowd, G::Table}},
    {"cellx", {K::Cellx, G::Table}},
    {"clmgf", {K::Clmgf, G::Table}},
    {"clmrg", {K::Clmrg, G::Table}},
    {"clvmgf", {K::Clvmgf, G::Table}},
    {"clvmrg", {K::Clvmrg, G::Table}},
    {"clvertalt", {K::Clvertalt, G::Table}},
    {"clvertalc", {K::Clvertalc, G::Table}},
    {"clvertalb", {K::Clvertalb, G::Table}},
    {"clcbpat", {K::Clcbpat, G::Table}},
    {"trgaph", {K::Trgaph, G::Table}},
    {"trleft", {K::Trleft, G::Table}},
    {"trql", {K::Trql, G::Table}},
    {"trqc", {K::Trqc, G::Table}},
    {"trqr", {K::Trqr, G::Table}},
    // A paragraph shows its bottom border (a box has one too): a text document draws a rule
    // under a paragraph but no other side.
    {"brdrt", {K::ParaBorder, G::Table}},
    {"brdrb", {K::ParaBorderBottom, G::Table}},
    {"brdrl", {K::ParaBorder, G::Table}},
    {"brdrr", {K::ParaBorder, G::Table}},
    {"brdrbtw", {K::ParaBorder, G::Table}},
    {"brdrbar", {K::ParaBorder, G::Table}},
    {"box", {K::ParaBorderBottom, G::Table}},
    {"clbrdrt", {K::CellBorderTop, G::Table}},
    {"clbrdrl", {K::CellBorderLeft, G::Table}},
    {"clbrdrb", {K::CellBorderBottom, G::Table}},
    {"clbrdrr", {K::CellBorderRight, G::Table}},
    {"trbrdrt", {K::RowBorder, G::Table}},
    {"trbrdrl", {K::RowBorder, G::Table}},
    {"trbrdrb", {K::RowBorder, G::Table}},
    {"trbrdrr", {K::RowBorder, G::Table}},
    {"trbrdrh", {K::RowBorder, G::Table}},
    {"trbrdrv", {K::RowBorder, G::Table}},
    {"brdrnone", {K::BorderNone, G::Table}},
    {"brdrnil", {K::BorderNone, G::Table}},
    // A cell border "as the table's": the table has none of its own to lend.
    {"brdrtbl", {K::BorderNone, G::Table}},
    {"brdrw", {K::BorderWidth, G::Table}},
    {"brdrcf", {K::BorderColor, G::Table}},
    {"brdrsp", {K::None}},
    {"cbpat", {K::ParaShading, G::Paragraph}},
    // Frames: paragraphs positioned on the page, with their size and what they are placed from.
    {"absw", {K::FrameWord, G::Paragraph}},
    {"absh", {K::FrameWord, G::Paragraph}},
    {"posx", {K::FrameWord, G::Paragraph}},
    {"posy", {K::FrameWord, G::Paragraph}},
    {"posnegx", {K::FrameWord, G::Paragraph}},
    {"posnegy", {K::FrameWord, G::Paragraph}},
    {"posxl", {K::FrameWord, G::Paragraph}},
    {"posxc", {K::FrameWord, G::Paragraph}},
    {"posxr", {K::FrameWord, G::Paragraph}},
    {"posxi", {K::FrameWord, G::Paragraph}},
    {"posxo", {K::FrameWord, G::Paragraph}},
    {"posyt", {K::FrameWord, G::Paragraph}},
    {"posyc", {K::FrameWord, G::Paragraph}},
    {"posyb", {K::FrameWord, G::Paragraph}},
    {"posyil", {K::FrameWord, G::Paragraph}},
    {"posyin", {K::FrameWord, G::Paragraph}},
    {"posyout", {K::FrameWord, G::Paragraph}},
    {"phpg", {K::FrameWord, G::Paragraph}},
    {"phmrg", {K::FrameWord, G::Paragraph}},
    {"phcol", {K::FrameWord, G::Paragraph}},
    {"pvpg", {K::FrameWord, G::Paragraph}},
    {"pvmrg", {K::FrameWord, G::Paragraph}},
    {"pvpara", {K::FrameWord, G::Paragraph}},

    {"pngblip", {K::PngBlip, G::Picture}},
    {"jpegblip", {K::JpegBlip, G::Picture}},
    {"dibitmap", {K::DiBitmap, G::Picture}},
    {"wmetafile", {K::WMetafile, G::Picture}},
    {"emfblip", {K::EmfBlip, G::Picture}},
    {"picw", {K::PicW, G::Picture}},
    {"pich", {K::PicH, G::Picture}},
    {"picwgoal", {K::PicWGoal, G::Picture}},
    {"pichgoal", {K::PicHGoal, G::Picture}},
    {"picscalex", {K::PicScaleX, G::Picture}},
    {"picscaley", {K::PicScaleY, G::Picture}},

    {"emdash", {K::Special, G::Special, false, 0x2014}},
    {"endash", {K::Special, G::Special, false, 0x2013}},
    {"bullet", {K::Special, G::Special, false, 0x2022}},
    {"lquote", {K::Special, G::Special, false, 0x2018}},
    {"rquote", {K::Special, G::Special, false, 0x2019}},
    {"ldblquote", {K::Special, G::Special, false, 0x201C}},
    {"rdblquote", {K::Special, G::Special, false, 0x201D}},
    {"emspace", {K::Special, G::Special, false, 0x2003}},
    {"enspace", {K::Special, G::Special, false, 0x2002}},
    {"qmspace", {K::Special, G::Special, false, 0x2005}},
    {"zwj", {K::Special, G::Special, false, 0x200D}},
    {"zwnj", {K::Special, G::Special, false, 0x200C}},
    {"zwbo", {K::Special, G::Special, false, 0x200B}},
    {"ltrmark", {K::Special, G::Special, false, 0x200E}},
    {"rtlmark", {K::Special, G::Special, false, 0x200F}},
};

using Table = std::unordered_map<std::string_view, KeywordInfo>;

// Builds the lookup from both lists. Entries go in before skipped names, and emplace never
// replaces a key it already holds. So if a name were ever in both lists, its row in kEntries would
// win.
Table MakeTable() {
    // Its keys view the literals of the two lists rather than copying them.
    Table t;
    // Kept sparse: most words of office documents are not in it (\insrsid, \langfe...), and
    // a lookup that misses walks the whole chain of its bucket.
    t.reserve(4 * (std::size(kEntries) + std::size(kSkipped)));
    // A row whose keyword is K::None, as "brdrsp" has, is still inserted. Its presence is what
    // keeps FindKeyword from taking it as a border style.
    for (const Entry& e : kEntries) t.emplace(e.name, e.info);
    // Every skipped name maps to the same info, so the reader needs only one check to skip its
    // whole group.
    for (const char* name : kSkipped)
        t.emplace(name, KeywordInfo{K::Skipped, G::SkippedDestination});
    // Returned by value into a function-local static, so the table is built exactly once.
    return t;
}

// Line styles of borders are many (\brdrs, \brdrdb, \brdrdot, \brdrtriple ...); any \brdr word
// not in the table is one of them.
const KeywordInfo kBorderStyle{K::BorderStyle, G::Table};

}  // namespace

// Answers the info of a control word name, or null when the word means nothing here. The pointer
// aims into the static table or at kBorderStyle, and both live as long as the program.
const KeywordInfo* FindKeyword(std::string_view name) {
    // A function-local static is initialised on first call, and that initialisation is thread-safe
    // in C++11 and later. Only the first lookup pays the cost of building the table.
    static const Table table = MakeTable();
    // An exact match is always tried before the "brdr" prefix rule. That way the listed border
    // words, such as "brdrw", "brdrcf", "brdrnone" and "brdrtbl", keep their own keywords.
    const auto it = table.find(name);
    // A listed name answers its own info, except a K::None row, which answers null. For example,
    // "brdrsp" is found here and returns null, and so never falls through to become a border style
    // below.
    if (it != table.end()) return it->second.keyword == K::None ? nullptr : &it->second;
    // Needs more than the four letters, so "brdr" alone is unknown. "brdrdot", "brdrtriple" or
    // "brdrs", none of them listed, each answer the shared BorderStyle info.
    if (name.size() > 4 && name.substr(0, 4) == "brdr") return &kBorderStyle;
    // Words such as \insrsid or \langfe land here. Callers treat a null answer as an unknown word.
    return nullptr;
}

}  // namespace rtf
