// Windows text: the tables of the symbol fonts, the charset to code page table, and the
// decoders made from the decoder library's names for the code pages.
#include "WindowsText.h"

#include <QByteArray>
#include <array>

namespace text {
namespace {

// 0x80-0x9F of Windows-1252.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The Symbol font, 0x20-0xFF. U+FFFD where the font has no picture: drawing the code as it is
// would show a letter (or a control code) that the document never showed. The angle brackets at
// 0xE1 and 0xF1 are the mathematical ones; U+2329/U+232A normalise to CJK brackets.
constexpr std::array<char16_t, 224> kSymbolToUnicode = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B,  // 20
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,  // 40
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,  // 50
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,  // 60
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,  // 70
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0xFFFD,
    0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD,  // 80
    0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD,
    0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD,  // 90
    0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD,
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663,  // A0
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,  // B0
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,  // C0
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,  // D0
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    0x25CA, 0x27E8, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,  // E0
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    0xFFFD, 0x27E9, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,  // F0
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0xFFFD,
};

// Wingdings, 0x20-0xFF, to the closest Unicode characters. Where Unicode has the picture only
// outside the basic plane and a close basic one exists (bullets, check marks, arrows), the basic
// one is used, since common fonts cover it. The check mark and the X at 0xFC and 0xFB are the
// light ones the font draws, not the heavy ones.
constexpr std::array<char32_t, 224> kWingdingsToUnicode = {
    0x0020,  0x270F,  0x2702,  0x2701,  0x1F453, 0x1F56D, 0x1F56E, 0x1F56F,  // 20
    0x260E,  0x2706,  0x2709,  0x1F583, 0x1F4EA, 0x1F4EB, 0x1F4EC, 0x1F4ED,
    0x1F4C1, 0x1F4C2, 0x1F4C4, 0x1F5CF, 0x1F5D0, 0x1F5C4, 0x231B,  0x1F5AE,  // 30
    0x1F5B0, 0x1F5B2, 0x1F5B3, 0x1F5B4, 0x1F5AB, 0x1F5AC, 0x2707,  0x270D,
    0x1F58E, 0x270C,  0x1F44C, 0x1F44D, 0x1F44E, 0x261C,  0x261E,  0x261D,  // 40
    0x261F,  0x1F590, 0x263A,  0x1F610, 0x2639,  0x1F4A3, 0x2620,  0x1F3F3,
    0x1F3F1, 0x2708,  0x263C,  0x1F4A7, 0x2744,  0x1F546, 0x271E,  0x1F548,  // 50
    0x2720,  0x2721,  0x262A,  0x262F,  0x0950,  0x2638,  0x2648,  0x2649,
    0x264A,  0x264B,  0x264C,  0x264D,  0x264E,  0x264F,  0x2650,  0x2651,  // 60
    0x2652,  0x2653,  0x1F670, 0x1F675, 0x25CF,  0x274D,  0x25A0,  0x25A1,
    0x2610,  0x2751,  0x2752,  0x2B27,  0x29EB,  0x25C6,  0x2756,  0x2B25,  // 70
    0x2327,  0x2BB9,  0x2318,  0x1F3F5, 0x1F3F6, 0x201C,  0x201D,  0xFFFD,
    0x24EA,  0x2460,  0x2461,  0x2462,  0x2463,  0x2464,  0x2465,  0x2466,  // 80
    0x2467,  0x2468,  0x2469,  0x24FF,  0x2776,  0x2777,  0x2778,  0x2779,
    0x277A,  0x277B,  0x277C,  0x277D,  0x277E,  0x277F,  0x2767,  0x2619,  // 90
    0x2619,  0x2767,  0x2767,  0x2619,  0x2619,  0x2767,  0x00B7,  0x2022,
    0x25AA,  0x25CB,  0x2B55,  0x25CE,  0x25C9,  0x25CE,  0x25CB,  0x25AA,  // A0
    0x25FB,  0x2726,  0x2726,  0x2605,  0x2736,  0x2734,  0x2739,  0x2735,
    0x2316,  0x2316,  0x27E1,  0x2311,  0x2BD1,  0x272A,  0x2730,  0x1F550,  // B0
    0x1F551, 0x1F552, 0x1F553, 0x1F554, 0x1F555, 0x1F556, 0x1F557, 0x1F558,
    0x1F559, 0x1F55A, 0x1F55B, 0x2BB0,  0x2BB1,  0x2BB2,  0x2BB3,  0x2BB4,  // C0
    0x2BB5,  0x2BB6,  0x2BB7,  0x2766,  0x2766,  0x2766,  0x2766,  0x2766,
    0x2766,  0x2766,  0x2766,  0x232B,  0x2326,  0x232B,  0x2326,  0x27A2,  // D0
    0x27A2,  0x27A2,  0x27A2,  0x25C4,  0x25BA,  0x25B2,  0x25BC,  0x2190,
    0x2192,  0x2191,  0x2193,  0x2196,  0x2197,  0x2199,  0x2198,  0x2B05,  // E0
    0x2794,  0x2B06,  0x2B07,  0x2B09,  0x2B08,  0x2B0B,  0x2B0A,  0x21E6,
    0x21E8,  0x21E7,  0x21E9,  0x2B04,  0x21F3,  0x2B00,  0x2B01,  0x2B03,  // F0
    0x2B02,  0x25AD,  0x25AB,  0x2717,  0x2713,  0x2612,  0x2611,  0x229E,
};

// Names the decoder library knows a Windows or Mac code page by.
QByteArray DecoderName(int codePage) {
    switch (codePage) {
        case 932:
            // Windows' Shift_JIS with the NEC and IBM extensions; a plain "Shift_JIS" decoder
            // may lack them.
            return "windows-31j";
        case 936:
            return "GBK";
        case 949:
            return "windows-949";
        case 950:
            return "Big5";
        case 10000:
            return "macintosh";
        case 10001:
            return "Shift_JIS";
        case 10006:
            return "x-mac-greek";
        case 10007:
            return "x-mac-cyrillic";
        case 10029:
            return "x-mac-centraleurroman";
        case 20127:
            return "US-ASCII";
        case 65001:
            return "UTF-8";
        default:
            break;
    }
    if (codePage >= 28591 && codePage <= 28605)
        return "ISO-8859-" + QByteArray::number(codePage - 28590);
    if ((codePage >= 1250 && codePage <= 1258) || codePage == 874)
        return "windows-" + QByteArray::number(codePage);
    return "cp" + QByteArray::number(codePage);
}

bool IsSymbolCodePage(int codePage) {
    return codePage == kSymbolCodePage || codePage == kWingdingsCodePage;
}

bool IsAscii(std::string_view bytes) {
    unsigned char any = 0;
    for (char c : bytes) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

void AppendChar(char32_t c, QString& out) {
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

}  // namespace

int CodePageOfCharset(int charset) {
    switch (charset) {
        case 2:
            return kSymbolCodePage;
        case 77:
            return 10000;
        case 78:
            return 10001;
        case 128:
            return 932;
        case 129:
            return 949;
        case 130:
            return 1361;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        case 254:
            return 437;
        case 255:
            // The OEM set is the machine's DOS code page; on the French and Western European
            // systems this program speaks to, that is 850 (437 has its own set, 254).
            return 850;
        default:
            return 0;  // ANSI, default and unknown sets follow the reader's default
    }
}

bool IsDoubleByteCodePage(int codePage) {
    switch (codePage) {
        case 932:
        case 936:
        case 949:
        case 950:
        case 1361:
        case 10001:
            return true;
        default:
            return false;
    }
}

int SymbolCodePageOfFace(QStringView face) {
    face = face.trimmed();
    if (face.compare(u"Symbol", Qt::CaseInsensitive) == 0) return kSymbolCodePage;
    if (face.compare(u"Wingdings", Qt::CaseInsensitive) == 0) return kWingdingsCodePage;
    return 0;
}

char32_t SymbolFontChar(int symbolCodePage, char32_t code) {
    if (code >= 0xF000 && code <= 0xF0FF) code -= 0xF000;
    if (code < 0x20 || code > 0xFF) return code;
    if (symbolCodePage == kWingdingsCodePage) return kWingdingsToUnicode[code - 0x20];
    return kSymbolToUnicode[code - 0x20];
}

QString MapSymbolText(QStringView text, int symbolCodePage) {
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char32_t code = ch.unicode();
        const bool symbolCode =
            (code >= 0x20 && code <= 0xFF) || (code >= 0xF020 && code <= 0xF0FF);
        AppendChar(symbolCode ? SymbolFontChar(symbolCodePage, code) : code, out);
    }
    return out;
}

QChar Cp1252ToChar(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return QChar(kCp1252High[byte - 0x80]);
    return QChar(char16_t(byte));
}

char CharToCp1252(QChar ch, bool* ok) {
    const char16_t u = ch.unicode();
    *ok = true;
    if (u < 0x80 || (u >= 0xA0 && u < 0x100)) return char(u);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == u) return char(0x80 + i);
    *ok = false;
    return 0;
}

