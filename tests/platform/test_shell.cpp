/*
 * Checks how targets are opened and how desktop entries are written. Opening runs against a hook
 * that records each target, so a target missing from the record was refused beforehand. Links are
 * real files in the test's own folder, read back as text and, where the tool is installed, given
 * to desktop-file-validate.
 */
#include "platform/shell.h"
#include "tests/support/testenv.h"

#include <QProcess>
#include <QStandardPaths>

using namespace dw;
using dw::test::EnvTest;

TEST_F(EnvTest, ShellOpenChecksLocalFilesFirst) {
    QStringList opened;
    SetShellHooks({[&](const QString& t) {
                       opened << t;
                       return ShellResult::Ok;
                   },
                   nullptr});
    EXPECT_EQ(ShellOpen(env.path("nofile")), ShellResult::FileNotFound);
    env.write("help.html", "<html></html>");
    EXPECT_EQ(ShellOpen(env.path("help.html")), ShellResult::Ok);
    EXPECT_EQ(ShellOpen("https://driftwall.example.org/"), ShellResult::Ok);
    EXPECT_EQ(ShellOpen("mailto:support@driftwall.example.org"), ShellResult::Ok);
    // The page and the two addresses make three; a fourth would mean the missing file had reached
    // the hook.
    EXPECT_EQ(opened.size(), 3);
    EXPECT_EQ(ShellOpen(""), ShellResult::FileNotFound);
}

TEST_F(EnvTest, ShellLinkIsAnAutostartEntry) {
    const QString written = CreateShellLink("/opt/Drift wall/driftwall", "", "/opt/Drift wall",
                                            env.path("autostart/Driftwall.lnk"));
    EXPECT_EQ(written, env.path("autostart/Driftwall.desktop"));
    const QString text = QString::fromUtf8(env.read("autostart/Driftwall.desktop"));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("Type=Application\n"));
    // Exec is split into arguments at spaces, so the path needs quotes; Path is one value and
    // takes the space as it is.
    EXPECT_TRUE(text.contains("Exec=\"/opt/Drift wall/driftwall\"\n"));
    EXPECT_TRUE(text.contains("Path=/opt/Drift wall\n"));
    EXPECT_FALSE(env.exists("autostart/Driftwall.lnk"));

    // The quoting of the command, then the escaping of the value: a backslash is written four
    // times over inside quotes, a dollar sign gets one escaped backslash.
    struct Case {
        const char* target;
        // For a\b, quoting makes two backslashes and escaping the value makes four, which this
        // literal writes as eight.
        const char* exec;
    } cases[] = {
        {"/opt/dw/driftwall", "Exec=/opt/dw/driftwall\n"},
        {"/opt/a$b/driftwall", "Exec=\"/opt/a\\\\$b/driftwall\"\n"},
        {"/opt/a\\b/driftwall", "Exec=\"/opt/a\\\\\\\\b/driftwall\"\n"},
        {"/opt/`x`\"/driftwall", "Exec=\"/opt/\\\\`x\\\\`\\\\\"/driftwall\"\n"},
    };
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    for (const Case& c : cases) {
        CreateShellLink(c.target, "", "/opt", env.path("autostart/Driftwall.desktop"));
        const QString entry = QString::fromUtf8(env.read("autostart/Driftwall.desktop"));
        EXPECT_TRUE(entry.contains(c.exec)) << c.target << "\n" << entry.toStdString();
        if (validator.isEmpty())
            continue;
        // The freedesktop.org validator reads the entry as the desktops will.
        QProcess v;
        v.setProcessChannelMode(QProcess::MergedChannels);
        v.start(validator, {env.path("autostart/Driftwall.desktop")});
        // The exit code means something only once the process has ended.
        ASSERT_TRUE(v.waitForFinished(20000));
        EXPECT_EQ(v.exitCode(), 0) << c.target << ": " << v.readAll().toStdString();
    }
    // Skipping comes after the loop, so the text of each case has been compared even without the
    // validator.
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/deps.sh installs it)";
}

TEST(Shell, DesktopEntryQuoting) {
    EXPECT_EQ(DesktopEntryQuote("/usr/bin/driftwall"), QString("/usr/bin/driftwall"));
    EXPECT_EQ(DesktopEntryQuote("/a b/c"), QString("\"/a b/c\""));
    // One backslash here, two in the file: the value's own escaping is a later step.
    EXPECT_EQ(DesktopEntryQuote("/a$b\"c"), QString("\"/a\\$b\\\"c\""));
    EXPECT_EQ(DesktopEntryQuote("/100%"), QString("/100%%"));
}
