// The GNOME, Cinnamon and MATE backends against real GSettings with the installed schemas: the
// keyfile backend in a private XDG_CONFIG_HOME, every value read back with the gsettings tool.
#include "core/picture.h"
#include "platform/desktops/cinnamondesktop.h"
#include "platform/desktops/gnomedesktop.h"
#include "platform/desktops/matedesktop.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/desktoptools.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QGuiApplication>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#pragma push_macro("signals")
#undef signals
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#pragma pop_macro("signals")

using namespace dw;
using namespace dw::test;

namespace {

// GLib reads XDG_CONFIG_HOME once per process, so the keyfile lives in one folder for the whole
// run while each test still gets its own Driftwall folders.
QTemporaryDir* g_settingsHome = nullptr;

// Asks GLib for the backend it really chose, since it falls back to another one when the one named
// in GSETTINGS_BACKEND is unavailable. The call returns a reference of our own, hence the unref.
bool KeyfileBackend() {
    GSettingsBackend* b = g_settings_backend_get_default();
    const bool keyfile = QByteArray(G_OBJECT_TYPE_NAME(b)).contains("Keyfile");
    g_object_unref(b);
    return keyfile;
}

// gtest runs this SetUp before the first test, early enough to set XDG_CONFIG_HOME before GLib
// reads it. The two calls whose results are dropped make GLib settle its config folder and its
// backend right there, so a later change of the variable has no effect on them.
class SettingsHome : public ::testing::Environment {
public:
    void SetUp() override {
        // Under another backend g_settingsHome stays null, which the tests below take as their
        // sign to skip.
        if (qgetenv("GSETTINGS_BACKEND") != "keyfile")
            return;
        g_settingsHome = new QTemporaryDir;
        qputenv("XDG_CONFIG_HOME", g_settingsHome->path().toUtf8());
        (void)g_get_user_config_dir();
        (void)KeyfileBackend();
    }
    void TearDown() override { delete g_settingsHome; }
};
// Registration happens during static initialization, ahead of the test run. gtest takes ownership
// of the object, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SettingsHome);

// `uri` says whether the picture key holds a file URI or a plain path, `dark` whether the schema
// has picture-uri-dark as well. `make` builds a fresh backend for each test.
struct SchemaCase {
    const char* backend;
    const char* schema;
    const char* pictureKey;
    bool uri;
    bool dark;
    std::function<std::unique_ptr<PictureDesktop>()> make;
};

const SchemaCase kSchemas[] = {
    {"gnome", "org.gnome.desktop.background", "picture-uri", true, true,
     [] {
         return std::make_unique<GnomeDesktop>();
     }},
    {"cinnamon", "org.cinnamon.desktop.background", "picture-uri", true, false,
     [] {
         return std::make_unique<CinnamonDesktop>();
     }},
    {"mate", "org.mate.background", "picture-filename", false, false,
     [] {
         return std::make_unique<MateDesktop>();
     }},
};

// The value as another program (the desktop) reads it from the stored settings.
QString StoredValue(const char* schema, const char* key) {
    // A separate process sees what has reached the keyfile, not what this process holds in memory.
    // It is given the backend and the folder explicitly so that both look at the same file.
    const ProcessResult r =
        RunTool("gsettings", {"get", schema, key}, 30000,
                {"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + g_settingsHome->path()});
    QString v = QString::fromUtf8(r.out).trimmed();
    // gsettings prints strings in quotes: 'zoom' becomes zoom, and an empty value, printed as two
    // quotes, becomes an empty string. The size check keeps a lone quote from counting as a pair.
    if (v.size() >= 2 && v.startsWith('\'') && v.endsWith('\''))
        v = v.mid(1, v.size() - 2);
    // A failed call returns a text of its own, so it cannot pass for an empty value in a
    // comparison.
    return r.exitCode == 0 ? v : QString("<gsettings failed: %1>").arg(QString::fromUtf8(r.err));
}

// What the user had set before the program started, written the way any other setter writes it.
void SetOwn(const char* schema, const char* key, const char* value) {
    GSettings* s = g_settings_new(schema);
    g_settings_set_string(s, key, value);
    // Writes may still be pending after the set; the sync waits for them, or the gsettings process
    // could read the old value.
    g_settings_sync();
    g_object_unref(s);
}

// The keyfile is shared by the whole run, so values of an earlier test would otherwise leak into
// the next one. The schema must be installed, because g_settings_new ends the process when it is
// not.
void ResetSchema(const char* schema) {
    GSettingsSchema* sc =
        g_settings_schema_source_lookup(g_settings_schema_source_get_default(), schema, TRUE);
    GSettings* s = g_settings_new(schema);
    gchar** keys = g_settings_schema_list_keys(sc);
    // The key list ends with a null pointer; g_strfreev frees the strings together with the array.
    for (gchar** k = keys; *k; ++k)
        g_settings_reset(s, *k);
    g_strfreev(keys);
    g_settings_sync();
    g_object_unref(s);
    g_settings_schema_unref(sc);
}

class GSettingsBackends : public EnvTest, public ::testing::WithParamInterface<SchemaCase> {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body is not run. The checks go from the
        // backend to the tool to the schema, so ResetSchema is reached only with the schema
        // installed.
        if (!g_settingsHome || !KeyfileBackend())
            GTEST_SKIP() << "runs with GSETTINGS_BACKEND=keyfile (the test's own environment)";
        if (!ProgramExists("gsettings"))
            GTEST_SKIP() << "the gsettings tool is not installed";
        if (!g_settings_schema_source_lookup(g_settings_schema_source_get_default(), GetParam().schema, TRUE))
            GTEST_SKIP() << GetParam().schema << " is not installed";
        ResetSchema(GetParam().schema);
        // This is the size the pictures are measured against: 64 by 48 fills the screen, 16 by 12
        // does not.
        env.setScreen(64, 48);
    }

    QString picture(const QString& name, QSize size, QColor colour) {
        const QString path = env.path(name);
        WriteBitmap24(path, QuarteredPicture(size, colour, colour, colour, colour));
        return path;
    }
    // The file the stored picture value names.
    QString storedFile() {
        // A URI is decoded to a local path, so "%20" turns into a space; the other schemas store
        // the path as it is.
        const QString v = StoredValue(GetParam().schema, GetParam().pictureKey);
        return GetParam().uri ? QUrl(v).toLocalFile() : v;
    }
};

} // namespace

TEST_P(GSettingsBackends, TheDisplayTypesBecomePictureOptions) {
    const SchemaCase& c = GetParam();
    auto d = c.make();
    // With tile "0" a picture as large as the screen is stretched and a smaller one centred; with
    // tile "1" the small one is repeated, which the schemas call "wallpaper".
    struct {
        QSize size;
        const char* tile;
        const char* options;
    } rows[] = {{{64, 48}, "0", "stretched"}, {{16, 12}, "0", "centered"}, {{16, 12}, "1", "wallpaper"}};
    for (const auto& row : rows) {
        const QString pic = picture("p.bmp", row.size, Qt::red);
        d->show(DesktopState{false, false, {}, pic, row.tile});
        EXPECT_EQ(StoredValue(c.schema, "picture-options"), QString(row.options)) << row.options;
        const QString shown = storedFile();
        // The settings must name a copy in the backend's own folder and not p.bmp itself, yet with
        // the same bytes.
        EXPECT_TRUE(shown.startsWith(PictureDesktop::CopiesFolder() + '/')) << shown.toStdString();
        EXPECT_EQ(ReadWholeFile(shown), ReadWholeFile(pic));
        if (c.dark) {
            EXPECT_EQ(StoredValue(c.schema, "picture-uri-dark"), StoredValue(c.schema, c.pictureKey));
        }
    }
}

TEST_P(GSettingsBackends, ARewrittenFileGetsANewNameAndOnlyTwoCopiesStay) {
    const SchemaCase& c = GetParam();
    auto d = c.make();
    const QString pic = env.path("wallpaper.bmp");
    QStringList shown;
    // The same path is rewritten three times. If the copy kept its name, the stored value would be
    // the same string as before and give the desktop no sign of a new picture.
    for (QColor colour : {Qt::red, Qt::green, Qt::blue}) {
        picture("wallpaper.bmp", {64, 48}, colour);
        d->show(DesktopState{false, false, {}, pic, "0"});
        shown << storedFile();
        EXPECT_EQ(ReadWholeFile(shown.last()), ReadWholeFile(pic));
    }
    // A set drops duplicates, so the sizes agree only if all three names differ.
    EXPECT_EQ(shown.size(), QSet<QString>(shown.begin(), shown.end()).size())
        << shown.join(' ').toStdString();
    // The third show removes the red copy and leaves the green and the blue one.
    EXPECT_FALSE(QFile::exists(shown[0]));
    EXPECT_TRUE(QFile::exists(shown[1])); // the one the desktop may still fade from
    EXPECT_TRUE(QFile::exists(shown[2]));
}

TEST_P(GSettingsBackends, NoPictureClearsItAndAMissingOneChangesNothing) {
    const SchemaCase& c = GetParam();
    auto d = c.make();
    d->show(DesktopState{false, false, {}, picture("p.bmp", {64, 48}, Qt::red), "0"});
    const QString before = StoredValue(c.schema, c.pictureKey);
    // show() has to throw for a missing file. Returning normally reaches ADD_FAILURE, and the
    // error text must name the file.
    try {
        d->show(DesktopState{false, false, {}, env.path("gone.bmp"), "0"});
        ADD_FAILURE() << "a missing picture was reported as shown";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains("gone.bmp")) << e.text().toStdString();
    }
    // The failure must come before any write, or be undone: the earlier picture is still the
    // stored one.
    EXPECT_EQ(StoredValue(c.schema, c.pictureKey), before);
    d->show(DesktopState{false, false, {}, QString(), "0"});
    // An empty picture path is a valid request, unlike a missing file, and empties the key.
    EXPECT_EQ(StoredValue(c.schema, c.pictureKey), QString());
    if (QString(c.backend) != "mate") {
        EXPECT_EQ(StoredValue(c.schema, "picture-options"), QString("none"));
    }
}

