/*
 * Checks the settings from the first start to later ones: defaults, stored widths and types,
 * links, the language list, the data folder of an installed program and the autosave. LoadOptions
 * fills global variables from the options key, SaveOptions writes them back, and ResetOptions
 * returns them to their initial state. A restart is therefore imitated by reloading the registry,
 * resetting and loading, in that order. Tests that care about the disk read the hive file itself
 * instead of asking the registry.
 */
#include "core/autosave.h"
#include "core/languages.h"
#include "core/options.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <functional>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dw;
using dw::test::EnvTest;

namespace {

// Replaces the whole hive file, so keys and values not given are absent. The values follow the key
// line as they stand, and each needs its own line end.
void writeOptions(dw::test::TestEnv& env, const QString& values) {
    env.write("registry/HKLM.reg", ("Windows Registry Editor Version 5.00\r\n\r\n"
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane\\Driftwall\\Options]\r\n" +
                                    values)
                                       .toUtf8());
}

// Does not create the key: a null result means that nothing has been saved yet.
std::unique_ptr<RegKey> optionsKey() {
    return Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
}

// Runs a real event loop, one that waits for events as the program's does, until `cond` holds.
bool loopUntil(const std::function<bool()>& cond, int ms = 5000) {
    // The condition is checked at every tick of the timer, not after each event, so it may hold
    // for up to about 10 ms before the loop ends.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cond())
            loop.quit();
    });
    poll.start(10);
    // The time limit is bound to the loop object, so it cannot fire into a loop that has already
    // gone out of scope.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    // The condition is evaluated once more here, which gives the right answer after a timeout too.
    // A condition with side effects therefore runs one time more than there were ticks.
    return cond();
}

} // namespace

TEST_F(EnvTest, OptionsWithoutAKeyTakeEveryDefaultAndWriteTheFirstRunLists) {
    LoadOptions();
    EXPECT_EQ(ProgramDir, env.home());
    EXPECT_EQ(QDir::currentPath(), env.home());
    EXPECT_TRUE(Options.FirstRun);
    EXPECT_EQ(Options.LanguageFileName, env.home() + "/Languages/english.lng");
    EXPECT_EQ(Options.lvadvSortType, 0);
    EXPECT_EQ(Options.lvIListsSortType, 0);
    EXPECT_EQ(Options.state, 0);
    EXPECT_TRUE(Options.Enabled);
    EXPECT_TRUE(Options.ShowAboutWindow);
    EXPECT_TRUE(Options.RunAtStartup);
    EXPECT_EQ(Options.advChType, 2);
    EXPECT_EQ(Options.advRandOrOrder, 1);
    EXPECT_EQ(Options.advMin, 1);
    EXPECT_EQ(Options.AdvSec, 0);
    EXPECT_EQ(Options.ilChType, 2);
    EXPECT_EQ(Options.ilRandOrOrder, 1);
    EXPECT_EQ(Options.ilMin, 1);
    EXPECT_EQ(Options.ilSec, 0);
    EXPECT_EQ(Options.ilShowType, 0);
    EXPECT_EQ(Options.ilDisplType, 0);
    EXPECT_EQ(Options.LastPos, 0);
    EXPECT_EQ(Options.ActivePage, 0);
    // One digit to each element, the units first: the default 100222 becomes 2, 2, 2, 0, 0, 1.
    const std::array<std::uint8_t, 6> def{2, 2, 2, 0, 0, 1};
    EXPECT_EQ(Options.ilgrDispl, def);
    EXPECT_EQ(Options.ilgrDisplEdit, def);
    EXPECT_TRUE(cadvTheme.isEmpty() && cIList.isEmpty() && cImg.isEmpty());

    const QString h = env.home();
    EXPECT_EQ(env.read("Driftwall/imgLists/quorvane.lst"),
              (h + "/imgLists/Quorvane/ilwallpap.jpg?800*600\r\n").toUtf8());
    QByteArray abstract;
    // The number follows "abs00" without padding, so 10 gives abs0010.jpg and not abs010.jpg. The
    // names in the list have to match this form.
    for (int n = 1; n <= 11; ++n)
        abstract += (h + "/imgLists/abstract/abs00" + QString::number(n) + ".jpg?1024*768\r\n").toUtf8();
    EXPECT_EQ(env.read("Driftwall/imgLists/abstract.lst"), abstract);
    EXPECT_TRUE(abstract.contains("abs0010.jpg?1024*768\r\n") &&
                abstract.endsWith("abs0011.jpg?1024*768\r\n"));
    for (const char* d :
         {"advThemes/Recycled", "advThemes/WorkDir", "imgLists/Recycled", "imgLists/WorkDir", "Languages"})
        EXPECT_TRUE(QDir(env.home() + '/' + d).exists()) << d;
}

