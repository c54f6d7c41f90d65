// Qt's own texts in the window are French, whatever the locale the program starts in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTranslator>
#include <memory>

#include "QtFrench.h"
#include "RichEdit.h"

namespace {

// Each test starts with a United States English default locale and Qt's French catalogue
// installed, so any French text it sees comes from the translator and not from the locale.
class QtFrench : public ::testing::Test {
  protected:
    // The locale is saved before it is overridden so TearDown can put it back. The catalogue is
    // checked before installing it, so a missing catalogue is reported as that and not as a failed
    // install.
    void SetUp() override {
        previousLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_FALSE(QtFrenchCatalogue().isEmpty()) << "Qt's French catalogue is not installed";
        ASSERT_TRUE(InstallQtFrench(*qApp));
    }
    // Removes and deletes every translator parented to the application, so the next test starts
    // untranslated, then restores the saved default locale.
    void TearDown() override {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        QLocale::setDefault(previousLocale);
    }

    QLocale previousLocale;

    // Separators have no text and are skipped. Only the part before a tab is kept, which drops the
    // shortcut: "Cop&ier\tCtrl+C" gives "Cop&ier".
    static QStringList Texts(QMenu* menu) {
        QStringList texts;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator()) texts << action->text().section(u'\t', 0, 0);
        return texts;
    }
};

TEST_F(QtFrench, TheTextViewContextMenuIsFrench) {
    TRichEdit rich(nullptr);
    rich.setPlainText("texte");
    // The caller owns the menu that createStandardContextMenu returns, so unique_ptr deletes it at
    // the end of the test.
    std::unique_ptr<QMenu> richMenu(rich.createStandardContextMenu());
    const QStringList richTexts = Texts(richMenu.get());
    // The ampersands are part of the comparison, so a mnemonic on another letter fails just as a
    // wrong word does.
    for (const char* french : {"&Annuler", "&Rétablir", "Co&uper", "Cop&ier", "Co&ller",
                               "Supprimer", "Tout sélectionner"})
        EXPECT_TRUE(richTexts.contains(QString::fromUtf8(french)))
            << french << " not in " << richTexts.join(", ").toStdString();
}

TEST_F(QtFrench, StandardButtonsAreFrench) {
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                         QDialogButtonBox::No | QDialogButtonBox::Close);
    // Ok is in the box, but only these four buttons' texts are checked.
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), "Annuler");
    EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text(), "&Oui");
    EXPECT_EQ(box.button(QDialogButtonBox::No)->text(), "&Non");
    EXPECT_EQ(box.button(QDialogButtonBox::Close)->text(), "Fermer");
}

}  // namespace
