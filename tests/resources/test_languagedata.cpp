// The installed language files, their flags and help pages, checked as the program reads them.
#include "core/languages.h"
#include "core/options.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "tests/resources/inkmeter.h"

#include <QFile>
#include <QImageReader>
#include <QSet>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Texts are read from the source tree, while flags and help pages are read from the staged
// install. The macros must expand to plain string literals, because "/data/Languages" is joined to
// the first one by literal concatenation.
const QString kSource = QStringLiteral(DW_SOURCE_DIR "/data/Languages");
const QString kStage = QStringLiteral(DW_STAGE_DIR);

// Every key the program reads, by section. Numbered keys are prefix + number + suffix.
struct KeyRun {
    const char* section;
    const char* prefix;
    // Both ends are included, so 0, 3 stands for four keys.
    int first, last; // -1, -1: the prefix is the whole key
    // Applied to numbered keys only; ExpectedKeys ignores it when first is negative.
    const char* suffix;
};

// The test compares this table with the files in both directions, so a key added to the language
// files needs a row here, and a row removed here makes the files fail. Several rows may share a
// section and their keys are merged, which is how gaps are written: STATUS_BAR has msg0 to msg5,
// then msg8 and msg9. In MAINMENU the prefix "a" gives a0name to a3name, while "a0" gives a00name
// to a02name.
constexpr KeyRun kKeys[] = {
    {"LANGUAGE_NAME", "name", -1, -1, ""},
    {"COUNTRY_FLAG", "filename", -1, -1, ""},
    {"MAINFORM_CAPTION", "caption", -1, -1, ""},
    {"HELPFILE", "filename", -1, -1, ""},
    {"MAINMENU", "a", 0, 3, "name"},
    {"MAINMENU", "a0", 0, 2, "name"},
    {"MAINMENU", "a1", 0, 2, "name"},
    {"MAINMENU", "a3", 0, 2, "name"},
    {"TRYICON_POPUPMENU", "m", 0, 2, ""},
    {"BUTTONS_CAPTIONS", "bc", 0, 2, ""},
    {"WALLPAPERS_ACTIONS", "wa", 0, 4, ""},
    {"TOOL_BAR", "b2hint", -1, -1, ""},
    {"TOOL_BAR", "b0hint", -1, -1, ""},
    {"TOOL_BAR", "b1hint", -1, -1, ""},
    {"TOOL_BAR", "b0pm", 0, 1, ""},
    {"TOOL_BAR", "b0pm0", 0, 1, ""},
    {"BUTTONLIST_CAPTIONS", "button", 0, 4, ""},
    {"BUTTONLIST_CAPTIONS", "hint", 0, 4, ""},
    {"STATUS_BAR", "msg", 0, 5, ""},
    {"STATUS_BAR", "msg", 8, 9, ""},
    {"PAGES_ARTICLES", "p", 0, 6, ""},
    {"PAGE_ADVANCEDDESKTOP", "lvcolumn", 0, 2, ""},
    {"PAGE_ADVANCEDDESKTOP", "barbtn", 0, 7, ""},
    {"PAGE_ADVANCEDDESKTOP", "filter", 0, 3, ""},
    {"PAGE_ADVANCEDDESKTOP", "bRemovePM", 0, 1, ""},
    {"PAGE_IMAGE_LISTS", "lvilistscolumn", 0, 2, ""},
    {"PAGE_IMAGE_LISTS", "lvilfilescolumn", 0, 1, ""},
    {"PAGE_IMAGE_LISTS", "prewievPanel", -1, -1, ""},
    {"PAGE_IMAGE_LISTS", "barbtn", 0, 4, ""},
    {"PAGE_IMAGE_LISTS", "barbtn", 6, 13, ""},
    {"PAGE_IMAGE_LISTS", "bRemovePM", 0, 1, ""},
    {"STYLES", "s", 0, 4, ""},
    {"PAGE_REPORT", "r", 0, 4, ""},
    {"PAGE_REPORT", "r6", -1, -1, ""},
    {"PAGE_OPTIONS", "caption", 0, 2, ""},
    {"PAGE_OPTIONS", "hint", 0, 2, ""},
    {"PAGE_OPTIONS", "lb", 0, 2, ""},
    {"PAGE_OPTIONS", "tsPrgcb", 0, 1, ""},
    {"PAGE_OPTIONS", "tsAdvgbTime", -1, -1, ""},
    {"PAGE_OPTIONS", "tsILrg11", -1, -1, ""},
    {"PAGE_OPTIONS", "tsAdvrg", 0, 1, ""},
    {"PAGE_OPTIONS", "tsAdvlb", 0, 1, ""},
    {"PAGE_OPTIONS", "tsAdvrgitem", 0, 4, ""},
    {"PAGE_OPTIONS", "tsILrg13", -1, -1, ""},
    {"PAGE_OPTIONS", "tsILrg13item", 0, 1, ""},
    {"PAGE_OPTIONS", "cbitem", 0, 2, ""},
    {"PAGE_OPTIONS", "tsIllb", 0, 2, ""},
    {"ABOUT_WINDOW", "s", 0, 2, ""},
    {"PAGE_EDITOR", "caption", 0, 12, ""},
    {"IMAGE_LIST_COMMANDS", "t", 0, 6, ""},
    {"COMMAND_LINE", "answer", 0, 6, ""},
    {"THEME_COMMANDS_MORE", "t", 0, 9, ""},
    {"WALLPAPER_HOST", "s0", -1, -1, ""},
    {"BUILDER_ENTRIES", "color", 0, 15, ""},
    {"BUILDER_ENTRIES", "quality", 0, 5, ""},
    {"ABOUT_WINDOW_LINES", "homepage", -1, -1, ""},
    {"ABOUT_WINDOW_LINES", "mail", -1, -1, ""},
    {"ABOUT_WINDOW_LINES", "ok", -1, -1, ""},
    {"ABOUT_WINDOW_LINES", "logo", -1, -1, ""},
    {"DESKTOP_MESSAGES", "m", 0, 14, ""},
    {"THEME_HEALTH", "s0", -1, -1, ""},
    {"THEMES_SHOWN", "s", 0, 2, ""},
    {"SCREENS", "eachscreen", -1, -1, ""},
    {"SCREENS", "eachscreenhint", -1, -1, ""},
    {"POWER", "paused", -1, -1, ""},
    {"POWER", "onbattery", -1, -1, ""},
    {"POWER", "powersaver", -1, -1, ""},
    {"POWER", "fullscreen", -1, -1, ""},
    {"POWER", "locked", -1, -1, ""},
    {"POWER", "title", -1, -1, ""},
    {"POWER", "pausebattery", -1, -1, ""},
    {"POWER", "pausesaver", -1, -1, ""},
    {"POWER", "pausefullscreen", -1, -1, ""},
    {"POWER", "framerate", -1, -1, ""},
    {"POWER", "framerateful", -1, -1, ""},
    {"POWER", "lockscreen", -1, -1, ""},
    {"POWER", "locknotset", -1, -1, ""},
    {"POWER", "locknotrestored", -1, -1, ""},
    {"POWER", "lockfollowsdesktop", -1, -1, ""},
    {"POWER", "locknothing", -1, -1, ""},
    {"ODD_INPUT", "t", 0, 4, ""},
    {"VIEWS", "trayNext", -1, -1, ""},
    {"VIEWS", "trayPause", -1, -1, ""},
    {"VIEWS", "trayThemes", -1, -1, ""},
    {"VIEWS", "trayLists", -1, -1, ""},
    {"VIEWS", "previewsMade", -1, -1, ""},
    {"VIEWS", "noPreview", -1, -1, ""},
    {"VIEWS", "sizeGrip", -1, -1, ""},
    {"VIEWS", "locale", -1, -1, ""},
    {"VIEWS", "okButton", -1, -1, ""},
    {"USER_ACTIONS", "t", 0, 14, ""},
};