TEST_F(EnvTest, OptionsSaveWritesEveryValueAndTheNextStartIsNotAFirstRun) {
    LoadOptions();
    cadvTheme = env.home() + "/advThemes/sea.vlq";
    Options.advMin = 300;
    SaveOptions();
    {
        auto k = optionsKey();
        ASSERT_TRUE(k);
        // The types matter as much as the values, because LoadOptions takes the default for a
        // value of another type.
        for (const char* name : {"LanguageFileName", "cadvTheme", "cIList", "cImg"})
            EXPECT_EQ(k->valueType(name), RegType::String) << name;
        for (const char* name :
             {"lvadvSortType",   "ActivePage", "lvIListsSortType", "Enabled",       "state",
              "ShowAboutWindow", "firstrun",   "RunAtStartup",     "advChType",     "advRandOrOrder",
              "AdvSec",          "advMin",     "ilChType",         "ilRandOrOrder", "ilSec",
              "ilMin",           "ilShowType", "LastPos",          "ilDisplType",   "ilgrDispl"})
            EXPECT_EQ(k->valueType(name), RegType::Dword) << name;
        EXPECT_EQ(k->readDword("firstrun"), 1u);
        EXPECT_EQ(k->readDword("ilgrDispl"), 100222u);
    }

    // A restart reads what was saved; the first-run lists are not written again.
    QFile::remove(env.home() + "/imgLists/abstract.lst");
    env.reloadRegistry();
    // The options are globals that would survive the reload. Without the reset, the 300 below
    // could be left over from before the save.
    ResetOptions();
    LoadOptions();
    EXPECT_FALSE(Options.FirstRun);
    EXPECT_EQ(Options.advMin, 300);
    EXPECT_EQ(cadvTheme, env.home() + "/advThemes/sea.vlq");
    EXPECT_FALSE(env.exists("Driftwall/imgLists/abstract.lst"));
}

TEST_F(EnvTest, OptionsStoredValuesAndTheirWidths) {
    // Each value is chosen to show how wide its option is: those kept in a byte lose the higher
    // bits, those kept as an integer do not.
    writeOptions(env, "\"firstrun\"=dword:00000001\r\n"
                      "\"state\"=dword:00000101\r\n"   // 257: a byte keeps the low 8 bits
                      "\"advMin\"=dword:0000012c\r\n"  // 300: an integer keeps it
                      "\"AdvSec\"=dword:0000012c\r\n"  // 300 & 0xff = 44
                      "\"ilSec\"=dword:00000100\r\n"   // 256 -> 0
                      "\"Enabled\"=dword:00000005\r\n" // any non-zero value is true
                      "\"ShowAboutWindow\"=dword:00000000\r\n"
                      "\"ilgrDispl\"=dword:000000de\r\n"     // 222
                      "\"lvadvSortType\"=dword:ffffffff\r\n" // -1
                      "\"cIList\"=\"/x/summer.lst\"\r\n");
    LoadOptions();
    EXPECT_FALSE(Options.FirstRun);
    EXPECT_EQ(Options.state, 1);
    EXPECT_EQ(Options.advMin, 300);
    EXPECT_EQ(Options.AdvSec, 44);
    EXPECT_EQ(Options.ilSec, 0);
    EXPECT_TRUE(Options.Enabled);
    EXPECT_FALSE(Options.ShowAboutWindow);
    // All 32 bits set are read as a signed number, and the save below turns -1 back into the same
    // bits.
    EXPECT_EQ(Options.lvadvSortType, -1);
    EXPECT_EQ(cIList, QString("/x/summer.lst"));
    const std::array<std::uint8_t, 6> d{2, 2, 2, 0, 0, 0};
    EXPECT_EQ(Options.ilgrDispl, d);
    // The value firstrun exists, so the list is not written even though it is missing.
    EXPECT_FALSE(env.exists("Driftwall/imgLists/abstract.lst"));

    // A load followed by a save stores the narrowed values: AdvSec came in as 300 and goes out as
    // 44, Enabled came in as 5 and goes out as 1.
    SaveOptions();
    auto k = optionsKey();
    EXPECT_EQ(k->readDword("ilgrDispl"), 222u);
    EXPECT_EQ(k->readDword("AdvSec"), 44u);
    EXPECT_EQ(k->readDword("Enabled"), 1u);
    EXPECT_EQ(k->readDword("lvadvSortType"), 0xffffffffu);
}

