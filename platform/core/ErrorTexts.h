// French texts for what the system and libjpeg report in English: the error classes carry these
// instead, so that one fault reads the same, in French, from every reader and command. The
// class library's own texts are in SysUtils.h.
#pragma once

#include <QString>
#include <cstddef>

namespace resstr {
struct TTranslatedText {
    const char* english;
    const char* french;
};
// libjpeg's messages, by the English format its message table holds (the same words in every
// version of the library; the codes differ between versions).
extern const TTranslatedText kLibjpegTexts[];
extern const size_t kLibjpegTextCount;
}  // namespace resstr

// The French text of a system error number (errno), as a detail that follows a message:
// "fichier introuvable", "c'est un dossier"... Numbers without a text of their own read
// "erreur système n° N".
QString SystemErrorText(int ErrorNumber);
// The French text of a libjpeg message given by its English format; messages without a text of
// their own read "Données JPEG incorrectes".
QString LibjpegMessageText(const char* EnglishFormat);
