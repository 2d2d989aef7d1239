// The current picture on the lock screen and back again: mate-screensaver's picture on real
// GSettings (the keyfile backend in a private folder, read back with the gsettings tool) and KDE
// Plasma's screen locker configuration (read back with KDE's own kreadconfig5 where it is
// installed).
#include "core/lockscreenmirror.h"
#include "core/options.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

using namespace dw;
using namespace dw::test;

namespace {

// GLib reads XDG_CONFIG_HOME once per process: its keyfile stays in one folder for the whole run.
QTemporaryDir* g_settingsHome = nullptr;

// Sets up one settings folder for the whole run. GoogleTest calls SetUp before the first test and
// TearDown after the last, so g_settingsHome is null until then and every helper that dereferences
// it must run inside a test.
class SettingsHome : public ::testing::Environment {
public:
    void SetUp() override {
        g_settingsHome = new QTemporaryDir;
        // Must come before the g_get_user_config_dir() call below: GLib caches the folder at that
        // first call, and a later change of the variable would not move the keyfile.
        qputenv("XDG_CONFIG_HOME", g_settingsHome->path().toUtf8());
        (void)g_get_user_config_dir();
    }
    void TearDown() override { delete g_settingsHome; }
};
// The constant is there for its initialiser, which registers the environment before the tests
// start. GoogleTest takes ownership of the object and deletes it, so nothing here may.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SettingsHome);

// Runs a program to its end and returns its trimmed standard output. The exit code is not looked
// at, so a program that cannot start simply gives an empty string. The settings folder is passed
// explicitly, so the child reads the same files as this process whatever the variable holds at
// that moment.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("XDG_CONFIG_HOME", g_settingsHome->path());
    p.setProcessEnvironment(e);
    p.start(program, args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

constexpr const char* kMate = "org.mate.screensaver";

// Asks a separate process, so the answer is what reached the keyfile and not what this process
// holds in memory. The tool prints GVariant text: a string comes back inside single quotes, and
// expected values must include them.
QString gsettingsGet(const char* key, const char* schema = kMate) {
    return run("gsettings", {"get", schema, key});
}

// g_settings_new() aborts the process when the schema is not installed, so tests check
// mateSchema() first. The sync waits until the write has reached the backend; without it a
// gsettings process started right after could still read the old value.
void gsettingsSet(const char* key, const char* value, const char* schema = kMate) {
    GSettings* s = g_settings_new(schema);
    g_settings_set_string(s, key, value);
    g_settings_sync();
    g_object_unref(s);
}

void gsettingsReset(const char* key) {
    GSettings* s = g_settings_new(kMate);
    g_settings_reset(s, key);
    g_settings_sync();
    g_object_unref(s);
}

// True only if a value was written for the user, even one equal to the schema's default; reading
// the key normally cannot tell these apart. After the unref the pointer is only compared with
// null, not followed.
bool userSet(const char* key) {
    GSettings* s = g_settings_new(kMate);
    GVariant* v = g_settings_get_user_value(s, key);
    g_object_unref(s);
    if (v)
        g_variant_unref(v);
    return v;
}

// Looks the schema up without creating a GSettings, which would abort if it were missing. The
// default source is itself null when no schemas are installed; TRUE searches the parent sources
// too.
bool mateSchema() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* s = source ? g_settings_schema_source_lookup(source, kMate, TRUE) : nullptr;
    if (s)
        g_settings_schema_unref(s);
    return s;
}

// One flat colour, so any pixel identifies the picture. QImage picks the file format from the
// suffix in the name; the callers use bmp and png, which are lossless and allow exact colour
// comparison.
QString picture(TestEnv& env, const QString& name, QColor colour) {
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(colour);
    const QString path = env.path(name);
    img.save(path);
    return path;
}

// The user's own setting as kept in the registry while ours is shown. A missing key, a missing
// value and an empty value all give an empty string.
QString capturedValue() {
    auto key = Registry::instance().openKey(RegRoot::LocalMachine, kOptionsKey, false);
    return key ? key->readString(kCapturedLockScreenValue).value_or(QString()) : QString();
}

class LockScreenTest : public EnvTest {
protected:
    void SetUp() override {
        ResetOptions();
        // The KDE file and our copies go where the keyfile is, as in one session.
        qputenv("XDG_CONFIG_HOME", g_settingsHome->path().toUtf8());
        // Copies left by an earlier test would break the checks that count the files in this
        // folder.
        QDir(LockScreenMirror::Folder()).removeRecursively();
        QFile::remove(g_settingsHome->path() + "/kscreenlockerrc");
    }
    void TearDown() override { ResetOptions(); }
};

} // namespace