using Names = std::set<std::string>;

// Gives UTF-8 in a std::string, which sorts in the std::set and prints readably when a comparison
// fails.
std::string Lower(const QString& s) {
    return s.toLower().toStdString();
}

// Section -> keys, lower-cased as the profile rules compare them.
std::map<std::string, Names> ExpectedKeys() {
    std::map<std::string, Names> keys;
    for (const KeyRun& r : kKeys) {
        // The first row of a section creates its set and later rows add to the same one.
        Names& set = keys[Lower(r.section)];
        // A negative first marks a key without a number. Otherwise {"MAINMENU", "a1", 0, 2,
        // "name"} yields a10name, a11name and a12name.
        if (r.first < 0)
            set.insert(Lower(r.prefix));
        else
            for (int n = r.first; n <= r.last; ++n)
                set.insert(Lower(QString(r.prefix) + QString::number(n) + r.suffix));
    }
    return keys;
}

// A file that can't be opened and an empty file both give an empty array, so callers assert on
// emptiness before they look at the contents.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The decoder notes an error only while it decodes, and its call operator returns a proxy that
// does no work until it is converted. The cast to QString forces that conversion; without it
// hasError() would have nothing to report.
bool IsValidUtf8(const QByteArray& bytes) {
    QStringDecoder dec(QStringDecoder::Utf8);
    (void)QString(dec(bytes));
    return !dec.hasError();
}

