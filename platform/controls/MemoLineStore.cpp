/*
 * Implements the plain line store. text_ holds the characters with CR LF breaks, and starts_ holds
 * the first position of each display line. Every edit goes through Replace, which splices text_
 * and then has RescanFrom rebuild starts_ from the edited line onward. SetLine and AddLine are
 * built on Replace.
 */
#include "MemoLineStore.h"

#include <algorithm>
#include <climits>

std::string NormaliseLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

int TStringLineStore::LineLength(int64_t line) const {
    const size_t l = size_t(line);
    const int64_t end = l + 1 < starts_.size() ? starts_[l + 1] - 2 : int64_t(text_.size());
    return int(std::min<int64_t>(end - starts_[l], INT_MAX));
}

int64_t TStringLineStore::LineAt(int64_t pos) const {
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), pos);
    return std::max<int64_t>(0, int64_t(next - starts_.begin()) - 1);
}

void TStringLineStore::ReadLine(int64_t line, std::string& out) const {
    if (line < 0 || line >= DisplayLineCount()) {
        out.clear();
        return;
    }
    out.assign(text_, size_t(LineStart(line)), size_t(LineLength(line)));
}

void TStringLineStore::Clear() {
    text_.clear();
    starts_.assign(1, 0);
}

void TStringLineStore::SetLine(int64_t line, std::string_view text) {
    if (line < 0 || line >= Count()) return;
    Replace(LineStart(line), LineLength(line), text);
}

void TStringLineStore::AddLine(std::string_view text) {
    const int64_t last = DisplayLineCount() - 1;
    const int64_t end = int64_t(text_.size());
    // An empty last line takes the text followed by a break; otherwise a break goes first, then
    // the text.
    if (LineLength(last) == 0)
        Replace(end, 0, std::string(text) + "\r\n");
    else
        Replace(end, 0, "\r\n" + std::string(text));
}

bool TStringLineStore::Replace(int64_t pos, int64_t length, std::string_view text) {
    const int64_t size = int64_t(text_.size());
    pos = std::clamp<int64_t>(pos, 0, size);
    length = std::clamp<int64_t>(length, 0, size - pos);
    // An edit whose ends fall between the CR and the LF of a break would split it: an insertion
    // there goes before the break, a removal takes the whole break.
    const auto insideBreak = [&](int64_t p) {
        return p > 0 && p < size && text_[size_t(p - 1)] == '\r' && text_[size_t(p)] == '\n';
    };
    int64_t end = pos + length;
    if (insideBreak(pos)) {
        --pos;
        if (length == 0) end = pos;
    }
    if (insideBreak(end) && end > pos) ++end;
    length = end - pos;
    // The line is taken before splicing, because starts up to it stay valid and only later ones
    // are rebuilt.
    const int64_t line = LineAt(pos);
    text_.replace(size_t(pos), size_t(length), NormaliseLineBreaks(text));
    RescanFrom(line);
    return true;
}

void TStringLineStore::RescanFrom(int64_t line) {
    // Keeps the start of the edited line itself and drops every later start before scanning again.
    starts_.resize(size_t(line) + 1);
    size_t at = size_t(starts_.back());
    while ((at = text_.find("\r\n", at)) != std::string::npos) {
        at += 2;
        starts_.push_back(int64_t(at));
    }
}
