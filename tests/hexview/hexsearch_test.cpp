// Search, go to an offset and copy in the hex view: what the user types, what gets selected, what
// reaches the clipboard, and a long search that shows its progress and can be cancelled. The view
// stays read-only throughout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstring>
#include <string>
#include <vector>

#include "HexBoxes.h"
#include "HexLines.h"
#include "HexMemo.h"
#include "HexSearch.h"
#include "WindowsText.h"

namespace {
using hexsearch::Outcome;

struct View {
    THexMemo memo;
    explicit View(const std::vector<unsigned char>& bytes) {
        EXPECT_TRUE(memo.CreeTab(bytes.data(), unsigned(bytes.size())));
        memo.Update();
        memo.UpdateLine(0);
        memo.SetSelStart(0);
    }
    std::vector<unsigned char> Bytes() const {
        return std::vector<unsigned char>(memo.Tab, memo.Tab + memo.TabSize);
    }
};

std::vector<unsigned char> Text(const char* text, size_t size) {
    std::vector<unsigned char> bytes(size, 0);
    std::memcpy(bytes.data(), text, std::strlen(text));
    return bytes;
}

void Press(QWidget* widget, int key, Qt::KeyboardModifiers mods = {}, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(widget, &press);
}

// ---- what the user types --------------------------------------------------------------------

TEST(HexSearchInput, HexBytesArePairsOfDigitsWithSpacesBetweenBytes) {
    const struct {
        const char* typed;
        const char* bytes;  // null: refused
        size_t size;
    } cases[] = {
        {"4D 5A", "MZ", 2}, {"4d5a90", "MZ\x90", 3}, {"  00 ff ", "\0\xFF", 2},
        {"4", nullptr, 0},  {"4 D", nullptr, 0},     {"4G", nullptr, 0},
        {"", nullptr, 0},   {"   ", nullptr, 0},     {"0x4D", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto parsed = hexsearch::ParseHexBytes(c.typed);
        if (!c.bytes) {
            EXPECT_FALSE(parsed) << c.typed;
            continue;
        }
        ASSERT_TRUE(parsed) << c.typed;
        EXPECT_EQ(*parsed, std::string(c.bytes, c.size)) << c.typed;
    }
}

TEST(HexSearchInput, OffsetsInEitherBase) {
    const struct {
        const char* typed;
        bool hexadecimal;
        std::optional<uint64_t> offset;
    } cases[] = {
        {"1F", true, 0x1F},
        {"1f", true, 0x1F},
        {"31", false, 31},
        {" 0x10 ", false, 16},  // the prefix says hexadecimal whatever the choice
        {"1F", false, std::nullopt},
        {"FFFFFFFFFFFFFFFF", true, UINT64_MAX},
        {"10000000000000000", true, std::nullopt},  // beyond 64 bits
        {"18446744073709551616", false, std::nullopt},
        {"", true, std::nullopt},
        {"0x", true, std::nullopt},
        {"-1", false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexsearch::ParseOffset(c.typed, c.hexadecimal), c.offset) << c.typed;
}

// ---- the search itself ----------------------------------------------------------------------

TEST(HexSearchFind, MatchesAnywhereAndNeverPastTheEnd) {
    const uint64_t step = hexsearch::kStepBytes;
    std::vector<unsigned char> bytes(step + 16, 'x');
    std::memcpy(bytes.data() + 3, "abc", 3);
    std::memcpy(bytes.data() + step - 1, "abc", 3);  // across the first step's end
    std::memcpy(bytes.data() + step + 14, "ab", 2);  // cut short by the end
    const struct {
        uint64_t from;
        const char* pattern;
        Outcome outcome;
        uint64_t at;
    } cases[] = {
        {0, "abc", Outcome::kFound, 3},
        {3, "abc", Outcome::kFound, 3},
        {4, "abc", Outcome::kFound, step - 1},
        {step, "abc", Outcome::kNotFound, 0},
        {0, "abx", Outcome::kNotFound, 0},  // only "ab" at the very end
        {step + 14, "ab", Outcome::kFound, step + 14},
        {step + 15, "b", Outcome::kFound, step + 15},
        {step + 16, "x", Outcome::kNotFound, 0},
        {0, "", Outcome::kNotFound, 0},
    };
    for (const auto& c : cases) {
        const hexsearch::Result r =
            hexsearch::Find(bytes.data(), bytes.size(), c.from, c.pattern, {});
        EXPECT_EQ(r.outcome, c.outcome) << c.pattern << " from " << c.from;
        if (c.outcome == Outcome::kFound) {
            EXPECT_EQ(r.at, c.at) << c.pattern << " from " << c.from;
        }
    }
    EXPECT_EQ(hexsearch::Find(nullptr, 0, 0, "a", {}).outcome, Outcome::kNotFound);
}

TEST(HexSearchFind, BackwardsFindsTheLastMatchStartingUpToAByte) {
    const uint64_t step = hexsearch::kStepBytes;
    std::vector<unsigned char> bytes(2 * step + 16, 'x');
    std::memcpy(bytes.data() + 3, "abc", 3);
    std::memcpy(bytes.data() + step - 1, "abc", 3);      // across a step's end
    std::memcpy(bytes.data() + 2 * step + 14, "ab", 2);  // cut short by the end
    const struct {
        uint64_t upTo;
        const char* pattern;
        Outcome outcome;
        uint64_t at;
    } cases[] = {
        {UINT64_MAX, "abc", Outcome::kFound, step - 1},
        {step - 1, "abc", Outcome::kFound, step - 1},
        {step - 2, "abc", Outcome::kFound, 3},
        {3, "abc", Outcome::kFound, 3},
        {2, "abc", Outcome::kNotFound, 0},
        {UINT64_MAX, "abx", Outcome::kNotFound, 0},  // only "ab" at the very end
        {UINT64_MAX, "ab", Outcome::kFound, 2 * step + 14},
        {UINT64_MAX, "b", Outcome::kFound, 2 * step + 15},
        {0, "x", Outcome::kFound, 0},
        {UINT64_MAX, "", Outcome::kNotFound, 0},
    };
    for (const auto& c : cases) {
        const hexsearch::Result r =
            hexsearch::FindLast(bytes.data(), bytes.size(), c.upTo, c.pattern, {});
        EXPECT_EQ(r.outcome, c.outcome) << c.pattern << " up to " << c.upTo;
        if (c.outcome == Outcome::kFound) {
            EXPECT_EQ(r.at, c.at) << c.pattern << " up to " << c.upTo;
        }
    }
    EXPECT_EQ(hexsearch::FindLast(bytes.data(), 1, 0, "xx", {}).outcome, Outcome::kNotFound);
    EXPECT_EQ(hexsearch::FindLast(nullptr, 0, 0, "a", {}).outcome, Outcome::kNotFound);
    std::vector<uint64_t> told;
    const auto stop = [&](uint64_t done, uint64_t total) {
        EXPECT_EQ(total, bytes.size());
        told.push_back(done);
        return false;
    };
    EXPECT_EQ(hexsearch::FindLast(bytes.data(), bytes.size(), UINT64_MAX, "\1", stop).outcome,
              Outcome::kCancelled);
    EXPECT_EQ(told, std::vector<uint64_t>{step});
}

TEST(HexSearchFind, ProgressIsToldBetweenStepsAndCanStopTheSearch) {
    const uint64_t step = hexsearch::kStepBytes;
    std::vector<unsigned char> bytes(3 * step + 5, 0);
    std::vector<uint64_t> told;
    const auto keepGoing = [&](uint64_t done, uint64_t total) {
        EXPECT_EQ(total, bytes.size());
        told.push_back(done);
        return true;
    };
    EXPECT_EQ(hexsearch::Find(bytes.data(), bytes.size(), 0, "\1", keepGoing).outcome,
              Outcome::kNotFound);
    EXPECT_EQ(told, (std::vector<uint64_t>{step, 2 * step, 3 * step}));
    bytes.back() = 1;
    EXPECT_EQ(hexsearch::Find(bytes.data(), bytes.size(), 0, "\1",
                              [](uint64_t, uint64_t) { return false; })
                  .outcome,
              Outcome::kCancelled);
}

// ---- the view -------------------------------------------------------------------------------

TEST(HexViewSearch, SelectsDigitsOrCharactersAndF3GoesOn) {
    // "abc" at bytes 6..8 (across the first line's end) and at 20..22.
    std::vector<unsigned char> bytes(32, 0);
    std::memcpy(bytes.data() + 6, "abc", 3);
    std::memcpy(bytes.data() + 20, "abc", 3);
    View view(bytes);
    ASSERT_EQ(view.memo.FindBytes("abc", true), Outcome::kFound);
    EXPECT_EQ(view.memo.GetSelText(), "61 62 \t......ab\r\n0008\t63");
    EXPECT_EQ(view.memo.GetIndex(), 6u);  // the selection starts on the match's first byte

    Press(&view.memo, Qt::Key_F3);
    EXPECT_EQ(view.memo.GetSelStart(), 2 * 40 + 5 + 4 * 3);
    EXPECT_EQ(view.memo.GetSelText(), "61 62 63");

    Press(&view.memo, Qt::Key_F3);  // no further match: the selection stays
    EXPECT_EQ(view.memo.GetSelText(), "61 62 63");

    view.memo.SetSelStart(0);
    ASSERT_EQ(view.memo.FindBytes("abc", false), Outcome::kFound);
    EXPECT_EQ(view.memo.GetSelStart(), 30 + 6);
    EXPECT_EQ(view.memo.GetSelText(), "ab\r\n0008\t63 00 00 00 00 00 00 00 \tc");
    EXPECT_EQ(view.Bytes(), bytes);
}

// F3 at the last match says so; the next F3 starts over from the start. Shift+F3 goes the other
// way, with the same notice at the start.
TEST(HexViewSearch, F3WrapsAfterSayingSoAndShiftF3SearchesBackwards) {
    std::vector<unsigned char> bytes(40, 0);
    std::memcpy(bytes.data() + 2, "abc", 3);
    std::memcpy(bytes.data() + 20, "abc", 3);
    View view(bytes);
    const auto matchAt = [&] { return view.memo.GetIndex(); };
    ASSERT_EQ(view.memo.FindBytes("abc", true), Outcome::kFound);
    ASSERT_EQ(matchAt(), 2u);

    const struct {
        bool backward;
        unsigned at;         // where the selection stands afterwards
        const char* notice;  // what the search box says ("" when it says nothing)
    } steps[] = {
        {false, 20, ""},
        {false, 20, "Plus d'occurrence jusqu'à la fin"},
        {false, 2, "reprise depuis le début"},
        {true, 2, "Plus d'occurrence jusqu'au début"},
        {true, 20, "reprise depuis la fin"},
        {true, 2, ""},
        {false, 20, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.notice);
        Press(&view.memo, Qt::Key_F3, step.backward ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(matchAt(), step.at);
        EXPECT_EQ(view.memo.GetSelText(), "61 62 63");
        THexEntryBox* box = view.memo.SearchBox();
        if (*step.notice) {
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isVisible());
            EXPECT_TRUE(box->Status->text().contains(QString::fromUtf8(step.notice)))
                << box->Status->text().toStdString();
        } else if (box) {
            EXPECT_TRUE(box->Status->text().isEmpty());
        }
    }

    // Moving the caret after the notice gives up the wrap: the search goes on from the caret.
    Press(&view.memo, Qt::Key_F3);
    ASSERT_TRUE(view.memo.SearchBox()->Status->text().contains("fin"));
    view.memo.SetSelStart(4 * 40);  // line 4: no match from there on
    Press(&view.memo, Qt::Key_F3);
    EXPECT_EQ(view.memo.GetSelStart(), 4 * 40);
    EXPECT_EQ(view.memo.GetSelLength(), 0);

    // Bytes found nowhere: after the notice, the search from the start says so.
    view.memo.SetSelStart(0);
    EXPECT_EQ(view.memo.Search("zz", true, false).left(17).toStdString(), "Plus d'occurrence");
    EXPECT_EQ(view.memo.Search("zz", true, false).toStdString(),
              "Aucune occurrence dans le fichier.");
    EXPECT_EQ(view.Bytes(), bytes);
}

TEST(HexViewSearch, SearchBoxTakesHexBytesOrTextAndSaysWhatWentWrong) {
    View view(Text("Le Mirandel \xE9t\xE9 MZ", 40));
    Press(&view.memo, Qt::Key_F, Qt::ControlModifier);
    THexEntryBox* box = view.memo.SearchBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), QString("Rechercher"));

    const struct {
        const char* typed;
        bool hexBytes;
        const char* selected;  // null: not found, the message says why
        const char* message;
    } cases[] = {
        {"4D 5A", true, "4D 5A", ""},
        {"\xC3\xA9t\xC3\xA9", false, "\xE9t\xE9", ""},  // typed as UTF-8, searched in the code page
        {"4D5", true, nullptr, "Octets hexadécimaux attendus"},
        {"\xE2\x82\xAC\xE2\x82\xAC", false, nullptr, ""},  // € exists in the code page: not found
        {"\xD0\x96", false, nullptr, "n'existe pas"},      // a Cyrillic letter does not
        {"", false, nullptr, "Texte à rechercher attendu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        view.memo.SetSelStart(0);
        box->Entry->setText(QString::fromUtf8(c.typed));
        (c.hexBytes ? box->First : box->Second)->setChecked(true);
        box->ActionButton->click();
        if (c.selected) {
            EXPECT_EQ(view.memo.GetSelText(), c.selected);
            EXPECT_TRUE(box->Status->text().isEmpty());
        } else {
            EXPECT_EQ(view.memo.GetSelStart(), 0);
            EXPECT_EQ(view.memo.GetSelLength(), 0);
            EXPECT_FALSE(box->Status->text().isEmpty());
            EXPECT_TRUE(box->Status->text().contains(QString::fromUtf8(c.message)));
        }
    }
    EXPECT_EQ(view.Bytes(), Text("Le Mirandel \xE9t\xE9 MZ", 40));
}

TEST(HexViewGoTo, GoesToAnOffsetInEitherBaseAndRefusesOthers) {
    View view(std::vector<unsigned char>(0x10010, 0x11));
    Press(&view.memo, Qt::Key_G, Qt::ControlModifier);
    THexEntryBox* box = view.memo.GoToBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QString("Aller à l'adresse"));
    const struct {
        const char* typed;
        bool hexadecimal;
        int64_t selStart;  // -1: refused, the box stays open with its message
    } cases[] = {
        {"1F", true, 3 * 40 + 5 + 7 * 3},
        {"31", false, 3 * 40 + 5 + 7 * 3},
        {"0x10000", false, hexdump::LineStart(0x2000) + 6},
        {"1000F", true, hexdump::LineStart(0x2001) + 6 + 7 * 3},
        {"10010", true, -1},  // the array's size: no such byte
        {"zz", true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        view.memo.SetSelStart(0);
        box->Present();
        box->Entry->setText(c.typed);
        (c.hexadecimal ? box->First : box->Second)->setChecked(true);
        box->ActionButton->click();
        if (c.selStart >= 0) {
            EXPECT_EQ(view.memo.GetSelStart(), c.selStart);
            EXPECT_EQ(view.memo.GetSelText(), "11");
            EXPECT_FALSE(box->isVisible());
        } else {
            EXPECT_EQ(view.memo.GetSelStart(), 0);
            EXPECT_TRUE(box->isVisible());
            EXPECT_FALSE(box->Status->text().isEmpty());
        }
    }
}

TEST(HexViewCopy, SelectedBytesAsDigitsOrAsTheCharactersShown) {
    View view(Text("Hello\n\x80\xFFWorld", 24));
    const struct {
        int64_t from, length;
        const char* text;
        const char* bytes;
        size_t size;
    } cases[] = {
        {5, 5, "48 65", "He", 2},                         // two bytes' digits
        {30, 8, "Hello.\x80\xFF", "Hello\n\x80\xFF", 8},  // the characters, a control as '.'
        {0, 46, "48 65 6C 6C 6F 0A 80 FF 57", "Hello\n\x80\xFFW", 9},  // from the offset on
        {35, 40, ".\x80\xFFWorld", "\n\x80\xFFWorld", 8},  // characters across a line break
        {38, 4, "", nullptr, 0},  // a line break and an offset: nothing copied
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QGuiApplication::clipboard()->clear();
        view.memo.SetSelStart(c.from);
        view.memo.SetSelLength(c.length);
        Press(&view.memo, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!c.bytes) {
            EXPECT_TRUE(!data || data->text().isEmpty());
            continue;
        }
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->text(), text::Cp1252ToString(c.text));
        EXPECT_EQ(data->data("application/octet-stream"), QByteArray(c.bytes, qsizetype(c.size)));
    }
    EXPECT_EQ(view.Bytes(), Text("Hello\n\x80\xFFWorld", 24));
}

// A search that outlasts the progress delay shows a progress box whose cancel button stops it.
// The delay is set to zero so that the box comes at the first step, whatever the machine's speed.
TEST(HexViewSearch, LongSearchShowsProgressAndCanBeCancelled) {
    View view(std::vector<unsigned char>(8 * hexsearch::kStepBytes, 0));
    view.memo.SetProgressDelay(0);
    view.memo.SetSelStart(45);
    bool boxSeen = false;
    // Served by the progress box's own event processing, at the first step.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QProgressDialog*>(w); box && box->isVisible()) {
                boxSeen = box->labelText().startsWith("Recherche");
                box->cancel();
            }
    });
    EXPECT_EQ(view.memo.FindBytes("\1", true), Outcome::kCancelled);
    EXPECT_TRUE(boxSeen);
    EXPECT_EQ(view.memo.GetSelStart(), 45);
    EXPECT_EQ(view.memo.GetSelLength(), 0);
}

TEST(HexViewKeys, CtrlTabLeavesTheViewWhileTabStaysATab) {
    QWidget window;
    auto* memo = new THexMemo(&window);
    auto* next = new THexMemo(&window);
    memo->SetModif(true);
    ASSERT_TRUE(memo->CreeTab(reinterpret_cast<const unsigned char*>("abcdefgh"), 8));
    memo->Update();
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    memo->SetFocus();
    memo->SetSelStart(30);
    Press(memo, Qt::Key_Tab, {}, "\t");
    EXPECT_TRUE(memo->hasFocus());
    EXPECT_EQ(memo->Tab[0], '\t');
    Press(memo, Qt::Key_Tab, Qt::ControlModifier, "\t");
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(memo->Tab[1], 'b');
}
}  // namespace
