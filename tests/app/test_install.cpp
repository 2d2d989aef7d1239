// `cmake --install` of this build into a temporary prefix, checked with the desktop's own validators,
// and the installed program started as a new user would: an empty home folder.
#include "platform/registry.h"
#include "tests/support/program.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace dw;
using namespace dw::test;

class Install : public EnvTest {
protected:
    void SetUp() override {
        prefix = env.path("prefix");
        const ProgramRun r = RunProgram(DW_CMAKE_COMMAND, {"--install", DW_BINARY_DIR, "--prefix", prefix},
                                        QProcessEnvironment::systemEnvironment(), 300000);
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    }
    // A validator the setup installs; its absence is a fault of the machine's setup, not a reason to skip.
    ProgramRun validate(const QString& tool, const QStringList& arguments) {
        const QString path = QStandardPaths::findExecutable(tool);
        EXPECT_FALSE(path.isEmpty()) << tool.toStdString() << " is missing: run scripts/deps.sh";
        return path.isEmpty() ? ProgramRun{} : RunProgram(path, arguments);
    }
    // The session of a new user: nothing but an empty home folder and a private runtime folder.
    QProcessEnvironment newUser(const QString& home) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DRIFTWALL_HOME", "DRIFTWALL_REGISTRY", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            e.remove(v);
        QDir().mkpath(home);
        e.insert("HOME", home);
        return e;
    }

    QString prefix;
};

TEST_F(Install, TheLayoutIsCompleteAndItsDesktopFilesValidate) {
    for (const char* f : {"bin/driftwall", "share/driftwall/Languages/english.lng",
                          "share/driftwall/Languages/deutsch.lng", "share/driftwall/Languages/russian.lng",
                          "share/driftwall/Languages/flags/en.ico", "share/driftwall/links.ini",
                          "share/driftwall/components.reg", "share/driftwall/imgLists/abstract/abs001.jpg",
                          "share/driftwall/imgLists/Quorvane/ilwallpap.jpg", "share/man/man1/driftwall.1",
                          "share/icons/hicolor/scalable/apps/driftwall.svg", "share/doc/driftwall/README.md",
                          "share/doc/driftwall/copyright", "share/doc/driftwall/changelog.gz"})
        EXPECT_TRUE(QFileInfo(prefix + '/' + f).isFile()) << f;
    EXPECT_TRUE(QFileInfo(prefix + "/bin/driftwall").isExecutable());
    // Neither the program nor what a run of the portable folder made goes into the shared data.
    EXPECT_FALSE(QFileInfo::exists(prefix + "/share/driftwall/driftwall"));
    EXPECT_TRUE(QDir(prefix + "/share/driftwall/imgLists").entryList({"*.lst"}, QDir::Files).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(prefix + "/share/driftwall/imgLists/WorkDir"));

    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(QString("%1/share/icons/hicolor/%2x%2/apps/driftwall.png").arg(prefix).arg(size));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    }

    const QString desktop = prefix + "/share/applications/com.quorvane.Driftwall.desktop";
    ASSERT_TRUE(QFile::exists(desktop));
    const ProgramRun d = validate("desktop-file-validate", {desktop});
    EXPECT_EQ(d.exitCode, 0) << d.out.toStdString() << d.err.toStdString();
    const QString metainfo = prefix + "/share/metainfo/com.quorvane.Driftwall.metainfo.xml";
    ASSERT_TRUE(QFile::exists(metainfo));
    EXPECT_FALSE(env.read("prefix/share/metainfo/com.quorvane.Driftwall.metainfo.xml").contains("@"));
    const ProgramRun m = validate("appstreamcli", {"validate", "--no-net", metainfo});
    EXPECT_EQ(m.exitCode, 0) << m.out.toStdString() << m.err.toStdString();
    const ProgramRun man =
        validate("man", {"--warnings", "-l", "-Tutf8", prefix + "/share/man/man1/driftwall.1"});
    EXPECT_EQ(man.exitCode, 0) << man.err.toStdString();
    EXPECT_TRUE(man.err.isEmpty()) << man.err.toStdString();
    QString page = man.out;
    page.remove(QRegularExpression(".\b")); // the terminal's bold and underline
    for (const char* option : {"--next", "--pause", "--resume", "--toggle", "--show", "--quit", "--status"})
        EXPECT_TRUE(page.contains(option)) << option << page.toStdString();
    // The page stands on its own: it sends no one to a file the package may not hold.
    EXPECT_FALSE(page.contains("README")) << page.toStdString();
    for (const char* variable :
         {"DRIFTWALL_REGISTRY", "DRIFTWALL_SCREEN", "DRIFTWALL_DESKTOP", "DRIFTWALL_MESSAGE_LOG"})
        EXPECT_TRUE(page.contains(variable)) << variable;
    // The menu entry and the store's texts in the program's other languages.
    const QByteArray entry = env.read("prefix/share/applications/com.quorvane.Driftwall.desktop");
    for (const char* key : {"Name[de]=", "Name[ru]=", "Comment[de]=", "Comment[ru]="})
        EXPECT_TRUE(entry.contains(key)) << key;
    const QByteArray meta = env.read("prefix/share/metainfo/com.quorvane.Driftwall.metainfo.xml");
    EXPECT_TRUE(meta.contains("<summary xml:lang=\"de\">") && meta.contains("<summary xml:lang=\"ru\">"));
    // The copyright file in Debian's machine-readable form.
    const QByteArray copyright = env.read("prefix/share/doc/driftwall/copyright");
    EXPECT_TRUE(
        copyright.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    EXPECT_TRUE(copyright.contains("\nFiles: *\n"));
}

