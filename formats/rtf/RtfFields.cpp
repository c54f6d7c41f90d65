#include "RtfFields.h"

#include <QStringList>
#include <string_view>

#include "WindowsText.h"

namespace rtf {

// The link target of a HYPERLINK field code, or an empty string.
QString HyperlinkTarget(const QString& code) {
    QStringView s = QStringView(code).trimmed();
    if (!s.startsWith(u"HYPERLINK", Qt::CaseInsensitive)) return {};
    s = s.mid(9);
    QString target;
    bool local = false;
    while (!s.isEmpty()) {
        s = s.trimmed();
        if (s.isEmpty()) break;
        QString word;
        if (s.front() == u'"') {
            const qsizetype end = s.indexOf(u'"', 1);
            word = s.mid(1, end < 0 ? -1 : end - 1).toString();
            s = end < 0 ? QStringView() : s.mid(end + 1);
        } else {
            qsizetype end = 0;
            while (end < s.size() && !s[end].isSpace()) ++end;
            word = s.left(end).toString();
            s = s.mid(end);
        }
        if (word == u"\\l") {
            local = true;
        } else if (word.startsWith(u'\\')) {
            // Other switches (\o tooltip, \t target frame, \m, \n) carry no address.
            if (word != u"\\m" && word != u"\\n") {
                s = s.trimmed();
                if (s.startsWith(u'"')) {
                    const qsizetype end = s.indexOf(u'"', 1);
                    s = end < 0 ? QStringView() : s.mid(end + 1);
                }
            }
        } else if (target.isEmpty() || local) {
            target = local ? target + u'#' + word : word;
            local = false;
        }
    }
    return target;
}

QString DropdownChoice(const FieldCode& field) {
    if (field.entries.empty() ||
        !QStringView(field.text).trimmed().startsWith(u"FORMDROPDOWN", Qt::CaseInsensitive))
        return {};
    const auto count = int32_t(field.entries.size());
    int32_t at = 0;
    if (field.chosen >= 0 && field.chosen < count)
        at = field.chosen;
    else if (field.chosenByDefault >= 0 && field.chosenByDefault < count)
        at = field.chosenByDefault;
    return field.entries[size_t(at)];
}

// The character a SYMBOL field stands for ("SYMBOL 215 \\f "Symbol" \\s 12"), or 0. Word
// computes such a field from its code and writes an empty or stale result.
char32_t SymbolFieldChar(const QString& code) {
    QStringView s = QStringView(code).trimmed();
    if (!s.startsWith(u"SYMBOL", Qt::CaseInsensitive)) return 0;
    const QStringList parts = s.mid(6).toString().split(u' ', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return 0;
    bool ok = false;
    const QString& number = parts[0];
    const uint value = number.startsWith(u"0x", Qt::CaseInsensitive) ? number.mid(2).toUInt(&ok, 16)
                                                                     : number.toUInt(&ok, 10);
    if (!ok || value == 0 || value > 0xFFFF) return 0;
    bool unicode = false;
    QString font;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i] == u"\\u") unicode = true;
        if (parts[i] == u"\\f" && i + 1 < parts.size()) font = QString(parts[i + 1]).remove(u'"');
    }
    if (unicode || value > 0xFF) return char16_t(value);
    if (const int symbolFont = text::SymbolCodePageOfFace(font))
        return text::SymbolFontChar(symbolFont, value);
    QString text;
    const char byte = char(value);
    text::TextDecoder().Decode(text::kWindowsCodePage, std::string_view(&byte, 1), text);
    return text.isEmpty() ? 0 : text[0].unicode();
}

namespace {

// Formulas nest their elements; deeper ones are read as plain text, so the reading stays
// bounded whatever the code holds.
constexpr int kMaxEquationDepth = 8;

// Reads an EQ formula: elements are a switch ("\o", "\s\up 10", "\f") followed by a list of
// arguments in parentheses, separated by commas (or semicolons, where the list separator is
// one); "\(" "\," "\)" "\\" stand for their characters.
class EquationReader {
  public:
    explicit EquationReader(QStringView code) : s_(code) {}

    std::vector<FieldPiece> ReadAll() {
        std::vector<FieldPiece> out;
        while (pos_ < s_.size()) ReadItem(out, 0, false);
        return out;
    }

  private:
    bool AtEnd() const { return pos_ >= s_.size(); }
    QChar Peek() const { return s_[pos_]; }

    static void AddText(std::vector<FieldPiece>& out, QStringView text, bool ruby) {
        if (text.isEmpty()) return;
        if (!out.empty() && out.back().ruby == ruby)
            out.back().text += text;
        else
            out.push_back({text.toString(), ruby});
    }

    // One item: a switch with its arguments, an escaped character or a run of text. Inside
    // an argument list, a separator or closing parenthesis ends the run.
    void ReadItem(std::vector<FieldPiece>& out, int depth, bool inArguments) {
        const QChar c = Peek();
        if (c == u'\\' && pos_ + 1 < s_.size()) {
            const QChar next = s_[pos_ + 1];
            if (!next.isLetter() && next != u'*') {
                AddText(out, s_.sliced(pos_ + 1, 1), false);
                pos_ += 2;
                return;
            }
            ReadElement(out, depth);
            return;
        }
        const qsizetype start = pos_;
        while (!AtEnd() && Peek() != u'\\' &&
               !(inArguments && (Peek() == u',' || Peek() == u';' || Peek() == u')')))
            ++pos_;
        if (pos_ == start) {
            ++pos_;  // a stray separator outside arguments
            return;
        }
        AddText(out, s_.sliced(start, pos_ - start), false);
    }