// The "[section]" names of a file, lower-cased.
Names SectionsOf(const QByteArray& bytes) {
    Names out;
    for (QByteArray line : bytes.split('\n')) {
        // Trimming also drops the carriage return of a CRLF line end, without which endsWith(']')
        // would fail. "[POWER]\r" becomes "[POWER]", and taking size - 2 characters from index 1
        // leaves "POWER".
        line = line.trimmed();
        if (line.startsWith('[') && line.endsWith(']'))
            out.insert(Lower(QString::fromUtf8(line.mid(1, line.size() - 2)).trimmed()));
    }
    return out;
}

// The file name is relative to kSource. Flag and help are spelled exactly as the language file
// stores them, with backslashes and a leading separator, because one test compares them literally
// and another turns them into paths below kStage.
struct Language {
    const char* file;
    const char* name;
    const char* flag;
    const char* help;
};

constexpr Language kLanguages[] = {
    {"english.lng", "English", "\\Languages\\flags\\en.ico", "\\Languages\\help\\english.html"},
    {"deutsch.lng", "Deutsch", "\\Languages\\flags\\de.ico", "\\Languages\\help\\deutsch.html"},
    {"russian.lng", "Русский", "\\Languages\\flags\\ru.ico", "\\Languages\\help\\russian.html"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Language. Failure messages then show the file name instead of a dump of the struct's bytes.
void PrintTo(const Language& lang, std::ostream* os) {
    *os << lang.file;
}

class LanguageFile : public ::testing::TestWithParam<Language> {};

} // namespace

// Checks one language file against the key table, section by section, then checks the set of
// sections, then the few values that are fixed for each language.
TEST_P(LanguageFile, HoldsEveryKeyWithText) {
    const Language& lang = GetParam();
    const QString path = kSource + '/' + lang.file;
    const QByteArray bytes = ReadAll(path);
    // Stops here when the file is missing or empty; otherwise every key below would be reported
    // too.
    ASSERT_FALSE(bytes.isEmpty()) << qPrintable(path);
    EXPECT_TRUE(IsValidUtf8(bytes));
    // A byte-order mark would become part of the first section's name.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));

    const dw::IniFile ini = dw::IniFile::load(path);
    Names expectedSections;
    for (const auto& [section, keys] : ExpectedKeys()) {
        expectedSections.insert(section);
        const QString sec = QString::fromStdString(section);
        Names present;
        // The names found are lower-cased like the expected ones, so the set comparison ignores
        // the spelling of case in the file.
        for (const QString& k : ini.keys(sec))
            present.insert(Lower(k));
        // Missing keys leave controls blank; extra ones are misspellings that nothing reads.
        EXPECT_EQ(present, keys) << "section " << section;
        for (const std::string& key : keys) {
            // The lookup uses the lower-cased names from the table, so it depends on IniFile
            // ignoring case in both section and key.
            const QString value = ini.readString(sec, QString::fromStdString(key));
            EXPECT_FALSE(value.isEmpty()) << section << '/' << key;
            EXPECT_FALSE(value.contains("Windows")) << section << '/' << key;
        }
    }
    // The loop above asks only for expected sections. This comparison catches a section in the
    // file that no row of the table names.
    EXPECT_EQ(SectionsOf(bytes), expectedSections);

    // The table holds the name as UTF-8 bytes, so it is decoded explicitly; this matters for the
    // Russian entry.
    EXPECT_EQ(ini.readString("LANGUAGE_NAME", "name"), QString::fromUtf8(lang.name));
    // The caption is the same in all languages and must not be translated.
    EXPECT_EQ(ini.readString("MAINFORM_CAPTION", "caption"), "Driftwall");
    EXPECT_EQ(ini.readString("COUNTRY_FLAG", "filename"), lang.flag);
    EXPECT_EQ(ini.readString("HELPFILE", "filename"), lang.help);
}

// An empty value passes all the checks here; HoldsEveryKeyWithText is the test that reports it.
TEST_P(LanguageFile, LeavesTheDecorationToTheProgram) {
    // Texts the program frames or follows with ": ", a count, a pattern or a size range.
    struct Rule {
        const char* section;
        const char* key;
    };
    const Rule labels[] = {
        {"STATUS_BAR", "msg0"},
        {"STATUS_BAR", "msg1"},
        {"STATUS_BAR", "msg2"},
        {"STATUS_BAR", "msg3"},
        {"STATUS_BAR", "msg4"},
        {"STATUS_BAR", "msg5"},
        {"PAGES_ARTICLES", "p0"},
        {"PAGES_ARTICLES", "p1"},
        {"PAGES_ARTICLES", "p2"},
        {"PAGES_ARTICLES", "p3"},
        {"PAGES_ARTICLES", "p4"},
        {"PAGES_ARTICLES", "p5"},
        {"PAGES_ARTICLES", "p6"},
        {"PAGE_OPTIONS", "lb0"},
        {"PAGE_OPTIONS", "lb1"},
        {"PAGE_OPTIONS", "lb2"},
        {"PAGE_OPTIONS", "tsIllb0"},
        {"PAGE_OPTIONS", "tsIllb2"},
        {"PAGE_REPORT", "r0"},
        {"PAGE_REPORT", "r1"},
        {"PAGE_REPORT", "r2"},
        {"PAGE_REPORT", "r3"},
        {"PAGE_REPORT", "r4"},
        {"PAGE_EDITOR", "caption2"},
        {"PAGE_ADVANCEDDESKTOP", "filter0"},
        {"PAGE_ADVANCEDDESKTOP", "filter1"},
        {"PAGE_ADVANCEDDESKTOP", "filter2"},
        {"PAGE_ADVANCEDDESKTOP", "filter3"},
    };
    const dw::IniFile ini = dw::IniFile::load(kSource + '/' + GetParam().file);
    for (const Rule& r : labels) {
        const QString v = ini.readString(r.section, r.key);
        // Puts section, key and value into the message, since the expectations below would
        // otherwise show only a failed condition.
        SCOPED_TRACE(std::string(r.section) + "/" + r.key + " = " + v.toStdString());
        EXPECT_FALSE(v.startsWith(':') || v.startsWith('.'));
        // A text may end in a single full stop, but not in a colon or in two or more dots.
        EXPECT_FALSE(v.endsWith(':') || v.endsWith(".."));
        // These characters belong to file patterns and size ranges, which the program adds around
        // the text itself.
        EXPECT_FALSE(v.contains('|') || v.contains("(*") || v.contains('<') || v.contains('='));
    }
}

TEST_P(LanguageFile, FlagAndHelpFileAreInstalled) {
    const Language& lang = GetParam();
    // The stored path begins with a separator, so no slash is added: "\Languages\flags\en.ico"
    // becomes "/Languages/flags/en.ico" below kStage.
    const QString flag = kStage + dw::BackslashesToSlashes(lang.flag);
    QImageReader reader(flag);
    ASSERT_TRUE(reader.canRead()) << qPrintable(flag);
    EXPECT_EQ(reader.format(), "ico");

    const QString help = kStage + dw::BackslashesToSlashes(lang.help);
    const QByteArray html = ReadAll(help);
    ASSERT_FALSE(html.isEmpty()) << qPrintable(help);
    EXPECT_TRUE(IsValidUtf8(html));
    // The declaration is matched byte for byte, so another spelling or quoting of the same tag
    // fails.
    EXPECT_TRUE(html.contains("<meta charset=\"utf-8\">"));
    // Self-contained: no style sheet, script or picture from elsewhere.
    EXPECT_FALSE(html.contains("<link") || html.contains("<script") || html.contains("src="));
    // Each page has to name these variables, paths and keys literally, whatever its language. Only
    // Ctrl and Shift have an accepted alternative, the German key names Strg and Umschalt.
    for (const char* must : {"DRIFTWALL_HOME", "DRIFTWALL_REGISTRY", "DRIFTWALL_SCREEN", "DRIFTWALL_DESKTOP",
                             "DRIFTWALL_MESSAGE_LOG", "advThemes/", "imgLists/", ".config/driftwall/registry",
                             "F1", "F4", "Esc", "Ctrl", "Shift"})
        EXPECT_TRUE(html.contains(must) || (QByteArray(must) == "Ctrl" && html.contains("Strg")) ||
                    (QByteArray(must) == "Shift" && html.contains("Umschalt")))
            << "the help page does not mention " << must;
    EXPECT_FALSE(html.contains("Windows") || html.contains("Active Desktop"));
}

// The suffix of each test name is the file name up to the first dot, so "english.lng" gives
// "english". GoogleTest allows only letters, digits and underscores there, so the dot can't stay.
INSTANTIATE_TEST_SUITE_P(Installed, LanguageFile, ::testing::ValuesIn(kLanguages), [](const auto& info) {
    return QString(info.param.file).section('.', 0, 0).toStdString();
});

TEST(LanguageFlags, EachHoldsA16AndA32PixelPicture) {
    // "flag" is the neutral picture used when a language has no flag of its own; it must meet the
    // same demands.
    for (const char* name : {"en", "de", "ru", "flag"}) {
        SCOPED_TRACE(name);
        const QString path = kStage + "/Languages/flags/" + name + ".ico";
        QImageReader reader(path);
        ASSERT_EQ(reader.imageCount(), 2) << qPrintable(path);
        // A set makes the order of the pictures in the file irrelevant, and two pictures of equal
        // size leave one entry and fail the comparison at the end.
        QSet<int> sizes;
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(reader.jumpToImage(i));
            const QImage img = reader.read();
            ASSERT_FALSE(img.isNull()) << "picture " << i;
            // Only widths are collected, so the pictures must be square for 16 and 32 to describe
            // them fully.
            EXPECT_EQ(img.width(), img.height());
            EXPECT_GT(dw::test::Coverage(img), 0.3) << "picture " << i;
            EXPECT_TRUE(img.hasAlphaChannel()) << "picture " << i;
            sizes.insert(img.width());
        }
        EXPECT_EQ(sizes, (QSet<int>{16, 32}));
    }
}