TEST_P(GSettingsBackends, CaptureAndRestoreBringTheUsersOwnValuesBack) {
    const SchemaCase& c = GetParam();
    // The "%20" checks that the URI comes back character for character, without being decoded and
    // encoded again.
    const QString own =
        c.uri ? "file:///usr/share/backgrounds/own%20picture.png" : "/usr/share/backgrounds/own.png";
    SetOwn(c.schema, c.pictureKey, own.toUtf8().constData());
    SetOwn(c.schema, "picture-options", "zoom");
    if (c.dark)
        SetOwn(c.schema, "picture-uri-dark", "file:///usr/share/backgrounds/dark.png");
    auto d = c.make();
    const QJsonObject saved = d->capture();
    // "ours" tells whether the captured picture is one of the backend's copies; here it is still
    // the user's file.
    EXPECT_FALSE(saved.value("ours").toBool());
    // A small picture with tile "1" stores "wallpaper", which differs from the user's "zoom", so
    // the restore has a real change to undo.
    d->show(DesktopState{false, false, {}, picture("p.bmp", {16, 12}, Qt::red), "1"});
    ASSERT_EQ(StoredValue(c.schema, "picture-options"), QString("wallpaper"));
    EXPECT_TRUE(d->capture().value("ours").toBool());

    d->restore(saved);
    EXPECT_EQ(StoredValue(c.schema, c.pictureKey), own);
    EXPECT_EQ(StoredValue(c.schema, "picture-options"), QString("zoom"));
    if (c.dark) {
        EXPECT_EQ(StoredValue(c.schema, "picture-uri-dark"),
                  QString("file:///usr/share/backgrounds/dark.png"));
    }
    // With the user's values back, no setting refers to a copy any more, so the folder has to be
    // empty.
    EXPECT_TRUE(QDir(PictureDesktop::CopiesFolder()).entryList(QDir::Files).isEmpty());

    // A capture that named a copy of ours (left by a run that ended early): the restored value
    // still names a file, and the other copies go.
    d->show(DesktopState{false, false, {}, picture("p.bmp", {16, 12}, Qt::green), "1"});
    const QJsonObject ours = d->capture();
    ASSERT_TRUE(ours.value("ours").toBool());
    const QString kept = storedFile();
    // The second picture moves the settings away from the captured copy. That copy's file survives
    // as the previous one of the two that are kept, so the restore can still point at it.
    d->show(DesktopState{false, false, {}, picture("q.bmp", {16, 12}, Qt::blue), "1"});
    ASSERT_NE(storedFile(), kept);
    d->restore(ours);
    EXPECT_EQ(storedFile(), kept);
    EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();
    // Exactly one file is left: the restored copy stays because the settings name it, and the copy
    // of q.bmp goes.
    EXPECT_EQ(QDir(PictureDesktop::CopiesFolder()).entryList(QDir::Files),
              QStringList{QFileInfo(kept).fileName()});
}

