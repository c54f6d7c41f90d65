/*
 * Translates system error numbers and libjpeg's English messages into French texts. Both lookups
 * scan their table in order and return the first match. An unknown error number yields a numbered
 * generic text. A libjpeg message is matched only by its exact format string; a null or unmatched
 * one yields one generic JPEG text.
 */
#include "ErrorTexts.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include "SysUtils.h"

namespace {
// The texts are stored as UTF-8, which SystemErrorText converts with QString::fromUtf8.
struct TErrnoText {
    int number;
    const char* french;
};
// If two of these macros share a value on a platform, the earlier entry wins. EFBIG and EOVERFLOW
// deliberately map to the same text.
const TErrnoText kErrnoTexts[] = {
    {ENOENT, "fichier introuvable"},
    {EISDIR, "c'est un dossier"},
    {ENOTDIR, "un élément du chemin n'est pas un dossier"},
    {EACCES, "accès refusé"},
    {EPERM, "opération non permise"},
    {ENAMETOOLONG, "nom de fichier trop long"},
    {ELOOP, "trop de liens symboliques"},
    {EIO, "erreur d'entrée-sortie du périphérique"},
    {ENOSPC, "plus de place sur le disque"},
    {EDQUOT, "quota de disque dépassé"},
    {EROFS, "système de fichiers en lecture seule"},
    {EMFILE, "trop de fichiers ouverts"},
    {ENFILE, "trop de fichiers ouverts dans le système"},
    {ENOMEM, "mémoire insuffisante"},
    {EFBIG, "fichier trop grand"},
    {EOVERFLOW, "fichier trop grand"},
    {EAGAIN, "ressource momentanément indisponible"},
    {ETXTBSY, "fichier en cours d'utilisation"},
    {EBUSY, "périphérique ou ressource occupé"},
    {ENXIO, "périphérique absent"},
    {ENODEV, "périphérique absent"},
    {EINVAL, "argument incorrect"},
    {EPIPE, "tube fermé"},
    {ESTALE, "fichier réseau périmé"},
    {ETIMEDOUT, "délai d'attente dépassé"},
    {EINTR, "appel système interrompu"},
    {EBADF, "descripteur de fichier incorrect"},
};
}  // namespace