TEST(LanguageCatalogue, FindsTheThreeInstalledLanguagesWithTheirFlags) {
    // ProgramDir is a global. It points to the stage only during the scan and is put back before
    // any assertion can leave the test early.
    const QString saved = dw::ProgramDir;
    dw::ProgramDir = kStage;
    dw::TLanguageCatalogue list;
    dw::ScanLanguages(kStage + "/Languages", list);
    dw::ProgramDir = saved;

    // Keyed by name, so two entries with the same name collapse into one and the count of three
    // means three different languages.
    std::map<QString, QImage> found;
    for (const auto& e : list)
        found[e->Name] = e->Flag;
    ASSERT_EQ(found.size(), 3u);
    const QImage neutral = dw::LoadIconImage(kStage + "/Languages/flags/flag.ico");
    ASSERT_FALSE(neutral.isNull());
    for (const Language& lang : kLanguages) {
        const QString name = QString::fromUtf8(lang.name);
        ASSERT_TRUE(found.count(name)) << lang.name;
        // Checked separately because a null image also differs from the neutral flag and would
        // pass the comparison below.
        EXPECT_FALSE(found[name].isNull()) << lang.name;
        // Its own flag, not the neutral fallback.
        EXPECT_NE(found[name], neutral) << lang.name;
    }
}