QString Cp1252ToString(std::string_view text) {
    QString out(qsizetype(text.size()), Qt::Uninitialized);
    QChar* to = out.data();
    for (unsigned char c : text) *to++ = Cp1252ToChar(c);
    return out;
}

QStringDecoder MakeDecoder(int codePage) {
    QStringDecoder decoder(DecoderName(codePage).constData());
    if (!decoder.isValid()) return QStringDecoder(DecoderName(kWindowsCodePage).constData());
    return decoder;
}

TextDecoder::TextDecoder() = default;
TextDecoder::~TextDecoder() = default;

QStringDecoder* TextDecoder::DecoderFor(int codePage) {
    for (auto& e : decoders_)
        if (e.codePage == codePage) return e.decoder.get();
    decoders_.push_back({codePage, std::make_unique<QStringDecoder>(MakeDecoder(codePage))});
    return decoders_.back().decoder.get();
}

bool TextDecoder::Supports(int codePage) {
    if (IsSymbolCodePage(codePage)) return true;
    return QStringDecoder(DecoderName(codePage).constData()).isValid();
}

void TextDecoder::Decode(int codePage, std::string_view bytes, QString& out) {
    if (bytes.empty()) return;
    if (IsSymbolCodePage(codePage)) {
        for (char c : bytes) AppendChar(SymbolFontChar(codePage, static_cast<uint8_t>(c)), out);
        return;
    }
    // Plain ASCII reads the same in every code page a document can name; skip the converter.
    if (IsAscii(bytes)) {
        out += QLatin1StringView(bytes.data(), qsizetype(bytes.size()));
        return;
    }
    QStringDecoder* decoder = DecoderFor(codePage);
    out += decoder->decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    decoder->resetState();
}

}  // namespace text
