// What the info command finds in a file: a tree of named facts that keeps the order they were
// found in, printed either as indented French text or as JSON. One tree serves both forms, so
// that they always say the same.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace outil {

class Fact {
  public:
    enum Kind { Null, Bool, Integer, Real, Text, Record, List };

    Fact() = default;  // null: the file does not say
    static Fact Of(bool value);
    static Fact Of(int64_t value);
    static Fact Of(int value) { return Of(int64_t(value)); }
    static Fact Of(unsigned value) { return Of(int64_t(value)); }
    static Fact Of(double value);
    static Fact Of(const QString& value);
    static Fact Of(const char* value) { return Of(QString::fromUtf8(value)); }
    static Fact NewRecord();
    static Fact NewList();

    // Records: a named fact, kept in order. Keys are lower-case ASCII with underscores.
    Fact& Set(const char* key, Fact value);
    // Lists: one more item.
    Fact& Append(Fact value);
    Kind GetKind() const { return kind_; }

    // Indented text: "clé : valeur", records and lists one level deeper.
    std::string ToText() const;
    std::string ToJson() const;

  private:
    void WriteText(std::string& out, int depth) const;
    void WriteJson(std::string& out) const;
    std::string Scalar() const;

    Kind kind_ = Null;
    bool flag_ = false;
    int64_t integer_ = 0;
    double real_ = 0;
    QString text_;
    std::vector<std::pair<std::string, Fact>> fields_;
    std::vector<Fact> items_;
};

}  // namespace outil