    // A switch word ("o", "up") and the number that may follow it.
    QString ReadSwitch() {
        ++pos_;  // the backslash
        const qsizetype start = pos_;
        while (!AtEnd() && Peek().isLetter()) ++pos_;
        const QString name = s_.sliced(start, pos_ - start).toString().toLower();
        qsizetype p = pos_;
        while (p < s_.size() && s_[p] == u' ') ++p;
        if (p < s_.size() && (s_[p].isDigit() || s_[p] == u'-')) {
            pos_ = p + 1;
            while (!AtEnd() && Peek().isDigit()) ++pos_;
        }
        return name;
    }

    // "\* format" switches say how to show the result; they are skipped with their word.
    void SkipFormatSwitch() {
        pos_ += 2;
        while (!AtEnd() && Peek() == u' ') ++pos_;
        if (!AtEnd() && Peek() == u'"') {
            const qsizetype end = s_.indexOf(u'"', pos_ + 1);
            pos_ = end < 0 ? s_.size() : end + 1;
            return;
        }
        while (!AtEnd() && Peek() != u' ' && Peek() != u'\\') ++pos_;
    }

    void ReadElement(std::vector<FieldPiece>& out, int depth) {
        if (s_[pos_ + 1] == u'*') {
            SkipFormatSwitch();
            return;
        }
        QStringList switches{ReadSwitch()};
        for (;;) {
            while (!AtEnd() && Peek() == u' ') ++pos_;
            if (AtEnd() || Peek() != u'\\' || pos_ + 1 >= s_.size() || !s_[pos_ + 1].isLetter())
                break;
            switches << ReadSwitch();
        }
        if (AtEnd() || Peek() != u'(') return;  // a switch without arguments shows nothing
        ++pos_;
        std::vector<std::vector<FieldPiece>> arguments(1);
        while (!AtEnd()) {
            const QChar c = Peek();
            if (c == u')') {
                ++pos_;
                break;
            }
            if (c == u',' || c == u';') {
                ++pos_;
                arguments.emplace_back();
                continue;
            }
            if (depth + 1 >= kMaxEquationDepth && c == u'\\' && pos_ + 1 < s_.size() &&
                s_[pos_ + 1].isLetter()) {
                // Too deep: the switch and its parenthesis are dropped, its text stays.
                ReadSwitch();
                while (!AtEnd() && Peek() == u' ') ++pos_;
                if (!AtEnd() && Peek() == u'(') ++pos_;
                continue;
            }
            ReadItem(arguments.back(), depth + 1, true);
        }
        Combine(switches, arguments, out);
    }

    // What an element shows, from its first switch.
    static void Combine(const QStringList& switches,
                        const std::vector<std::vector<FieldPiece>>& arguments,
                        std::vector<FieldPiece>& out) {
        const QString& kind = switches.front();
        auto add = [&](const std::vector<FieldPiece>& pieces, bool rubyOnly, bool ruby) {
            for (const FieldPiece& p : pieces)
                if (p.ruby == rubyOnly) AddText(out, p.text, ruby || p.ruby);
        };
        if (kind == u"s" && switches.contains(u"up")) {
            // Raised text: over a base (in \o) it is the base's phonetic guide.
            for (const auto& a : arguments) add(a, false, true), add(a, true, true);
            return;
        }
        if (kind == u"o") {
            // Overstrike: the base texts, then the guides raised over them.
            for (const auto& a : arguments) add(a, false, false);
            for (const auto& a : arguments) add(a, true, true);
            return;
        }
        if (kind == u"f" && arguments.size() == 2) {
            add(arguments[0], false, false);
            AddText(out, u"/", false);
            add(arguments[1], false, false);
            return;
        }
        if (kind == u"r") {
            AddText(out, u"\u221A", false);
            add(arguments.back(), false, false);
            return;
        }
        for (const auto& a : arguments) add(a, false, false), add(a, true, true);
    }

    QStringView s_;
    qsizetype pos_ = 0;
};

}  // namespace

std::vector<FieldPiece> FieldTextWithoutResult(const QString& code) {
    const QStringView s = QStringView(code).trimmed();
    qsizetype end = 0;
    while (end < s.size() && !s[end].isSpace() && s[end] != u'\\') ++end;
    const QString word = s.left(end).toString().toUpper();
    if (word == u"EQ") {
        std::vector<FieldPiece> pieces = EquationReader(s.sliced(end)).ReadAll();
        // Spaces between the formula's switches are not part of its text.
        if (!pieces.empty()) pieces.front().text = pieces.front().text.trimmed();
        if (!pieces.empty()) pieces.back().text = pieces.back().text.trimmed();
        std::erase_if(pieces, [](const FieldPiece& p) { return p.text.isEmpty(); });
        return pieces;
    }
    if (word == u"PAGE" || word == u"NUMPAGES" || word == u"SECTIONPAGES")
        return {FieldPiece{QStringLiteral("1")}};
    return {};
}

}  // namespace rtf
