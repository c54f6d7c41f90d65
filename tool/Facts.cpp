/*
 * Builds the tree of facts and prints it two ways. The Of factories make leaves, NewRecord and
 * NewList make containers, and Set and Append fill those containers in order. ToText and ToJson
 * then walk the same tree recursively. The text form indents two spaces per level, shows a
 * container as its label followed by " :" with its children one level deeper, and numbers list
 * items from 1. The JSON form writes records as objects in insertion order and lists as arrays,
 * with no spaces and a closing newline.
 */
#include "Facts.h"

#include <QByteArray>
#include <QLocale>
#include <cmath>
#include <cstdio>

namespace outil {

Fact Fact::Of(bool value) {
    Fact f;
    f.kind_ = Bool, f.flag_ = value;
    return f;
}
Fact Fact::Of(int64_t value) {
    Fact f;
    f.kind_ = Integer, f.integer_ = value;
    return f;
}
Fact Fact::Of(double value) {
    Fact f;
    // A NaN or infinite value becomes Null, so it prints as "-" in text and as null in JSON,
    // though real_ is still stored.
    f.kind_ = std::isfinite(value) ? Real : Null, f.real_ = value;
    return f;
}
Fact Fact::Of(const QString& value) {
    Fact f;
    f.kind_ = Text, f.text_ = value;
    return f;
}
Fact Fact::NewRecord() {
    Fact f;
    f.kind_ = Record;
    return f;
}
Fact Fact::NewList() {
    Fact f;
    f.kind_ = List;
    return f;
}

// Neither the kind nor the key is checked: a second Set with the same key adds a second field, and
// JSON writes both. The answered reference stays valid only until the next Set on this record,
// since emplace_back may move the vector.
Fact& Fact::Set(const char* key, Fact value) {
    fields_.emplace_back(key, std::move(value));
    return fields_.back().second;
}

// As with Set, the answered reference lasts only until the next Append on this list.
Fact& Fact::Append(Fact value) {
    items_.push_back(std::move(value));
    return items_.back();
}

namespace {
std::string Indent(int depth) {
    return std::string(size_t(depth) * 2, ' ');
}
// "table_globale" reads "table globale" in the text form.
std::string Label(const std::string& key) {
    std::string label = key;
    for (char& c : label)
        if (c == '_') c = ' ';
    return label;
}
bool Nested(const Fact& f) {
    return f.GetKind() == Fact::Record || f.GetKind() == Fact::List;
}
}  // namespace

// A leaf's text: booleans as oui/non, reals with two decimals, and null or containers as "-".
std::string Fact::Scalar() const {
    switch (kind_) {
        case Bool:
            return flag_ ? "oui" : "non";
        case Integer:
            return std::to_string(integer_);
        case Real: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.2f", real_);
            return buf;
        }
        case Text:
            return text_.toStdString();
        default:
            return "-";
    }
}

void Fact::WriteText(std::string& out, int depth) const {
    auto line = [&](const std::string& label, const Fact& value) {
        out += Indent(depth) + label;
        if (Nested(value)) {
            out += " :\n";
            value.WriteText(out, depth + 1);
            return;
        }
        // Every newline in a multi-line value gets the next level's indent after it, so "a\nb" at
        // depth 0 becomes "a\n  b". The search resumes past the inserted spaces.
        std::string text = value.Scalar();
        // Lines of a comment stay under their label.
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            text.insert(at + 1, Indent(depth + 1));
        out += " : " + text + "\n";
    };
    // An empty container prints "(aucun)" one level under its label line.
    if ((kind_ == Record && fields_.empty()) || (kind_ == List && items_.empty()))
        out += Indent(depth) + "(aucun)\n";
    if (kind_ == Record) {
        for (const auto& [key, value] : fields_) line(Label(key), value);
    } else if (kind_ == List) {
        // Items are labelled by position from 1, so the third reads "3 : …".
        for (size_t i = 0; i < items_.size(); ++i) line(std::to_string(i + 1), items_[i]);
    }
}

std::string Fact::ToText() const {
    std::string out;
    WriteText(out, 0);
    return out;
}

namespace {
void JsonString(std::string& out, const std::string& text) {
    out += '"';
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    out += '"';
}
}  // namespace

void Fact::WriteJson(std::string& out) const {
    switch (kind_) {
        case Null:
            out += "null";
            break;
        case Bool:
            out += flag_ ? "true" : "false";
            break;
        case Integer:
            out += std::to_string(integer_);
            break;
        case Real:
            // JSON has no NaN nor infinity; and printf would write "0,5" under a French locale.
            out +=
                std::isfinite(real_)
                    ? QByteArray::number(real_, 'g', QLocale::FloatingPointShortest).toStdString()
                    : "null";
            break;
        case Text:
            JsonString(out, text_.toStdString());
            break;
        case Record:
            out += '{';
            for (size_t i = 0; i < fields_.size(); ++i) {
                if (i) out += ',';
                // Keys go through the same escaping as values.
                JsonString(out, fields_[i].first);
                out += ':';
                fields_[i].second.WriteJson(out);
            }
            out += '}';
            break;
        case List:
            out += '[';
            for (size_t i = 0; i < items_.size(); ++i) {
                if (i) out += ',';
                items_[i].WriteJson(out);
            }
            out += ']';
            break;
    }
}

std::string Fact::ToJson() const {
    std::string out;
    WriteJson(out);
    return out + "\n";
}

}  // namespace outil