TEST(OptionsDigits, ConvertBothWays) {
    struct Case {
        std::int32_t value;
        std::array<std::uint8_t, 6> digits;
        // What the digits give when put together again; it differs from the value once that has
        // more than six digits.
        std::int32_t back;
    } cases[] = {
        {100222, {2, 2, 2, 0, 0, 1}, 100222},
        {222, {2, 2, 2, 0, 0, 0}, 222},
        {0, {0, 0, 0, 0, 0, 0}, 0},
        {1234567, {7, 6, 5, 4, 3, 2}, 234567}, // only six digits are kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayDigitsFromInt(c.value), c.digits) << c.value;
        EXPECT_EQ(DisplayDigitsToInt(DisplayDigitsFromInt(c.value)), c.back) << c.value;
    }
}

TEST_F(EnvTest, OptionsValuesOfAnotherTypeTakeTheirDefaults) {
    // The bytes given for advMin would make 5 if read as a number, but a binary value is no dword
    // and the default 1 is taken.
    writeOptions(env, "\"firstrun\"=\"yes\"\r\n"
                      "\"state\"=\"1\"\r\n"
                      "\"cadvTheme\"=dword:00000001\r\n"
                      "\"advMin\"=hex:05,00,00,00\r\n");
    LoadOptions();
    EXPECT_TRUE(Options.FirstRun == false); // the value exists, whatever its type
    EXPECT_EQ(Options.state, 0);
    EXPECT_TRUE(cadvTheme.isEmpty());
    EXPECT_EQ(Options.advMin, 1);
}

TEST_F(EnvTest, OptionsReadTheLinks) {
    // The text of link4 has blanks around it and quotes inside them; both must be gone from the
    // link that is read.
    env.write("Driftwall/links.ini",
              "[INTERNET_LINKS]\r\nlink0=https://a.example.org/\r\nlink4= \"https://b.example.org/\" \r\n"
              "MAKER=https://c.example.org/\r\n");
    LoadOptions();
    EXPECT_EQ(MakerLink, QString("https://c.example.org/"));
    EXPECT_EQ(Links[0], QString("https://a.example.org/"));
    EXPECT_EQ(Links[4], QString("https://b.example.org/"));
    EXPECT_TRUE(Links[1].isEmpty() && Links[5].isEmpty());
}

TEST_F(EnvTest, OddLinksFileStartsWithoutLinksAndSaysWhy) {
    const QString links = env.home() + "/links.ini";
    const struct {
        const char* name;
        std::function<bool()> make;
    } rows[] = {
        {"FIFO",
         [&] {
             // Opening a FIFO for reading normally waits for a writer, and here none ever comes.
             return ::mkfifo(QFile::encodeName(links).constData(), 0600) == 0;
         }},
        {"endless device",
         [&] {
             // Reading this device never reaches an end, so the kind of file has to be checked on
             // the link's target, before the content is read.
             return QFile::link("/dev/zero", links);
         }},
    };
    for (const auto& row : rows) {
        // Both rows use the same path, and neither the FIFO nor the link can be made while the
        // other is there.
        QFile::remove(links);
        env.clearMessages();
        // Set beforehand to show that a refused file clears the links instead of leaving the
        // earlier ones.
        Links[0] = "stale";
        ASSERT_TRUE(row.make()) << row.name;
        // A wait must fail the test instead of hanging it, so the load runs under a helper that is
        // also given the path.
        EXPECT_TRUE(test::ReturnsWithoutWaiting([] { LoadOptions(); }, links)) << row.name;
        EXPECT_TRUE(Links[0].isEmpty()) << row.name;
        const QStringList m = env.messages();
        ASSERT_EQ(m.size(), 1) << row.name;
        EXPECT_TRUE(m[0].contains(links) && m[0].contains("not a regular file")) << m[0].toStdString();
    }
}