INSTANTIATE_TEST_SUITE_P(Schemas, GSettingsBackends, ::testing::ValuesIn(kSchemas),
                         [](const auto& info) { return std::string(info.param.backend); });

namespace {
// The GNOME backend pointed at a schema that is not installed, as on a desktop without it.
class MissingSchemaDesktop : public GnomeDesktop {
protected:
    // Only the schema is replaced. The rest is the real GNOME backend, which is why the error is
    // expected to speak of the GNOME desktop.
    Schema schema() const override {
        return {"org.example.not-installed", "picture-uri", nullptr, true, true};
    }
};
} // namespace

TEST_F(EnvTest, GSettingsWithoutTheSchemaOrBusIsAnErrorNamingTheDesktop) {
    // With dconf and no session bus (the variant run of this test) a set would vanish silently.
    const bool dconfWithoutBus = qgetenv("GSETTINGS_BACKEND") == "dconf";
    const QString pic = env.path("p.bmp");
    WriteBitmap24(pic, QuarteredPicture({8, 8}, Qt::red, Qt::red, Qt::red, Qt::red));
    // The first desktop must fail in every variant of the run, the second only with dconf and no
    // session bus.
    std::unique_ptr<PictureDesktop> desktops[] = {std::make_unique<MissingSchemaDesktop>(),
                                                  std::make_unique<GnomeDesktop>()};
    for (auto& d : desktops) {
        const bool expectError = dynamic_cast<MissingSchemaDesktop*>(d.get()) || dconfWithoutBus;
        try {
            d->show(DesktopState{false, false, {}, pic, "0"});
            // Reached only when show() did not throw, which is right just for the real backend
            // with working settings.
            EXPECT_FALSE(expectError) << "reported as shown";
        } catch (const Error& e) {
            EXPECT_TRUE(expectError) << e.text().toStdString();
            EXPECT_TRUE(e.text().startsWith("The GNOME desktop cannot be reached: "))
                << e.text().toStdString();
            // The cause must be named as well: the session bus for the real backend, the schema's
            // name for the replaced one, even when the bus is missing too.
            EXPECT_TRUE(e.text().contains(dconfWithoutBus && !dynamic_cast<MissingSchemaDesktop*>(d.get())
                                              ? "session bus"
                                              : "org.example.not-installed"))
                << e.text().toStdString();
            // Reading has to fail like writing, so that no made-up values are saved as the user's
            // own.
            EXPECT_THROW(d->capture(), Error);
        }
    }
    // A failed change leaves no copy behind.
    EXPECT_TRUE(QDir(PictureDesktop::CopiesFolder()).entryList(QDir::Files).isEmpty() || !dconfWithoutBus);
}

