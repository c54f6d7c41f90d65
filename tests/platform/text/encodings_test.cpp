// Text files in the encodings people still meet, without a byte-order mark: each must be shown
// as the text it was written from (the files were written with iconv from these texts).
#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include "PlainText.h"

namespace {

const char* const kFrench =
    "Le café de l’été coûte 5 € à Noël : où êtes-vous, Françoise ? « Ça va très bien », "
    "répond-elle.\nLes œufs brûlés sont là, près de la fenêtre.\n";
const char* const kJapanese =
    "日本語のテキストです。これは文字コードの判定を確かめるための短い文章です。\n"
    "東京は日本の首都で、たくさんの人が住んでいます。\n";
const char* const kSimplifiedChinese =
    "这是一个简单的中文文本。我们用它来测试编码检测是否正确。\n北京是中国的首都，有很多名胜古迹。"
    "\n";
const char* const kTraditionalChinese =
    "這是一個簡單的中文文本。我們用它來測試編碼檢測是否正確。\n"
    "台北是一個美麗的城市，有很多好吃的東西。\n";
const char* const kKorean =
    "이것은 간단한 한국어 텍스트입니다. 인코딩 감지가 올바른지 확인합니다.\n"
    "서울은 대한민국의 수도이며 많은 사람들이 살고 있습니다.\n";
const char* const kRussian =
    "Это простой русский текст. Мы проверяем, правильно ли определяется кодировка.\n"
    "Москва - столица России, в ней живёт много людей.\n";
const char* const kCzech =
    "Příliš žluťoučký kůň úpěl ďábelské ódy. Zkouška kódování češtiny v krátkém textu.\n"
    "V Praze je mnoho krásných míst, řek a mostů.\n";

struct EncodedText {
    const char* file;
    const char* text;  // UTF-8
};

class Encodings : public ::testing::TestWithParam<EncodedText> {};

QByteArray Read(const char* file) {
    QFile f(QStringLiteral(MIRANDEL_TEST_DATA "/txt/encodings/") + file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file;
    return f.readAll();
}

TEST_P(Encodings, AreShownAsWritten) {
    EXPECT_EQ(text::DecodePlainText(Read(GetParam().file)), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    PlainText, Encodings,
    ::testing::Values(
        EncodedText{"windows-1252.txt", kFrench}, EncodedText{"shift_jis.txt", kJapanese},
        EncodedText{"euc-jp.txt", kJapanese}, EncodedText{"gb2312.txt", kSimplifiedChinese},
        EncodedText{"gbk.txt", kSimplifiedChinese}, EncodedText{"big5.txt", kTraditionalChinese},
        EncodedText{"euc-kr.txt", kKorean}, EncodedText{"koi8-r.txt", kRussian},
        EncodedText{"windows-1251.txt", kRussian}, EncodedText{"windows-1250.txt", kCzech},
        EncodedText{"utf-16le-sans-marque.txt", kFrench},
        EncodedText{"utf-16be-sans-marque.txt", kRussian},
        EncodedText{"utf-16le-japonais-sans-marque.txt", kJapanese}),
    [](const auto& info) {
        QString name = QString::fromLatin1(info.param.file).section('.', 0, 0);
        return name.replace('-', '_').toStdString();
    });

// What the encoding is called where it is reported, and the files that keep their own path:
// a byte-order mark, valid UTF-8, and plain ASCII (read in the program's code page, its superset).
TEST(PlainText, DetectedEncodings) {
    const struct {
        QByteArray bytes;
        QByteArray name;
        int mark;
    } cases[] = {
        {Read("shift_jis.txt"), "windows-31j", 0},
        {Read("euc-kr.txt"), "windows-949", 0},
        {Read("utf-16be-sans-marque.txt"), "UTF-16BE", 0},
        {QByteArray("\xEF\xBB\xBF"
                    "caf\xC3\xA9"),
         "UTF-8", 3},
        {QByteArray("\xFF\xFE"
                    "a\0",
                    4),
         "UTF-16LE", 2},
        {QByteArray("caf\xC3\xA9 cr\xC3\xA8me"), "UTF-8", 0},
        {QByteArray("caf\xE9 cr\xE8me br\xFBl\xE9"
                    "e, 5 \x80"),
         "windows-1252", 0},
        // Zero bytes, but no text in either byte order: binary data is not taken for UTF-16.
        {QByteArray("\x01\x00\x02\x00\x03\x00\xFF\x00", 8), "windows-1252", 0},
    };
    for (const auto& c : cases) {
        const text::TextEncoding found = text::DetectTextEncoding(c.bytes);
        EXPECT_EQ(found.name.toStdString(), c.name.toStdString()) << c.bytes.toHex().toStdString();
        EXPECT_EQ(found.byteOrderMark, c.mark) << c.bytes.toHex().toStdString();
    }
}

}  // namespace
