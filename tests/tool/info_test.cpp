// The info command reports what the readers found, the same in text and in JSON.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>
#include <functional>

#include "Facts.h"
#include "OutilRun.h"

using outil_test::DataFile;
using outil_test::RunOutil;

namespace {

// Runs info --json on path and answers its "contenu" object; a bad exit or unparsable output is
// reported, and the lookups then see an empty object.
QJsonObject InfoOf(const QString& path) {
    const auto result = RunOutil({"info", "--json", path});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(result.out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << result.out.toStdString();
    return json.object()["contenu"].toObject();
}

// A value deep in the description: "images/0/delai_cs".
QJsonValue At(const QJsonObject& root, const QString& where) {
    QJsonValue value = root;
    // A step that reads wholly as an integer indexes an array, any other is a key; a missing key
    // or an index past the end gives QJsonValue::Undefined, and so does every step after it. For
    // "images/0/delai_cs": key images, element 0, key delai_cs.
    for (const QString& step : where.split(u'/')) {
        bool isIndex = false;
        const int index = step.toInt(&isIndex);
        value = isIndex ? value.toArray().at(index) : value.toObject().value(step);
    }
    return value;
}

// One expected value at a path; Undefined means the path must be absent and Null that it is
// present as null.
struct Field {
    const char* where;
    QJsonValue expected;
};
struct InfoCase {
    const char* file;
    std::vector<Field> fields;
};

// Each case checks only the fields it lists, so facts a reader adds later break none of them.
TEST(InfoCommand, ReportsWhatTheReadersFind) {
    const InfoCase cases[] = {
        {"gif/gtk2demo_floppybuddy.gif",
         {{"format", "GIF"},
          {"version", "89a"},
          {"ecran/largeur", 80},
          {"ecran/hauteur", 70},
          {"couleurs_globales", 256},
          {"boucles", 1000},
          {"images/5/largeur", 76},
          {"images/0/delai_cs", 10},
          {"images/0/disposition", "fond"},
          {"images/0/transparence", 128},
          {"images/6", QJsonValue::Undefined},  // the comment after the last image is no frame
          {"commentaires/1", "This space for rent..."},
          {"applications/0", "NETSCAPE2.0"},
          {"avertissements", QJsonArray()}}},
        {"gif/gts_interlace.gif",
         {{"images/0/entrelacee", true},
          {"boucles", QJsonValue::Null},
          {"images/0/delai_cs", QJsonValue::Null}}},
        {"gif/gts_local-color-table.gif",
         {{"couleurs_globales", 2}, {"images/0/couleurs_locales", 2}}},
        {"pcx/kimg_indexed8.pcx",
         {{"format", "PCX"},
          {"largeur", 32},
          {"entete/fabricant", 10},
          {"entete/plans", 1},
          {"entete/bits_par_plan", 8},
          {"entete/xmax", 31},
          {"entete/octets_par_ligne", 32},
          {"conversion", "256 couleurs (8 bits, 1 plan) vers BMP 8 bits"}}},
        {"pcx/kimg_16color_1bit4planes.pcx",
         {{"entete/plans", 4},
          {"bits_par_pixel", 4},
          {"conversion", "16 couleurs (1 bit, 4 plans) vers BMP 4 bits"}}},
        {"bmp/bmpsuite_g_pal4rle.bmp",
         {{"format", "BMP"}, {"largeur", 127}, {"hauteur", 64}, {"bits_par_pixel", 4}}},
        {"bmp/bmpsuite_g_pal8os2.bmp", {{"bits_par_pixel", 8}}},
        {"ico/qt_semitransparent_9images.ico",
         {{"format", "ICO"}, {"entrees/8/largeur", 16}, {"entrees/9", QJsonValue::Undefined}}},
        {"jpeg/go_video-005.gray.jpeg", {{"format", "JPEG"}, {"niveaux_de_gris", true}}},
        {"wmf/libwmf-ant.wmf",
         {{"format", "WMF"},
          {"entete_placable", true},
          {"largeur", 211},
          {"enregistrements", 126},
          {"joues/POLYLINE", 66},
          {"joues/POLYGON", 15},
          {"cadre/droite", 3277},
          {"ignores", QJsonObject()}}},
        {"emf/lo_sine_wave_chart.emf",
         {{"format", "EMF"},
          {"enregistrements", 844},
          {"joues/EXTTEXTOUTW", 22},
          {"emf_plus", false}}},
        {"rtf/rtfwriter_la_dame_fr.rtf",
         {{"format", "RTF"},
          {"jeu_de_caracteres", "ansi"},
          {"page_de_code", QJsonValue::Null},
          {"polices/0/nom", "Times New Roman"},
          {"polices/0/numero", 0}}},
        {"rtf/lo_tdf112507_fr_tables.rtf", {{"page_de_code", 1252}, {"tableaux", 1}}},
        {"rtf/lo_tdf95707_dibitmap.rtf", {{"images", 1}}},
        {"txt/encodings/shift_jis.txt",
         {{"format", "Texte"},
          {"encodage", "windows-31j"},
          {"marque_d_ordre", false},
          {"caracteres", 63},
          {"lignes", 2}}},
        {"txt/lo_UTF16LE_BOM_crlf.txt", {{"encodage", "UTF-16LE"}, {"marque_d_ordre", true}}},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.file);
        const QJsonObject info = InfoOf(DataFile(c.file));
        // The path goes into the failure message, since several fields share one file's trace.
        for (const Field& field : c.fields)
            EXPECT_EQ(At(info, field.where), field.expected) << field.where;
    }
}

// The file's own facts come first, in both forms.
TEST(InfoCommand, TextAndJsonSayTheSame) {
    const QString path = DataFile("gif/gts_comment.gif");
    const auto text = RunOutil({"info", path});
    ASSERT_EQ(text.exitCode, 0);
    const QString out = QString::fromUtf8(text.out);
    // The text form starts with the path exactly as given and the size before any reader's facts;
    // gts_comment.gif is 69 bytes.
    EXPECT_TRUE(out.startsWith(QStringLiteral("fichier : ") + path + "\ntaille octets : 69\n"));
    // Nested facts are indented two spaces per level, list items are numbered from 1 in the text
    // form against 0 in JSON, and an empty list reads "(aucun)".
    for (const char* line :
         {"  format : GIF\n", "    1 :\n      gauche : 0\n",
          "  commentaires :\n    1 : Hello World!\n", "  applications :\n    (aucun)\n"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(line))) << line << "\n" << out.toStdString();
    const auto json = RunOutil({"info", "--json", path});
    // taille_octets sits at the top level of the JSON, beside "contenu", not inside it.
    EXPECT_EQ(QJsonDocument::fromJson(json.out).object()["taille_octets"].toInt(), 69);
}

// A stray byte where the trailer belongs is read with the reader's warnings.
TEST(InfoCommand, ReaderWarningsAreListed) {
    QFile source(DataFile("gif/gts_comment.gif"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    // The last byte, where the trailer belongs, becomes 0x99; reading still succeeds, with two
    // warnings in the order the reader gave them, and the comment before it is kept.
    bytes[bytes.size() - 1] = '\x99';
    QTemporaryDir dir;
    QFile stray(dir.filePath("queue.gif"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write(bytes);
    stray.close();
    const QJsonObject info = InfoOf(stray.fileName());
    EXPECT_EQ(At(info, "avertissements"),
              QJsonArray({"Unknown GIF block type", "Invalid Image trailer"}));
    EXPECT_EQ(At(info, "commentaires/0"), "Hello World!");
}

TEST(InfoCommand, UnreadableFiles) {
    QTemporaryDir dir;
    QFile cut(dir.filePath("coupe.gif"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    QFile source(DataFile("gif/giflib_fire.gif"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The first 300 bytes of a GIF: a cut file is refused as an unsupported format, like an
    // unknown extension block, while a missing file and a folder can't be read at all.
    cut.write(source.read(300));
    cut.close();
    const struct {
        QString path;
        const char* message;
    } cases[] = {
        {cut.fileName(), "Format graphique non supporté"},
        {DataFile("gif/gts_unknown-extension.gif"), "Format graphique non supporté"},
        {dir.filePath("absent.pcx"), "Impossible de lire le fichier"},
        {dir.path(), "Impossible de lire le fichier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Each case runs once with --json and once in the text form with -- before the path; both
        // must exit 1 and write nothing on standard output.
        for (const char* form : {"--json", "--"}) {
            const auto result = RunOutil({"info", form, c.path});
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.message)))
                << result.err.toStdString();
            EXPECT_TRUE(result.out.isEmpty());
        }
    }
}

}  // namespace

// Whatever a reader hands over, --json writes JSON: no nan or inf (JSON has neither), numbers
// that read back to the same value, strings escaped, the facts in the order they were found.
TEST(InfoFacts, JsonHoldsForEveryNumberAndText) {
    using outil::Fact;
    // Set answers a reference to the fact it stored, which is how the list below is filled while
    // it sits inside root.
    Fact root = Fact::NewRecord();
    root.Set("nan", Fact::Of(std::nan("")));
    root.Set("infini", Fact::Of(HUGE_VAL));
    root.Set("moins_infini", Fact::Of(-HUGE_VAL));
    root.Set("dixieme", Fact::Of(0.1));
    root.Set("grand", Fact::Of(1.5e300));
    // -9007199254740993 is -(2^53 + 1), which no double holds exactly, so it is looked for in the
    // raw text: read back through QJsonDocument it would be rounded.
    root.Set("entier", Fact::Of(int64_t(-9007199254740993)));
    root.Set("texte", Fact::Of(QString::fromUtf8("« \"cité\" »\\\n\t\x01")));
    Fact& list = root.Set("liste", Fact::NewList());
    list.Append(Fact::Of(2.5));
    // A default Fact is written as null, the list's second element.
    list.Append(Fact());

    const std::string json = root.ToJson();
    QJsonParseError error{};
    const QJsonObject parsed =
        QJsonDocument::fromJson(QByteArray::fromStdString(json), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json;
    // JSON has no nan or infinity, so all three are expected as null.
    EXPECT_TRUE(parsed["nan"].isNull());
    EXPECT_TRUE(parsed["infini"].isNull());
    EXPECT_TRUE(parsed["moins_infini"].isNull());
    // 0.1 and 1.5e300 must read back to the very same double, so the writer must print enough
    // digits for each.
    EXPECT_EQ(parsed["dixieme"].toDouble(), 0.1);
    EXPECT_EQ(parsed["grand"].toDouble(), 1.5e300);
    EXPECT_EQ(parsed["texte"].toString(), QString::fromUtf8("« \"cité\" »\\\n\t\x01"));
    EXPECT_EQ(parsed["liste"].toArray(), (QJsonArray{2.5, QJsonValue::Null}));
    EXPECT_NE(json.find("\"entier\":-9007199254740993"), std::string::npos) << json;
    // Positions in the raw text check that facts are written in the order they were set, not
    // sorted by key.
    EXPECT_LT(json.find("\"nan\""), json.find("\"dixieme\""));
    EXPECT_LT(json.find("\"texte\""), json.find("\"liste\""));
}
