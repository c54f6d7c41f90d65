// Error classes of the class library, with its French texts, and small numeric helpers.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <string>

namespace resstr {
// Texts of the class library's own errors. Kept here so every raiser uses the same words.
inline const char* const SReadError = "Erreur de lecture du flux";
inline const char* const SWriteError = "Erreur d'écriture du flux";
inline const char* const SFOpenError = "Impossible d'ouvrir le fichier %s";
inline const char* const SFCreateError = "Impossible de créer le fichier %s";
inline const char* const SMemoryStreamError = "Plus de mémoire lors de l'expansion du flux mémoire";
inline const char* const SOutOfMemory = "Mémoire insuffisante";
inline const char* const SOutOfResources = "Ressources système épuisées";
inline const char* const SInvalidBitmap = "Image bitmap incorrecte";
inline const char* const SInvalidIcon = "Icône incorrecte";
inline const char* const SInvalidMetafile = "Métafichier incorrect";
inline const char* const SUnknownExtension = "Extension de fichier graphique inconnue (.%s)";
inline const char* const SScanLine = "Indice ligne hors limites";
inline const char* const SAssignError = "Impossible d'affecter un %s à un %s";
inline const char* const SLoadStreamError = "Erreur au chargement de flux";
inline const char* const SListIndexError = "Indice de liste hors limites (%d)";
inline const char* const SOperationAborted = "Opération abandonnée";
}  // namespace resstr

// Root of every error the program raises. It carries a message and nothing else.
class Exception : public std::exception {
  public:
    explicit Exception(QString message)
        : message_(std::move(message)), utf8_(message_.toStdString()) {}
    // printf-like construction with %s/%d placeholders filled in order.
    static QString Fmt(const char* format, std::initializer_list<QString> args);

    const QString& Message() const { return message_; }
    void SetMessage(QString m) {
        message_ = std::move(m);
        utf8_ = message_.toStdString();
    }
    const char* what() const noexcept override { return utf8_.c_str(); }
    // Class name as the class library would show it (used by Assign's conversion error).
    virtual const char* ClassName() const { return "Exception"; }

  private:
    QString message_;
    std::string utf8_;
};

#define MIRANDEL_EXCEPTION(Name, Base)                           \
    class Name : public Base {                                   \
      public:                                                    \
        using Base::Base;                                        \
        const char* ClassName() const override { return #Name; } \
    }

// The silent abort: the application's error display drops it.
class EAbort : public Exception {
  public:
    EAbort() : Exception(resstr::SOperationAborted) {}
    using Exception::Exception;
    const char* ClassName() const override { return "EAbort"; }
};
MIRANDEL_EXCEPTION(EOutOfMemory, Exception);
MIRANDEL_EXCEPTION(EOutOfResources, Exception);
MIRANDEL_EXCEPTION(EInOutError, Exception);
MIRANDEL_EXCEPTION(EConvertError, Exception);
MIRANDEL_EXCEPTION(EListError, Exception);
MIRANDEL_EXCEPTION(EStreamError, Exception);
MIRANDEL_EXCEPTION(EReadError, EStreamError);
MIRANDEL_EXCEPTION(EWriteError, EStreamError);
MIRANDEL_EXCEPTION(EFOpenError, EStreamError);
MIRANDEL_EXCEPTION(EFCreateError, EStreamError);
MIRANDEL_EXCEPTION(EInvalidGraphic, Exception);
MIRANDEL_EXCEPTION(EInvalidGraphicOperation, Exception);
MIRANDEL_EXCEPTION(EInvalidOperation, Exception);

// Raises the silent abort.
[[noreturn]] void Abort();
// Raises the out-of-memory error with the class library's text.
[[noreturn]] void OutOfMemoryError();

// (a * b) / c computed in 64 bits, rounded to nearest with halves away from zero;
// -1 when c is 0, as the Windows function answers.
int MulDiv(int a, int b, int c);