namespace resstr {
// Keys are libjpeg's format templates with their conversions left in, compared with strcmp. "Bogus
// DQT index %d" therefore matches only that template, not an already formatted "Bogus DQT index
// 5". Several templates share one French text. The memory case reuses SOutOfMemory, so it reads
// like the library's other out-of-memory errors.
const TTranslatedText kLibjpegTexts[] = {
    {"Premature end of JPEG file", "Fichier JPEG tronqué"},
    {"Premature end of input file", "Fichier JPEG tronqué"},
    {"Empty input file", "Fichier JPEG vide"},
    {"Not a JPEG file: starts with 0x%02x 0x%02x", "Ce n'est pas un fichier JPEG"},
    {"JPEG datastream contains no image", "Le flux JPEG ne contient pas d'image"},
    {"Invalid JPEG file structure: two SOI markers",
     "Structure de fichier JPEG incorrecte : deux marqueurs SOI"},
    {"Invalid JPEG file structure: two SOF markers",
     "Structure de fichier JPEG incorrecte : deux marqueurs SOF"},
    {"Invalid JPEG file structure: missing SOS marker",
     "Structure de fichier JPEG incorrecte : marqueur SOS absent"},
    {"Invalid JPEG file structure: SOS before SOF",
     "Structure de fichier JPEG incorrecte : marqueur SOS avant SOF"},
    {"Unsupported JPEG process: SOF type 0x%02x", "Procédé JPEG non pris en charge"},
    {"Unsupported marker type 0x%02x", "Type de marqueur JPEG non pris en charge"},
    {"Bogus marker length", "Longueur de marqueur JPEG incorrecte"},
    {"Bogus Huffman table definition", "Table de Huffman JPEG incorrecte"},
    {"Huffman code size table overflow", "Table de Huffman JPEG incorrecte"},
    {"Missing Huffman code table entry", "Table de Huffman JPEG incomplète"},
    {"Huffman table 0x%02x was not defined", "Table de Huffman JPEG non définie"},
    {"Quantization table 0x%02x was not defined", "Table de quantification JPEG non définie"},
    {"Arithmetic table 0x%02x was not defined", "Table arithmétique JPEG non définie"},
    {"Bogus DQT index %d", "Numéro de table de quantification JPEG incorrect"},
    {"Bogus DHT index %d", "Numéro de table de Huffman JPEG incorrect"},
    {"Bogus DAC index %d", "Numéro de table arithmétique JPEG incorrect"},
    {"Bogus DAC value 0x%x", "Table arithmétique JPEG incorrecte"},
    {"Unsupported JPEG data precision %d", "Précision des données JPEG non prise en charge"},
    {"Invalid component ID %d in SOS", "Composante JPEG inconnue dans le balayage"},
    {"Too many color components: %d, max %d", "Trop de composantes de couleur JPEG"},
    {"Empty JPEG image (DNL not supported)", "Image JPEG vide (marqueur DNL non pris en charge)"},
    {"Maximum supported image dimension is %u pixels", "Image JPEG trop grande"},
    {"Image too wide for this implementation", "Image JPEG trop grande"},
    {"Bogus sampling factors", "Facteurs d'échantillonnage JPEG incorrects"},
    {"Sampling factors too large for interleaved scan",
     "Facteurs d'échantillonnage JPEG trop grands"},
    {"Bogus JPEG colorspace", "Espace de couleurs JPEG incorrect"},
    {"Unsupported color conversion request", "Conversion de couleurs JPEG non prise en charge"},
    {"Invalid progressive parameters Ss=%d Se=%d Ah=%d Al=%d",
     "Paramètres de balayage progressif JPEG incorrects"},
    {"Invalid SOS parameters for sequential JPEG", "Paramètres de balayage JPEG incorrects"},
    {"Didn't expect more than one scan", "Balayage JPEG en trop"},
    {"DCT coefficient out of range", "Coefficient DCT JPEG hors limites"},
    {"Sorry, arithmetic coding is not implemented", "Codage arithmétique JPEG non pris en charge"},
    {"Requested feature was omitted at compile time", "Fonction JPEG absente de la bibliothèque"},
    {"Insufficient memory (case %d)", SOutOfMemory},
    {"Corrupt JPEG data: bad Huffman code", "Données JPEG altérées : code de Huffman incorrect"},
    {"Corrupt JPEG data: bad arithmetic code",
     "Données JPEG altérées : code arithmétique incorrect"},
    {"Corrupt JPEG data: premature end of data segment",
     "Données JPEG altérées : segment de données tronqué"},
};
// std::size is taken here, where the table's bound is known.
const size_t kLibjpegTextCount = std::size(kLibjpegTexts);
}  // namespace resstr

// A linear scan of kErrnoTexts; a number absent from it, such as 42, yields "erreur système n°
// 42".
QString SystemErrorText(int ErrorNumber) {
    for (const TErrnoText& text : kErrnoTexts)
        if (text.number == ErrorNumber) return QString::fromUtf8(text.french);
    return QStringLiteral("erreur système n° %1").arg(ErrorNumber);
}

QString LibjpegMessageText(const char* EnglishFormat) {
    // The null test comes first because strcmp on a null pointer is undefined. A null format falls
    // through to the generic text.
    if (EnglishFormat)
        for (const resstr::TTranslatedText& text : resstr::kLibjpegTexts)
            if (std::strcmp(text.english, EnglishFormat) == 0)
                return QString::fromUtf8(text.french);
    // The fallback for a null format and for any template the table does not hold.
    return QString::fromUtf8("Données JPEG incorrectes");
}
