#include "RtfEncoding.h"

#include <QByteArray>

namespace rtf {
namespace {

// The Symbol font from 0x20 to 0xFF. Positions the font leaves empty become U+FFFD.
constexpr char16_t kSymbolHigh[96] = {
    // 0xA0
    0x20AC,
    0x03D2,
    0x2032,
    0x2264,
    0x2044,
    0x221E,
    0x0192,
    0x2663,
    0x2666,
    0x2665,
    0x2660,
    0x2194,
    0x2190,
    0x2191,
    0x2192,
    0x2193,
    // 0xB0
    0x00B0,
    0x00B1,
    0x2033,
    0x2265,
    0x00D7,
    0x221D,
    0x2202,
    0x2022,
    0x00F7,
    0x2260,
    0x2261,
    0x2248,
    0x2026,
    0x23D0,
    0x23AF,
    0x21B5,
    // 0xC0
    0x2135,
    0x2111,
    0x211C,
    0x2118,
    0x2297,
    0x2295,
    0x2205,
    0x2229,
    0x222A,
    0x2283,
    0x2287,
    0x2284,
    0x2282,
    0x2286,
    0x2208,
    0x2209,
    // 0xD0
    0x2220,
    0x2207,
    0x00AE,
    0x00A9,
    0x2122,
    0x220F,
    0x221A,
    0x22C5,
    0x00AC,
    0x2227,
    0x2228,
    0x21D4,
    0x21D0,
    0x21D1,
    0x21D2,
    0x21D3,
    // 0xE0
    0x25CA,
    0x27E8,
    0x00AE,
    0x00A9,
    0x2122,
    0x2211,
    0x239B,
    0x239C,
    0x239D,
    0x23A1,
    0x23A2,
    0x23A3,
    0x23A7,
    0x23A8,
    0x23A9,
    0x23AA,
    // 0xF0
    0xFFFD,
    0x27E9,
    0x222B,
    0x2320,
    0x23AE,
    0x2321,
    0x239E,
    0x239F,
    0x23A0,
    0x23A4,
    0x23A5,
    0x23A6,
    0x23AB,
    0x23AC,
    0x23AD,
    0xFFFD,
};

// 0x40..0x7F of the Symbol font: Greek letters and a few signs; the rest of 0x20..0x7F is ASCII
// apart from the entries listed in SymbolLow.
constexpr char16_t kSymbolGreek[64] = {
    // 0x40
    0x2245,
    0x0391,
    0x0392,
    0x03A7,
    0x0394,
    0x0395,
    0x03A6,
    0x0393,
    0x0397,
    0x0399,
    0x03D1,
    0x039A,
    0x039B,
    0x039C,
    0x039D,
    0x039F,
    // 0x50
    0x03A0,
    0x0398,
    0x03A1,
    0x03A3,
    0x03A4,
    0x03A5,
    0x03C2,
    0x03A9,
    0x039E,
    0x03A8,
    0x0396,
    0x005B,
    0x2234,
    0x005D,
    0x22A5,
    0x005F,
    // 0x60
    0x203E,
    0x03B1,
    0x03B2,
    0x03C7,
    0x03B4,
    0x03B5,
    0x03C6,
    0x03B3,
    0x03B7,
    0x03B9,
    0x03D5,
    0x03BA,
    0x03BB,
    0x03BC,
    0x03BD,
    0x03BF,
    // 0x70
    0x03C0,
    0x03B8,
    0x03C1,
    0x03C3,
    0x03C4,
    0x03C5,
    0x03D6,
    0x03C9,
    0x03BE,
    0x03C8,
    0x03B6,
    0x007B,
    0x007C,
    0x007D,
    0x223C,
    0xFFFD,
};

char16_t SymbolChar(uint8_t b) {
    switch (b) {
        case 0x22:
            return 0x2200;
        case 0x24:
            return 0x2203;
        case 0x27:
            return 0x220B;
        case 0x2A:
            return 0x2217;
        case 0x2D:
            return 0x2212;
        default:
            break;
    }
    if (b < 0x20) return b;
    if (b < 0x40) return b;
    if (b < 0x80) return kSymbolGreek[b - 0x40];
    if (b < 0xA0) return 0xFFFD;
    return kSymbolHigh[b - 0xA0];
}

// Wingdings has no Unicode counterpart as a whole; these are the signs Word uses as list
// bullets, which is nearly all that documents show of it.
char16_t WingdingsChar(uint8_t b) {
    switch (b) {
        case 0x6C:
            return 0x25CF;  // black circle
        case 0x6E:
            return 0x25A0;  // black square
        case 0x71:
            return 0x2751;  // shadowed square
        case 0x75:
            return 0x25C6;  // black diamond
        case 0x76:
            return 0x2756;  // diamond minus white X
        case 0x77:
            return 0x2B25;  // black medium diamond
        case 0x9F:
            return 0x2022;  // bullet
        case 0xA7:
            return 0x25AA;  // small black square
        case 0xA8:
            return 0x25FB;  // white medium square
        case 0xD8:
            return 0x27A2;  // arrowhead
        case 0xE0:
            return 0x2192;  // rightwards arrow
        case 0xF0:
            return 0x21E8;  // white rightwards arrow
        case 0xFB:
            return 0x2717;  // ballot X
        case 0xFC:
            return 0x2713;  // check mark
        case 0xFE:
            return 0x2611;  // ballot box with check
        default:
            return b;
    }
}

// Names the decoder library knows a Windows or Mac code page by.
QByteArray DecoderName(int codePage) {
    switch (codePage) {
        case 932:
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

bool IsAscii(std::string_view bytes) {
    unsigned char any = 0;
    for (char c : bytes) any |= static_cast<unsigned char>(c);
    return any < 0x80;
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
            return 850;
        default:
            return 0;  // ANSI, default and unknown charsets follow the document
    }
}

char16_t SymbolFontChar(int codePage, uint8_t byte) {
    return codePage == kWingdingsCodePage ? WingdingsChar(byte) : SymbolChar(byte);
}

TextDecoder::TextDecoder() = default;
TextDecoder::~TextDecoder() = default;

QStringDecoder* TextDecoder::DecoderFor(int codePage) {
    for (auto& e : decoders_)
        if (e.codePage == codePage) return e.decoder.get();
    auto decoder = std::make_unique<QStringDecoder>(DecoderName(codePage).constData());
    if (!decoder->isValid()) decoder = std::make_unique<QStringDecoder>("windows-1252");
    decoders_.push_back({codePage, std::move(decoder)});
    return decoders_.back().decoder.get();
}

bool TextDecoder::Supports(int codePage) {
    if (codePage == kSymbolCodePage || codePage == kWingdingsCodePage) return true;
    return QStringDecoder(DecoderName(codePage).constData()).isValid();
}

void TextDecoder::Decode(int codePage, std::string_view bytes, QString& out) {
    if (bytes.empty()) return;
    if (codePage == kSymbolCodePage || codePage == kWingdingsCodePage) {
        for (char c : bytes) out += QChar(SymbolFontChar(codePage, static_cast<uint8_t>(c)));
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

}  // namespace rtf