// Run by the variant of this test whose offscreen platform has two screens side by side.
TEST(GSettingsTwoMonitors, AStretchedPictureSpansTheMonitors) {
    if (QGuiApplication::screens().size() < 2)
        GTEST_SKIP() << "runs in test_desktop_gsettings_two_monitors";
    if (!g_settingsHome || !KeyfileBackend())
        GTEST_SKIP() << "runs with GSETTINGS_BACKEND=keyfile";
    TestEnv env;
    ResetSchema("org.gnome.desktop.background");
    const QString pic = env.path("p.bmp");
    WriteBitmap24(pic, QuarteredPicture({640, 240}, Qt::red, Qt::green, Qt::blue, Qt::yellow));
    // The picture is exactly as large as the whole screen. With one monitor that gives
    // "stretched", as in the table above; with two, "spanned" lays a single picture across both.
    env.setScreen(640, 240);
    GnomeDesktop d;
    d.show(DesktopState{false, false, {}, pic, "0"});
    EXPECT_EQ(StoredValue("org.gnome.desktop.background", "picture-options"), QString("spanned"));
    // Smaller pictures are placed on each monitor as usual.
    WriteBitmap24(pic, QuarteredPicture({40, 30}, Qt::red, Qt::green, Qt::blue, Qt::yellow));
    // At 40 by 30 the picture no longer fills the screen, so tile "1" gives "wallpaper" just as on
    // one monitor.
    d.show(DesktopState{false, false, {}, pic, "1"});
    EXPECT_EQ(StoredValue("org.gnome.desktop.background", "picture-options"), QString("wallpaper"));
}