TEST_F(Install, TheInstalledProgramMakesItsFolderInTheUsersDataFolderAtItsFirstStart) {
    const QString home = env.path("newuser");
    const QString data = home + "/.local/share/driftwall";
    {
        RunningCopy copy(env, prefix + "/bin/driftwall", {}, newUser(home));
        ASSERT_TRUE(copy.waitUntilListening()) << copy.output().toStdString();
        EXPECT_TRUE(QFile::exists(data + "/Languages/english.lng"));
        EXPECT_TRUE(QFile::exists(data + "/imgLists/abstract/abs001.jpg"));
        EXPECT_TRUE(QDir(data + "/advThemes/WorkDir").exists());
        // The first-run lists name the user's copies of the pictures.
        QFile list(data + "/imgLists/abstract.lst");
        ASSERT_TRUE(list.open(QIODevice::ReadOnly));
        EXPECT_TRUE(list.readLine().startsWith(QFile::encodeName(data + "/imgLists/abstract/abs001.jpg?")))
            << data.toStdString();
        const ProgramRun s = copy.command({"--status"});
        EXPECT_EQ(s.exitCode, 0) << s.err.toStdString();
        EXPECT_TRUE(s.out.contains("window: shown")) << s.out.toStdString(); // a first run shows the window
        EXPECT_EQ(copy.command({"--quit"}).exitCode, 0);
        ASSERT_TRUE(copy.waitForEnd());
        EXPECT_EQ(copy.exitCode(), 0) << copy.output().toStdString();
    }
    // The installed data was copied, not moved or changed.
    EXPECT_TRUE(QFile::exists(prefix + "/share/driftwall/Languages/english.lng"));
    EXPECT_TRUE(QDir(prefix + "/share/driftwall/imgLists").entryList({"*.lst"}, QDir::Files).isEmpty());
    const QByteArray hklm = env.read("newuser/.config/driftwall/registry/HKLM.reg");
    EXPECT_TRUE(hklm.contains("\"firstrun\"=dword:00000001")) << hklm.toStdString();

    // The user's edits survive the next start; XDG_DATA_HOME moves the folder, DRIFTWALL_HOME wins over both.
    env.write("newuser/.local/share/driftwall/imgLists/abstract.lst", "edited\r\n");
    QProcessEnvironment e = newUser(home);
    e.insert("XDG_DATA_HOME", env.path("elsewhere"));
    {
        RunningCopy copy(env, prefix + "/bin/driftwall", {}, e);
        ASSERT_TRUE(copy.waitUntilListening()) << copy.output().toStdString();
        EXPECT_TRUE(QFile::exists(env.path("elsewhere/driftwall/Languages/english.lng")));
        EXPECT_EQ(copy.command({"--quit"}).exitCode, 0);
        ASSERT_TRUE(copy.waitForEnd());
    }
    EXPECT_EQ(env.read("newuser/.local/share/driftwall/imgLists/abstract.lst"), "edited\r\n");
    e.insert("DRIFTWALL_HOME", env.path("portable"));
    {
        RunningCopy copy(env, prefix + "/bin/driftwall", {}, e);
        ASSERT_TRUE(copy.waitUntilListening()) << copy.output().toStdString();
        EXPECT_TRUE(QDir(env.path("portable/imgLists/WorkDir")).exists());
        EXPECT_FALSE(QFile::exists(env.path("portable/Languages/english.lng"))); // it is not filled
        EXPECT_EQ(copy.command({"--quit"}).exitCode, 0);
        ASSERT_TRUE(copy.waitForEnd());
    }
}