// Unlike an odd links file, which is reported while the start goes on, a first-run list that
// cannot be written ends LoadOptions with an Error.
TEST_F(EnvTest, OptionsFirstRunListThatCannotBeWrittenStopsTheStart) {
    QDir().mkpath(env.home() + "/imgLists");
    // A folder where the list would go: the list cannot be written.
    QDir().mkpath(env.home() + "/imgLists/quorvane.lst");
    try {
        LoadOptions();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith("I/O error")) << e.text().toStdString();
    }
}

TEST_F(EnvTest, LanguageCatalogueTakesNamedFilesWithTheirFlags) {
    QDir().mkpath(env.home() + "/Languages/flags");
    QImage flag(16, 16, QImage::Format_ARGB32);
    flag.fill(Qt::red);
    ASSERT_TRUE(flag.save(env.home() + "/Languages/flags/de.ico", "ICO"));
    QImage fallback(16, 16, QImage::Format_ARGB32);
    fallback.fill(Qt::blue);
    ASSERT_TRUE(fallback.save(env.home() + "/Languages/flags/flag.ico", "ICO"));
    env.write("Driftwall/Languages/deutsch.lng",
              "[LANGUAGE_NAME]\r\nname=Deutsch\r\n[COUNTRY_FLAG]\r\nfilename=\\Languages\\flags\\de.ico\r\n");
    // The ending in capitals counts as well, and the flag it names does not exist.
    env.write(
        "Driftwall/Languages/English.LNG",
        "[LANGUAGE_NAME]\r\nname=English\r\n[COUNTRY_FLAG]\r\nfilename=\\Languages\\flags\\none.ico\r\n");
    // The flag names a file that exists but holds text, so it is the decoding that fails and leads
    // to the fallback.
    env.write(
        "Driftwall/Languages/broken.lng",
        "[LANGUAGE_NAME]\r\nname=Broken flag\r\n[COUNTRY_FLAG]\r\nfilename=\\Languages\\deutsch.lng\r\n");
    env.write("Driftwall/Languages/noname.lng", "[MAINFORM_CAPTION]\r\ncaption=x\r\n");
    env.write("Driftwall/Languages/readme.txt", "[LANGUAGE_NAME]\r\nname=Not a language\r\n");
    // Flag paths in language files begin at the program's folder, so it must be set before the
    // scan.
    ProgramDir = env.home();
    TLanguageCatalogue list;
    ScanLanguages(env.home() + "/Languages", list);
    // The file without a name and the one with another ending are left out. The rest come in the
    // order of their file names with case ignored; otherwise English.LNG would be first.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->Name, QString("Broken flag"));
    EXPECT_EQ(list[1]->Name, QString("Deutsch"));
    EXPECT_EQ(list[1]->Path, env.home() + "/Languages/deutsch.lng");
    EXPECT_EQ(list[2]->Name, QString("English"));
    EXPECT_EQ(list[1]->Flag.pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(list[0]->Flag.pixelColor(8, 8), QColor(Qt::blue)); // not an icon: the fallback
    EXPECT_EQ(list[2]->Flag.pixelColor(8, 8), QColor(Qt::blue)); // no such file: the fallback

    // Without the fallback there is no flag at all, and the scan goes on.
    QFile::remove(env.home() + "/Languages/flags/flag.ico");
    TLanguageCatalogue again;
    ScanLanguages(env.home() + "/Languages", again);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_TRUE(again[0]->Flag.isNull());
    EXPECT_FALSE(again[1]->Flag.isNull());

    TLanguageCatalogue none;
    // A folder that does not exist gives an empty list and no error.
    ScanLanguages(env.home() + "/NoSuchFolder", none);
    EXPECT_TRUE(none.empty());
}

TEST_F(EnvTest, AnInstalledProgramIsToldApartByItsLayoutAlone) {
    // Even an empty links.ini is enough to mark the data folder of an installed program.
    env.write("usr/share/driftwall/links.ini", "");
    QDir().mkpath(env.path("usr/bin"));
    QDir().mkpath(env.path("portable/bin"));
    QDir().mkpath(env.path("opt/driftwall"));
    env.write("opt/share/driftwall/links.ini", "");
    struct Case {
        const char* exe;
        const char* data; // empty: portable
    } cases[] = {
        {"usr/bin", "usr/share/driftwall"},
        {"usr/bin/", "usr/share/driftwall"},
        {"usr/bin/../bin", "usr/share/driftwall"},
        {"portable/bin", ""},  // no share/driftwall beside it
        {"opt/driftwall", ""}, // a data folder beside it, but not a bin folder
        {"usr/share/driftwall", ""},
    };
    // The first three rows spell the same folder in different ways and must give the same clean
    // path. An empty data entry expects an empty result, which means portable.
    for (const Case& c : cases)
        EXPECT_EQ(InstalledDataDir(env.path(c.exe)), *c.data ? env.path(c.data) : QString()) << c.exe;
}

TEST_F(EnvTest, TheUsersDataFolderFollowsXdgDataHome) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(env.path("xdg")));
    EXPECT_EQ(UserDataDir(), env.path("xdg/driftwall"));
    // Unset or relative (which the base directory rules tell to ignore): below the home folder.
    for (const char* value : {"", "relative/data"}) {
        // Set but empty has to count as unset; a relative path would otherwise depend on the
        // current folder.
        qputenv("XDG_DATA_HOME", value);
        EXPECT_EQ(UserDataDir(), env.path("userhome/.local/share/driftwall")) << value;
    }
}

