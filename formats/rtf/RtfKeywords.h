// The control words the reader acts on. Every other word is ignored, as RTF asks of readers.
#pragma once

#include <cstdint>
#include <string_view>

namespace rtf {

enum class Keyword : uint16_t {
    None,
    // document
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCpg,
    Deff,
    Uc,
    U,
    // destinations that are read
    FontTable,
    ColorTable,
    Pict,
    Field,
    FldInst,
    FldRslt,
    ShpInst,
    ShpTxt,
    Upr,
    Ud,
    Shp,
    Header,
    HeaderFirst,
    TitlePage,
    PageNumber,
    ShpPict,
    ShapeProperty,
    ShapePropertyName,
    ShapePropertyValue,
    DrawingObject,
    NestTableProps,
    Result,
    ListText,
    PnText,
    // font table
    F,
    FCharset,
    Cpg,
    FRoman,
    FSwiss,
    FModern,
    FScript,
    FDecor,
    FNil,
    FTech,
    FBidi,
    // colour table
    Red,
    Green,
    Blue,
    // characters
    Plain,
    Fs,
    B,
    I,
    Strike,
    Striked,
    Caps,
    Scaps,
    V,
    Ul,
    Uld,
    Uldash,
    Uldashd,
    Uldashdd,
    Uldb,
    Ulw,
    Ulwave,
    Ulnone,
    Cf,
    Cb,
    Chcbpat,
    Highlight,
    Super,
    Sub,
    NoSuperSub,
    // paragraphs
    Pard,
    Ql,
    Qc,
    Qr,
    Qj,
    Li,
    Ri,
    Fi,
    Sb,
    Sa,
    Sl,
    SlMult,
    Tqc,
    Tqr,
    Tqdec,
    Tx,
    Intbl,
    Itap,
    // breaks
    Par,
    Sect,
    Page,
    Line,
    Tab,
    Cell,
    NestCell,
    Row,
    NestRow,
    // tables
    Trowd,
    Cellx,
    Clmgf,
    Clmrg,
    Clvmgf,
    Clvmrg,
    Clvertalt,
    Clvertalc,
    Clvertalb,
    Clcbpat,
    Trgaph,
    Trleft,
    Trql,
    Trqc,
    Trqr,
    ParaBorder,
    ParaBorderBottom,
    CellBorderTop,
    CellBorderLeft,
    CellBorderBottom,
    CellBorderRight,
    RowBorder,
    BorderStyle,
    BorderNone,
    BorderWidth,
    BorderColor,
    ParaShading,
    FrameWord,  // a frame's position, size or anchor (\posx, \absw, \pvpg...)
    Expand,
    ExpandTwips,
    // pictures
    PngBlip,
    JpegBlip,
    DiBitmap,
    WMetafile,
    EmfBlip,
    PicW,
    PicH,
    PicWGoal,
    PicHGoal,
    PicScaleX,
    PicScaleY,
    // lists: the list table, its overrides, the list of a paragraph
    ListTable,
    ListDef,
    ListLevel,
    ListId,
    LevelNfc,
    LevelStartAt,
    LevelFollow,
    LevelText,
    LevelLegal,
    LevelNoRestart,
    ListOverrideTable,
    ListOverride,
    ListOverrideStartAt,
    LfoLevel,
    Ls,
    Ilvl,
    // paragraph numbering of older writers
    Pn,
    PnLevel,
    PnLevelBody,
    PnLevelBullet,
    PnLevelCont,
    PnStart,
    PnFont,
    PnTextAfter,
    PnTextBefore,
    PnDec,
    PnUcRoman,
    PnLcRoman,
    PnUcLetter,
    PnLcLetter,
    PnOrdinal,
    // notes
    Footnote,
    FtnAlt,
    Chftn,
    EndnotesOnly,
    // form fields
    FormField,
    FfList,
    FfRes,
    FfDefRes,
    // a destination skipped whole, and a word that stands for one character
    Skipped,
    Special,
};

enum class KeywordGroup : uint8_t {
    Other,               // document settings and characters given by number
    SkippedDestination,  // the group it opens is skipped
    Font,                // read in the font table only
    Color,               // read in the colour table only
    Picture,             // read in \pict only
    Table,               // row and cell definitions
    Special,             // stands for the character given
    Destination,         // says where the text of its group goes
    Character,           // formatting of characters
    Paragraph,           // formatting of paragraphs
    Break,               // ends a paragraph, cell or row, or stands for a tab or line break
    List,                // describes a list, its levels, or a paragraph's place in one
};

struct KeywordInfo {
    Keyword keyword = Keyword::None;
    KeywordGroup group = KeywordGroup::Other;
    // Destinations the reader knows and reads even when marked with \* ("skip if unknown").
    bool readableAfterStar = false;
    char16_t character = 0;
};

// The entry of a control word, or null when the reader ignores it.
const KeywordInfo* FindKeyword(std::string_view name);

}  // namespace rtf