TEST_F(Install, TheDebianPackageNamesItsLibrariesAndHoldsTheInstalledLayout) {
    const QString out = env.path("package");
    const ProgramRun r =
        RunProgram(DW_CPACK_COMMAND, {"-G", "DEB", "--config", DW_BINARY_DIR "/CPackConfig.cmake", "-B", out},
                   QProcessEnvironment::systemEnvironment(), 300000);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList debs = QDir(out).entryList({"driftwall_*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << r.out.toStdString();
    const QString deb = out + '/' + debs.first();

    // The dependencies are what dpkg-shlibdeps found in the program, with their versions.
    const ProgramRun depends = validate("dpkg-deb", {"-f", deb, "Depends"});
    for (const char* lib :
         {"libc6 (>=", "libqt6core6 (>=", "libqt6widgets6 (>=", "libzip4 (>=", "libjpeg62-turbo (>="})
        EXPECT_TRUE(depends.out.contains(lib)) << lib << ": " << depends.out.toStdString();
    EXPECT_EQ(validate("dpkg-deb", {"-f", deb, "Package"}).out.trimmed(), "driftwall");

    // Unpacked, it is the installed layout below /usr, and its program runs from there.
    const QString root = env.path("unpacked");
    ASSERT_EQ(validate("dpkg-deb", {"-x", deb, root}).exitCode, 0);
    for (const char* f :
         {"usr/bin/driftwall", "usr/share/driftwall/Languages/english.lng",
          "usr/share/applications/com.quorvane.Driftwall.desktop",
          "usr/share/metainfo/com.quorvane.Driftwall.metainfo.xml", "usr/share/man/man1/driftwall.1",
          "usr/share/icons/hicolor/48x48/apps/driftwall.png"})
        EXPECT_TRUE(QFileInfo(root + '/' + f).isFile()) << f;
#ifdef DW_WITH_PLASMA
    // The Plasma wallpaper comes in a package of its own: only it needs Qt 5.
    EXPECT_TRUE(QFileInfo(root + "/usr/libexec/driftwall-plasma").isFile());
    EXPECT_FALSE(depends.out.contains("libqt5")) << depends.out.toStdString();
    const QString plasma = out + '/' + QDir(out).entryList({"driftwall-plasma_*.deb"}, QDir::Files).value(0);
    const QString plasmaDepends = validate("dpkg-deb", {"-f", plasma, "Depends"}).out;
    for (const char* dep : {"driftwall (= ", "libqt5quick5 (>="})
        EXPECT_TRUE(plasmaDepends.contains(dep)) << dep << ": " << plasmaDepends.toStdString();
    ASSERT_EQ(validate("dpkg-deb", {"-x", plasma, root}).exitCode, 0);
    for (const char* f : {"usr/share/driftwall/plasma/driftwall/metadata.json",
                          "usr/share/driftwall/plasma/driftwall/contents/frames/libdriftwallframes.so"})
        EXPECT_TRUE(QFileInfo(root + '/' + f).isFile()) << f;
#endif
    const ProgramRun v = RunProgram(root + "/usr/bin/driftwall", {"--version"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_TRUE(v.out.startsWith("Driftwall ")) << v.out.toStdString();
}