TEST_F(LockScreenTest, MateScreensaverShowsTheCurrentPictureAndGetsItsOwnBackAtTheEnd) {
    if (qgetenv("GSETTINGS_BACKEND") != "keyfile" || !mateSchema())
        GTEST_SKIP() << "needs GSETTINGS_BACKEND=keyfile and mate-screensaver's schema";
    gsettingsSet("picture-filename", "/usr/share/backgrounds/mine.jpg");

    // Off (the default): the lock screen is not touched.
    LockScreenMirror off(LockScreenFor("mate"));
    off.apply();
    off.showPicture(picture(env, "a.bmp", Qt::red));
    EXPECT_FALSE(off.active());
    EXPECT_EQ(gsettingsGet("picture-filename"), "'/usr/share/backgrounds/mine.jpg'");

    Options.advLockScreen = true;
    {
        LockScreenMirror m(LockScreenFor("mate"));
        // The picture the desktop showed before the setting went on is the first one.
        m.showPicture(picture(env, "a.bmp", Qt::red));
        // The picture arrived while the mirror was inactive, so apply() has to put up the
        // remembered one. The other tests call the two in the opposite order.
        m.apply();
        ASSERT_TRUE(m.active());
        QString file = gsettingsGet("picture-filename");
        ASSERT_TRUE(file.startsWith("'" + LockScreenMirror::Folder() + "/")) << file.toStdString();
        // Drops the quotes of the GVariant text: '/x/a.bmp' is 10 characters with them, and mid(1,
        // 8) leaves /x/a.bmp.
        file = file.mid(1, file.size() - 2);
        EXPECT_EQ(QImage(file).pixelColor(5, 5), QColor(Qt::red));
        // The user's value has to be stored while ours is showing, since a later run can only
        // restore from there.
        EXPECT_TRUE(capturedValue().contains("mine.jpg")) << capturedValue().toStdString();

        // The next picture replaces it under a new name; only the one shown is kept.
        m.showImage([] {
            QImage i(32, 32, QImage::Format_RGB32);
            i.fill(Qt::green);
            return i;
        }());
        QString next = gsettingsGet("picture-filename");
        next = next.mid(1, next.size() - 2);
        EXPECT_NE(next, file);
        EXPECT_EQ(QImage(next).pixelColor(5, 5), QColor(Qt::green));
        // Exactly one file: the red copy must be gone once the green one is set.
        EXPECT_EQ(QDir(LockScreenMirror::Folder()).entryList(QDir::Files),
                  QStringList{QFileInfo(next).fileName()});

        // The setting goes off: the user's own comes back at once.
        Options.advLockScreen = false;
        // apply() reads the option anew each time, so the same call that switches the mirror on
        // also switches it off and restores.
        m.apply();
        EXPECT_FALSE(m.active());
    }
    EXPECT_EQ(gsettingsGet("picture-filename"), "'/usr/share/backgrounds/mine.jpg'");
    // A stored value left behind could later be taken for the user's current choice.
    EXPECT_TRUE(capturedValue().isEmpty());
    EXPECT_TRUE(QDir(LockScreenMirror::Folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(LockScreenTest, AMatePictureTheUserNeverChoseIsResetNotPinned) {
    if (qgetenv("GSETTINGS_BACKEND") != "keyfile" || !mateSchema())
        GTEST_SKIP() << "needs GSETTINGS_BACKEND=keyfile and mate-screensaver's schema";
    gsettingsReset("picture-filename");
    // Read straight after the reset, so this is the default, whatever the installed schema says it
    // is.
    const QString standard = gsettingsGet("picture-filename");
    Options.advLockScreen = true;
    LockScreenMirror m(LockScreenFor("mate"));
    m.apply();
    m.showPicture(picture(env, "a.bmp", Qt::red));
    // Without this check the test could pass with nothing ever written.
    ASSERT_TRUE(userSet("picture-filename"));
    m.restore();
    // Writing the default back as a user value would print the same text, yet pin it: the user
    // would no longer follow a changed default. Only userSet() shows the difference.
    EXPECT_FALSE(userSet("picture-filename")) << gsettingsGet("picture-filename").toStdString();
    EXPECT_EQ(gsettingsGet("picture-filename"), standard);
}

TEST_F(LockScreenTest, AfterACrashTheNextRunPutsTheUsersOwnBack) {
    if (qgetenv("GSETTINGS_BACKEND") != "keyfile" || !mateSchema())
        GTEST_SKIP() << "needs GSETTINGS_BACKEND=keyfile and mate-screensaver's schema";
    gsettingsSet("picture-filename", "/usr/share/backgrounds/mine.jpg");
    Options.advLockScreen = true;
    {
        LockScreenMirror crashed(LockScreenFor("mate"));
        crashed.apply();
        crashed.showPicture(picture(env, "a.bmp", Qt::red));
        ASSERT_NE(gsettingsGet("picture-filename"), "'/usr/share/backgrounds/mine.jpg'");
        // Ends without its restore.
    }
    env.reloadRegistry();
    // This mirror starts while the setting still names the first one's copy. If it captured that
    // as the user's own, restore() would bring back our red picture instead of mine.jpg.
    LockScreenMirror next(LockScreenFor("mate"));
    next.apply();
    next.showPicture(picture(env, "b.bmp", Qt::blue));
    next.restore();
    EXPECT_EQ(gsettingsGet("picture-filename"), "'/usr/share/backgrounds/mine.jpg'");
}

TEST_F(LockScreenTest, KdeScreenLockerConfigurationIsSetAndRestoredLineForLine) {
    const QString file = g_settingsHome->path() + "/kscreenlockerrc";
    struct Row {
        const char* name;
        QByteArray before; // empty: no file
    } rows[] = {
        {"no file", {}},
        {"other settings only", "[Daemon]\nAutolock=false\nTimeout=10\n"},
        {"a picture of the user's",
         "[Daemon]\nTimeout=10\n\n[Greeter]\nTheme=org.kde.breeze.desktop\nWallpaperPlugin=org.kde.image\n\n"
         "[Greeter][Wallpaper][org.kde.image][General]\nFillMode=2\nImage=file:///home/u/Pictures/"
         "mine.png\n"},
        {"another plug-in", "[Greeter]\nWallpaperPlugin=org.kde.color\n"},
    };
    Options.advLockScreen = true;
    // The tool is optional: the checks on the file's text run either way.
    const bool kreadconfig = !QStandardPaths::findExecutable("kreadconfig5").isEmpty();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QFile::remove(file);
        if (!r.before.isEmpty())
            WriteFileAtomic(file, r.before);
        LockScreenMirror m(LockScreenFor("kde"));
        m.apply();
        ASSERT_TRUE(m.active());
        m.showPicture(picture(env, "a.png", Qt::red));
        const QString text = QString::fromUtf8(ReadWholeFile(file));
        const QString ours = QUrl::fromLocalFile(LockScreenMirror::Folder()).toString(QUrl::FullyEncoded);
        EXPECT_TRUE(text.contains("Image=" + ours + "/lockscreen-")) << text.toStdString();
        EXPECT_TRUE(text.contains("WallpaperPlugin=org.kde.image")) << text.toStdString();
        // Everything but the two entries we set must survive, group headers included. Blank lines
        // pass trivially, as every text contains the empty string.
        for (const QByteArray& line : r.before.split('\n'))
            if (!line.startsWith("Image=") && !line.startsWith("WallpaperPlugin=")) {
                EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line.toStdString();
            }
        if (kreadconfig) {
            // Each --group goes one level deeper, so the four name the nested group
            // [Greeter][Wallpaper][org.kde.image][General].
            const QString read =
                run("kreadconfig5", {"--file", file, "--group", "Greeter", "--group", "Wallpaper", "--group",
                                     "org.kde.image", "--group", "General", "--key", "Image"});
            EXPECT_TRUE(read.startsWith(ours + "/lockscreen-")) << read.toStdString();
            EXPECT_EQ(run("kreadconfig5", {"--file", file, "--group", "Greeter", "--key", "WallpaperPlugin"}),
                      "org.kde.image");
        }
        m.restore();
        const QByteArray after = QFile::exists(file) ? ReadWholeFile(file) : QByteArray();
        // A file that was not there comes back as one without our values.
        EXPECT_EQ(after.isEmpty() ? QByteArray() : after, r.before.isEmpty() ? QByteArray() : r.before)
            << after.toStdString();
        if (r.before.isEmpty()) {
            EXPECT_FALSE(after.contains("Image=") || after.contains("WallpaperPlugin="))
                << after.toStdString();
        }
    }
}

TEST_F(LockScreenTest, ALockScreenThatCannotBeWrittenIsReportedAndLeftAlone) {
    // The configuration file's name is taken by a folder.
    QDir().mkpath(g_settingsHome->path() + "/kscreenlockerrc");
    Options.advLockScreen = true;
    LockScreenMirror m(LockScreenFor("kde"));
    m.apply();
    EXPECT_FALSE(m.active());
    m.showPicture(picture(env, "a.png", Qt::red));
    // One message for both calls: after apply() has failed, the next picture must not report it
    // again. ASSERT, because the first message is read below.
    ASSERT_EQ(env.messages().size(), 1) << env.messages().join('\n').toStdString();
    EXPECT_TRUE(env.messages()[0].contains("The lock screen of KDE Plasma"))
        << env.messages()[0].toStdString();
    // The fixture removes this name with QFile::remove, which does not delete a folder, so a
    // leftover would block later KDE tests.
    QDir(g_settingsHome->path() + "/kscreenlockerrc").removeRecursively();
}

TEST(LockScreenFor, OnlyTheDesktopsWithALockScreenPictureOfTheirOwnAreSet) {
    struct Row {
        const char* desktop;
        LockScreenPicture picture;
        const char* note; // part of what the options page says; empty: nothing
    } rows[] = {
        {"kde", LockScreenPicture::Own, ""},
        {"mate", mateSchema() ? LockScreenPicture::Own : LockScreenPicture::None,
         mateSchema() ? "" : "no lock screen"},
        // GNOME Shell's unlock dialog and cinnamon-screensaver draw the desktop's own background.
        {"gnome", LockScreenPicture::Desktop, "The lock screen of GNOME shows the desktop's wallpaper"},
        {"cinnamon", LockScreenPicture::Desktop, "The lock screen of Cinnamon shows the desktop's wallpaper"},
        // light-locker hands over to the display manager's greeter.
        {"xfce", LockScreenPicture::None, "no lock screen"},
        {"x11", LockScreenPicture::None, "no lock screen"},
        {"sway", LockScreenPicture::None, "no lock screen"},
        {"emulated", LockScreenPicture::None, "no lock screen"},
        {"", LockScreenPicture::None, "no lock screen"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.desktop);
        EXPECT_EQ(LockScreenPictureOf(r.desktop), r.picture);
        // A mirror target exists exactly for the desktops with a picture of their own; for the
        // others the result converts to false.
        EXPECT_EQ(bool(LockScreenFor(r.desktop)), r.picture == LockScreenPicture::Own);
        const QString note = LockScreenNote(r.desktop);
        // An empty expectation needs its own branch, since contains("") is true for any note.
        if (*r.note)
            EXPECT_TRUE(note.contains(r.note)) << note.toStdString();
        else
            EXPECT_TRUE(note.isEmpty()) << note.toStdString();
    }
    // The options page hands in the current language's words.
    EXPECT_EQ(LockScreenNote("cinnamon", [](int slot) { return slot == LsFollowsDesktop ? "%1: bild" : ""; }),
              "Cinnamon: bild");
}
