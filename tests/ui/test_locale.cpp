/*
 * Checks that choosing a language also sets how dates are written and which language Qt's own
 * texts appear in. The fixture writes small language files that carry a locale name, the window
 * starts in one of them, and the test then clicks through the others in the language menu. After
 * each step it reads the default QLocale, the date in the theme list and one text translated by
 * Qt. The default locale belongs to the whole process, so the fixture resets it after the test.
 */
#include "core/languages.h"
#include "core/options.h"
#include "tests/ui/uitest.h"
#include "themes/advThemesUnit.h"
#include "ui/language.h"
#include "ui/mainwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMenu>

using namespace dw;
using dw::test::EnvTest;

namespace {

class LocaleTest : public EnvTest {
protected:
    void SetUp() override { test::StartWindowEnvironment(env); }
    void TearDown() override {
        ApplyLocale(QString());
        test::EndWindowEnvironment();
    }
    void language(const QString& file, const QString& name, const QString& locale) {
        env.write("Driftwall/Languages/" + file,
                  ("[LANGUAGE_NAME]\r\nname=" + name + "\r\n[VIEWS]\r\nlocale=" + locale + "\r\n").toUtf8());
    }
};

QString QtCancel() {
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

} // namespace

TEST_F(LocaleTest, TheChosenLanguageGivesTheDatesAndQtsOwnTexts) {
    language("deutsch.lng", "Deutsch", "de");
    language("russian.lng", "Russian", "ru");
    language("plain.lng", "Plain", "");
    Options.LanguageCatalogue.clear();
    ScanLanguages(env.home() + "/Languages", Options.LanguageCatalogue);
    Options.LanguageFileName = env.home() + "/Languages/deutsch.lng";
    test::WriteThemePackage(env.home() + "/advThemes/a.vlq", "Alpha");
    const QDate written = QFileInfo(env.home() + "/advThemes/a.vlq").lastModified().toUTC().date();
    // Qt's translations are installed separately from the library, so their presence is looked up
    // instead of assumed.
    const bool qtTranslations =
        QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm");

    TfMain w;
    struct Case {
        const char* language;
        QLocale::Language locale;
        const char* cancel; // Qt's own "Cancel"
    };
    // Deutsch stands first and last: first as the start-up language, then as a switch back after
    // Plain, whose locale is empty.
    const Case cases[] = {
        {"Deutsch", QLocale::German, "Abbrechen"},
        {"Russian", QLocale::Russian, "Отмена"},
        {"Plain", QLocale::system().language(), "Cancel"},
        {"Deutsch", QLocale::German, "Abbrechen"},
    };
    bool first = true;
    for (const Case& c : cases) {
        if (!first) {
            for (QAction* a : w.languageMenu->actions())
                if (a->property("caption").toString() == c.language)
                    w.LangItemClick(a);
        }
        first = false;
        EXPECT_EQ(QLocale().language(), c.locale) << c.language;
        ASSERT_EQ(w.lvAdvancModel.count(), 1);
        EXPECT_EQ(w.lvAdvancModel.subItem(0, 0), QLocale(c.locale).toString(written, QLocale::ShortFormat))
            << c.language;
        if (qtTranslations) {
            EXPECT_EQ(QtCancel(), QString::fromUtf8(c.cancel)) << c.language;
        }
    }
    // Skipped only here, at the end, so the locale and date checks above have run in any case.
    if (!qtTranslations)
        GTEST_SKIP() << "qt6-translations-l10n is not installed: Qt's own texts were not checked";
}