TEST_F(EnvTest, TheFirstStartCopiesTheInstalledDataWholeAndLaterStartsLeaveItAlone) {
    env.write("share/driftwall/links.ini", "[INTERNET_LINKS]\r\n");
    env.write("share/driftwall/Languages/english.lng", "[HEADER]\r\n");
    env.write("share/driftwall/imgLists/abstract/abs001.jpg", "jpeg");
    QDir().mkpath(env.path("share/driftwall/advThemes"));
    QFile::setPermissions(env.path("share/driftwall/Languages/english.lng"),
                          QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QString to = env.path("data/driftwall");
    // A staging folder left by a start that was broken off is no obstacle.
    env.write("data/driftwall.new-" + QString::number(QCoreApplication::applicationPid()) + "/stale", "x");

    // The copy is made in a staging folder beside the target whose name ends in the process
    // number. The leftover above has this very name, so it must be cleared first or its file would
    // end up in the user's data.
    FillFromInstalledData(env.path("share/driftwall"), to);
    EXPECT_EQ(env.read("data/driftwall/links.ini"), "[INTERNET_LINKS]\r\n");
    EXPECT_EQ(env.read("data/driftwall/Languages/english.lng"), "[HEADER]\r\n");
    EXPECT_EQ(env.read("data/driftwall/imgLists/abstract/abs001.jpg"), "jpeg");
    EXPECT_TRUE(QDir(to + "/advThemes").exists());
    EXPECT_FALSE(env.exists("data/driftwall/stale"));
    // Nothing but the finished folder remains; the staging folder is gone.
    EXPECT_EQ(QDir(env.path("data")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"driftwall"});
    // Read-only installed files give the user files they can change.
    EXPECT_TRUE(QFileInfo(to + "/Languages/english.lng").permissions() & QFileDevice::WriteOwner);

    // The user's own changes and removals survive every later start.
    env.write("data/driftwall/links.ini", "mine");
    QFile::remove(to + "/imgLists/abstract/abs001.jpg");
    // The target exists and the installed data is unchanged, so nothing is written: a removed
    // picture is not brought back.
    FillFromInstalledData(env.path("share/driftwall"), to);
    EXPECT_EQ(env.read("data/driftwall/links.ini"), "mine");
    EXPECT_FALSE(env.exists("data/driftwall/imgLists/abstract/abs001.jpg"));
}

TEST_F(EnvTest, ANewVersionOfTheInstalledDataUpdatesTheProgramsFilesAndNotTheUsers) {
    env.write("share/driftwall/Languages/english.lng", "old");
    env.write("share/driftwall/components.reg", "old");
    env.write("share/driftwall/imgLists/abstract/abs001.jpg", "old picture");
    env.write("share/driftwall/imgLists/abstract/abs002.jpg", "old picture");
    const QString to = env.path("data/driftwall");
    FillFromInstalledData(env.path("share/driftwall"), to);
    // The user's own changes between the versions.
    env.write("data/driftwall/Languages/mine.lng", "mine");
    env.write("data/driftwall/imgLists/abstract/abs001.jpg", "edited picture");
    QFile::remove(to + "/imgLists/abstract/abs002.jpg");
    env.write("data/driftwall/imgLists/abstract.lst", "a list");

    // The package is upgraded.
    env.write("share/driftwall/Languages/english.lng", "new, with more texts");
    env.write("share/driftwall/Languages/help/english.html", "new help");
    env.write("share/driftwall/components.reg", "new");
    env.write("share/driftwall/imgLists/abstract/abs001.jpg", "new picture");
    env.write("share/driftwall/advThemes/new.vlq", "new theme");
    // Two rules apply to an upgrade: Languages and components.reg belong to the program and are
    // replaced or added to, while imgLists and advThemes belong to the user once the first copy is
    // made.
    FillFromInstalledData(env.path("share/driftwall"), to);
    EXPECT_EQ(env.read("data/driftwall/Languages/english.lng"), "new, with more texts");
    EXPECT_EQ(env.read("data/driftwall/Languages/help/english.html"), "new help");
    EXPECT_EQ(env.read("data/driftwall/components.reg"), "new");
    EXPECT_EQ(env.read("data/driftwall/Languages/mine.lng"), "mine");
    EXPECT_EQ(env.read("data/driftwall/imgLists/abstract/abs001.jpg"), "edited picture");
    EXPECT_FALSE(env.exists("data/driftwall/imgLists/abstract/abs002.jpg"));
    EXPECT_EQ(env.read("data/driftwall/imgLists/abstract.lst"), "a list");
    // Not even a new file is added to the user's part, so a theme that comes with an upgrade does
    // not appear there.
    EXPECT_FALSE(env.exists("data/driftwall/advThemes/new.vlq"));

    // Until the next version, an edit of a program file is left alone.
    env.write("data/driftwall/Languages/english.lng", "edited");
    FillFromInstalledData(env.path("share/driftwall"), to);
    EXPECT_EQ(env.read("data/driftwall/Languages/english.lng"), "edited");
}

TEST_F(EnvTest, AFirstStartThatCannotCopyLeavesNothingHalfMade) {
    env.write("share/driftwall/links.ini", "");
    // The size is 16 times the limit set below, so this file must fail, while the empty links.ini
    // can be copied.
    env.write("share/driftwall/imgLists/abstract/abs001.jpg", QByteArray(64 * 1024, 'j'));
    // A file-size limit stops the copy half-way, as a full disk would, for root as well.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // The signal for a file grown too large ends the process by default. When it is ignored, the
    // write fails with an error that the copy can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The soft limit alone is lowered; with the hard limit unchanged, the old value can be set
    // again afterwards without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        FillFromInstalledData(env.path("share/driftwall"), env.path("data/driftwall"));
    } catch (const Error& e) {
        threw = true;
        EXPECT_TRUE(e.text().contains(env.path("data/driftwall"))) << e.text().toStdString();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and handler hold for the whole process, so both are put back before the second copy
    // and before other tests write files.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(threw);
    EXPECT_FALSE(env.exists("data/driftwall"));
    // The staging folder has to go as well, not just the target.
    EXPECT_TRUE(QDir(env.path("data")).isEmpty());
    // The next start tries again and succeeds.
    FillFromInstalledData(env.path("share/driftwall"), env.path("data/driftwall"));
    EXPECT_EQ(env.read("data/driftwall/imgLists/abstract/abs001.jpg").size(), 64 * 1024);
}

TEST_F(EnvTest, LanguageScanReadsRegularFilesOnlyAndFlagsFromTheLanguagesFolder) {
    const QString languages = env.home() + "/Languages";
    QDir().mkpath(languages + "/flags");
    // The three images share their data until each fill, which gives that image its own copy. The
    // colours then tell where a flag came from: red is the file's own, blue the fallback, green
    // the picture outside.
    QImage red(16, 16, QImage::Format_ARGB32), blue = red, green = red;
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    green.fill(Qt::green);
    ASSERT_TRUE(red.save(languages + "/flags/de.png", "PNG"));
    ASSERT_TRUE(blue.save(languages + "/flags/flag.ico", "ICO"));
    ASSERT_TRUE(green.save(env.path("outside.png"), "PNG")); // beside the program, not in Languages
    // Writes a language file whose only differences are its name and its flag path, so the flag
    // alone decides each row.
    auto lng = [&](const char* file, const char* name, const QString& flag) {
        env.write(QString("Driftwall/Languages/") + file,
                  QString("[LANGUAGE_NAME]\r\nname=%1\r\n[COUNTRY_FLAG]\r\nfilename=%2\r\n")
                      .arg(name, flag)
                      .toUtf8());
    };
    lng("a.lng", "Own flag", "\\Languages\\flags\\de.png");
    // Two steps up from Languages lead to the folder that holds the program's folder, where the
    // green picture does exist. A blue flag therefore means that the path was refused, not that
    // the file was missing.
    lng("b.lng", "Climbs out", "\\Languages\\..\\..\\outside.png");
    lng("c.lng", "Absolute", "/../../" + env.path("outside.png"));
    // The path stays inside Languages as text, and only following the link leads out, so comparing
    // the text would not be enough.
    lng("d.lng", "Linked out", "\\Languages\\flags\\link.png");
    lng("e.lng", "FIFO flag", "\\Languages\\flags\\fifo.png");
    ASSERT_TRUE(QFile::link(env.path("outside.png"), languages + "/flags/link.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(languages + "/flags/fifo.png").constData(), 0600), 0);
    // Language files that are no regular files, or too large to be one.
    ASSERT_TRUE(QFile::link("/dev/zero", languages + "/zero.lng"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(languages + "/fifo.lng").constData(), 0600), 0);
    QDir().mkpath(languages + "/folder.lng");
    // The content is valid and has a name, so its size is the one reason to leave it out.
    env.write("Driftwall/Languages/huge.lng", "[LANGUAGE_NAME]\r\nname=Huge\r\n");
    // Truncating to a greater length extends the file, here to one byte over the limit, without
    // writing all those bytes.
    ASSERT_EQ(::truncate(QFile::encodeName(languages + "/huge.lng").constData(), kMaxLanguageBytes + 1), 0);
    ASSERT_TRUE(QFile::link(languages + "/a.lng", languages + "/linked.lng")); // a link to a file is fine

    ProgramDir = env.home();
    TLanguageCatalogue list;
    ScanLanguages(languages, list);
    QStringList names;
    for (const auto& l : list)
        names << l->Name;
    // The order is that of the file names a to e and then linked.lng, which has the content of
    // a.lng and so repeats its name.
    EXPECT_EQ(names,
              QStringList({"Own flag", "Climbs out", "Absolute", "Linked out", "FIFO flag", "Own flag"}));
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0]->Flag.pixelColor(8, 8), QColor(Qt::red));
    // Entries 1 to 4 must show the fallback. The last entry is not among them, as its flag is the
    // valid one of a.lng.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(list[size_t(i)]->Flag.pixelColor(8, 8), QColor(Qt::blue)) << names[i].toStdString();
}

TEST_F(EnvTest, OptionsFirstRunIsOnDiskAtOnceAndEveryLaterChangeAfterOneTurnOfTheEventLoop) {
    LoadOptions();
    // Nothing else ran: the hive file itself already says that the first run is done.
    EXPECT_TRUE(env.read("registry/HKLM.reg").contains("\"firstrun\"=dword:00000001"));

    StartOptionsAutosave();
    // Reads the hive file itself, since the registry in memory would already show a value that
    // never reached the disk.
    auto onDisk = [&](const QByteArray& line) {
        return env.read("registry/HKLM.reg").contains(line);
    };
    // A plain assignment with no save call after it; the autosave has to notice the change by
    // itself.
    Options.ilMin = 7;
    EXPECT_TRUE(loopUntil([&] { return onDisk("\"ilMin\"=dword:00000007"); }));
    cIList = env.home() + "/imgLists/abstract.lst";
    EXPECT_TRUE(loopUntil([&] { return onDisk("abstract.lst\""); }));

    // The key cannot be replaced: reported once, not at every turn, and kept once it can be again.
    QFile::remove(env.path("registry/HKLM.reg"));
    // Writing a file below this name makes a folder of it, and a folder with something in it
    // cannot be replaced by the new hive file.
    env.write("registry/HKLM.reg/blocker", "x");
    Options.ilMin = 8;
    EXPECT_TRUE(loopUntil([&] { return !env.messages().isEmpty(); }));
    // A second change while the file is still blocked gives the autosave a fresh reason to fail,
    // which must not lead to a second report.
    Options.ilMin = 9;
    int turns = 0;
    // Here the condition only counts: it holds at the 11th tick, after about 110 ms, and the
    // result is not needed.
    loopUntil([&] { return ++turns > 10; }); // turns of the loop that must not report again
    EXPECT_EQ(env.messages().size(), 1) << env.messages().join('\n').toStdString();
    QDir(env.path("registry/HKLM.reg")).removeRecursively();
    Options.ilSec = 30;
    // The 9 was set while the file was blocked, so it must have been kept for a later save and not
    // dropped with the failed one.
    EXPECT_TRUE(loopUntil([&] { return onDisk("\"ilMin\"=dword:00000009"); }));
    EXPECT_TRUE(onDisk("\"ilSec\"=dword:0000001e"));

    // After that success a new failure is a new report.
    QFile::remove(env.path("registry/HKLM.reg"));
    env.write("registry/HKLM.reg/blocker", "x");
    Options.ilMin = 10;
    EXPECT_TRUE(loopUntil([&] { return env.messages().size() == 2; }))
        << env.messages().join('\n').toStdString();
    QDir(env.path("registry/HKLM.reg")).removeRecursively();
    // The options are globals shared with the other tests, whose changes would otherwise go on
    // being saved.
    StopOptionsAutosave();
}

TEST_F(EnvTest, OptionsThePowerSettingsAreOffByDefaultAndKeptAsStored) {
    LoadOptions();
    EXPECT_FALSE(Options.advPauseOnBattery);
    EXPECT_FALSE(Options.advPauseOnPowerSaver);
    EXPECT_FALSE(Options.advPauseOnFullScreen);
    EXPECT_EQ(Options.advFrameRate, 0);
    EXPECT_FALSE(Options.advLockScreen);

    struct Row {
        const char* name;
        quint32 stored;
        // Reads the option as a number, so that the flags and the frame rate can be compared in
        // the same way.
        std::function<quint32()> read;
    } rows[] = {
        {"advPauseOnBattery", 1,
         [] {
             return quint32(Options.advPauseOnBattery);
         }},
        {"advPauseOnPowerSaver", 1,
         [] {
             return quint32(Options.advPauseOnPowerSaver);
         }},
        {"advPauseOnFullScreen", 1,
         [] {
             return quint32(Options.advPauseOnFullScreen);
         }},
        {"advFrameRate", 15,
         [] {
             return quint32(Options.advFrameRate);
         }},
        {"advLockScreen", 1,
         [] {
             return quint32(Options.advLockScreen);
         }},
    };
    SaveOptions();
    {
        auto k = optionsKey();
        for (const Row& r : rows) {
            EXPECT_EQ(k->valueType(r.name), RegType::Dword) << r.name;
            // Defaults are written out as 0, not left out, so every one of these values exists
            // after the first save.
            EXPECT_EQ(k->readDword(r.name), 0u) << r.name;
        }
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Drops the loaded registry before the hive file is replaced, so that the load below reads
        // the new text and not the settings of the row before.
        env.reloadRegistry();
        ResetOptions();
        // The number is written as eight hexadecimal digits, the form a dword has in the hive: 15
        // becomes 0000000f. The file holds this value and firstrun alone, so the other options
        // take their defaults.
        writeOptions(
            env, QString::fromLatin1(QByteArray("\"firstrun\"=dword:00000001\r\n\"") + r.name + "\"=dword:" +
                                     QByteArray::number(r.stored, 16).rightJustified(8, '0') + "\r\n"));
        LoadOptions();
        EXPECT_EQ(r.read(), r.stored);
        SaveOptions();
        // Reads the value back after a save, to show that the round trip changes nothing.
        EXPECT_EQ(optionsKey()->readDword(r.name), r.stored);
    }
}

TEST(PlaceholderLinks, AddressesOnDomainsForExamplesHoldAPlaceOnly) {
    struct Case {
        const char* address;
        bool placeholder;
    };
    // An empty or blank address is a placeholder too. The host counts without regard to case, a
    // final dot, a port or a query, and a subdomain counts like its domain. The false rows include
    // near misses: one more letter in the name, or a reserved name followed by another ending.
    const Case cases[] = {
        {"", true},
        {"   ", true},
        {"https://driftwall.example.org/", true},
        {"https://example.com", true},
        {"http://www.EXAMPLE.net./x", true},
        {"https://shop.test/", true},
        {"https://a.invalid/about", true},
        {"http://localhost:8080/", true},
        {"mailto:support@driftwall.example.org", true},
        {"mailto:me@localhost?subject=x", true},
        {"https://driftwall.net/", false},
        {"https://examples.org/", false},
        {"https://example.org.net/", false},
        {"mailto:support@driftwall.net", false},
        {"file:///usr/share/doc/driftwall/README.md", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dw::IsPlaceholderLink(QString::fromUtf8(c.address)), c.placeholder) << c.address;
}
