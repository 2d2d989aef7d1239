#include "platform/errors.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dw;
using dw::test::EnvTest;

namespace {

const QString kKey = "SOFTWARE\\Quorvane\\Driftwall\\Options";

// Decodes a saved hive as UTF-8, the encoding that saves use even though a UTF-16 file can be
// read.
QString hiveText(const dw::test::TestEnv& env, const char* name) {
    return QString::fromUtf8(env.read(QString("registry/") + name));
}

} // namespace

TEST_F(EnvTest, RegistryValuesSurviveARestartInRegeditFormat) {
    {
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kKey, true);
        k->writeDword("firstrun", 1);
        k->writeDword("ilgrDispl", 100222);
        k->writeString("cImg", "C:\\pics\\a \"b\".jpg");
        k->writeString("empty", "");
        // The save happens on close, and the file is read right after this block.
        k->close();
    }
    const QString text = hiveText(env, "HKLM.reg");
    EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00\r\n"));
    EXPECT_TRUE(text.contains("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane\\Driftwall\\Options]\r\n"));
    EXPECT_TRUE(text.contains("\"firstrun\"=dword:00000001\r\n"));
    // 100222 is 0x1877e, padded to eight lower-case digits.
    EXPECT_TRUE(text.contains("\"ilgrDispl\"=dword:0001877e\r\n"));
    EXPECT_TRUE(text.contains("\"cImg\"=\"C:\\\\pics\\\\a \\\"b\\\".jpg\"\r\n"));

    // From here on the values can only come from the file. The key path in capitals and the value
    // names in other case check that lookups ignore case.
    env.reloadRegistry();
    auto k = Registry::instance().openKey(RegRoot::LocalMachine, kKey.toUpper(), false);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->readDword("FIRSTRUN"), 1u);
    EXPECT_EQ(k->readDword("ilgrdispl"), 100222u);
    EXPECT_EQ(k->readString("cimg"), QString("C:\\pics\\a \"b\".jpg"));
    // An empty string is a value; only a missing name gives no value at all.
    EXPECT_EQ(k->readString("empty"), QString(""));
    EXPECT_FALSE(k->readString("missing").has_value());
}

TEST_F(EnvTest, RegistryValueOfAnotherTypeReadsAsAbsent) {
    env.write("registry/HKLM.reg", "Windows Registry Editor Version 5.00\r\n\r\n"
                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane\\Driftwall\\Options]\r\n"
                                   "\"state\"=\"1\"\r\n"
                                   "\"cadvTheme\"=dword:00000005\r\n"
                                   "\"expand\"=hex(2):25,00,54,00,00,00\r\n"
                                   "\"binary\"=hex:01,02,\\\r\n  03,04\r\n");
    auto k = Registry::instance().openKey(RegRoot::LocalMachine, kKey, false);
    ASSERT_TRUE(k);
    // Types are not converted: the string "1" does not read as a number, nor does the number 5
    // read as a string below.
    EXPECT_FALSE(k->readDword("state").has_value());
    EXPECT_EQ(k->readString("state"), QString("1"));
    EXPECT_FALSE(k->readString("cadvTheme").has_value());
    // hex(2) is the expandable string type, which readString does not treat as a plain string.
    EXPECT_FALSE(k->readString("expand").has_value());
    EXPECT_FALSE(k->readDword("binary").has_value());
    EXPECT_EQ(k->valueType("binary"), RegType::Other);

    // Values of other types are kept through a save.
    k->writeDword("x", 7);
    // The write of x gives the close something to save, so the untouched values have to pass
    // through a full rewrite.
    k->close();
    const QString text = hiveText(env, "HKLM.reg");
    EXPECT_TRUE(text.contains("\"expand\"=hex(2):25,00,54,00,00,00"));
    // The value was split over two lines with a backslash; the save joins it into one.
    EXPECT_TRUE(text.contains("\"binary\"=hex:01,02,03,04"));
}

TEST_F(EnvTest, RegistryReadsARegeditExportInUtf16WithDeletions) {
    const QString text = "Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
                         "\"Wallpaper\"=\"C:\\\\Windows\\\\Кот.bmp\"\r\n"
                         "\"TileWallpaper\"=\"0\"\r\n"
                         "\"Gone\"=\"x\"\r\n"
                         "\"Gone\"=-\r\n"
                         "[HKEY_CURRENT_USER\\Old\\Sub]\r\n"
                         "\"a\"=dword:1\r\n"
                         "[-HKEY_CURRENT_USER\\Old]\r\n";
    // FF FE marks little-endian UTF-16, so the loop appends the low byte of each unit first.
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    env.write("registry/HKCU.reg", bytes);
    auto k = Registry::instance().openKey(RegRoot::CurrentUser, "control panel\\desktop", false);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->readString("Wallpaper"), QString("C:\\Windows\\Кот.bmp"));
    // The line with the minus sign takes back the value set just above it.
    EXPECT_FALSE(k->valueExists("Gone"));
    // The deletion names only Old, which had no header of its own, and still takes Old\Sub with
    // it.
    EXPECT_FALSE(Registry::instance().keyExists(RegRoot::CurrentUser, "Old\\Sub"));
    // Deletions and the short form dword:1 are ordinary input and must not be reported.
    EXPECT_TRUE(env.messages().isEmpty());
}

TEST_F(EnvTest, RegistryOpensKeysByCreateRule) {
    Registry& r = Registry::instance();
    // Without the create flag a missing key gives null, and the lookup must not create it.
    EXPECT_EQ(r.openKey(RegRoot::CurrentUser, "A\\B", false), nullptr);
    r.openKey(RegRoot::CurrentUser, "A\\B\\C", true)->close();
    EXPECT_TRUE(r.keyExists(RegRoot::CurrentUser, "a\\b")); // a parent of a created key exists
    // Backslashes at either end of a path are ignored.
    EXPECT_TRUE(r.keyExists(RegRoot::CurrentUser, "\\A\\B\\C\\"));
    EXPECT_FALSE(r.keyExists(RegRoot::LocalMachine, "A"));
    EXPECT_TRUE(r.deleteKey(RegRoot::CurrentUser, "A\\B"));
    // Deleting A\B takes its subkey C as well.
    EXPECT_FALSE(r.keyExists(RegRoot::CurrentUser, "A\\B\\C"));
}

TEST_F(EnvTest, RegistryStringsWithLineBreaksRoundTrip) {
    // The format is line based, so these breaks need a form that does not end the value's line.
    // The test fixes only that the text comes back the same, not which form is used.
    const QString odd = "line one\nline\ttwo\r\n";
    {
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kKey, true);
        k->writeString("cadvTheme", odd);
    } // closed by the destructor
    env.reloadRegistry();
    auto k = Registry::instance().openKey(RegRoot::LocalMachine, kKey, false);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->readString("cadvTheme"), odd);
}

TEST_F(EnvTest, RegistryGarbageHiveIsSetAsideAndReported) {
    // The length is passed because the first byte is a NUL, at which a plain C string would
    // already end.
    const QByteArray garbage("\x00\x13PK\x03\x04 not a registry file at all", 34);
    env.write("registry/HKLM.reg", garbage);
    // Once the file has been moved aside the root counts as empty, so opening without the create
    // flag gives null and does not throw.
    EXPECT_EQ(Registry::instance().openKey(RegRoot::LocalMachine, kKey, false), nullptr);

    const QStringList aside = QDir(env.registry()).entryList({"HKLM.reg.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(env.read("registry/" + aside[0]), garbage); // the user's file is kept byte for byte
    EXPECT_FALSE(env.exists("registry/HKLM.reg"));
    // One message has to give both the trouble and the name of the kept file, so that the user can
    // find it.
    ASSERT_EQ(env.messages().size(), 1);
    EXPECT_TRUE(env.messages()[0].contains("could not be read"));
    EXPECT_TRUE(env.messages()[0].contains(aside[0]));

    // The next save makes a fresh hive and leaves the kept file alone.
    Registry::instance().openKey(RegRoot::LocalMachine, kKey, true)->close();
    EXPECT_TRUE(env.exists("registry/HKLM.reg"));
    EXPECT_EQ(env.read("registry/" + aside[0]), garbage);
}

namespace {

// Nothing in `folder` can be renamed while it lives: the folder is immutable for root, read-only
// for anybody else.
class FrozenFolder {
public:
    // Root is not held back by permission bits, hence the immutable flag for root. A file system
    // may not support that flag, or the process may lack the right to set it; frozen() then stays
    // false and the caller must check it before relying on the folder.
    explicit FrozenFolder(const QString& folder) : path_(QFile::encodeName(folder)) {
        if (::geteuid() != 0) {
            frozen_ = ::chmod(path_.constData(), 0555) == 0;
            return;
        }
        const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        // The present flags are read first and only one bit is added, so the others survive. The
        // set call runs only if the read succeeded, and its result decides frozen_.
        frozen_ = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                  (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0)
            ::close(fd);
    }
    // The thaw also runs when the test returns early or throws. Otherwise the folder could not be
    // emptied and removed afterwards.
    ~FrozenFolder() { thaw(); }
    bool frozen() const { return frozen_; }
    // Does nothing unless the constructor froze the folder, so a second call is harmless. It takes
    // the same branch by user as the constructor did, so the effective user must not change in
    // between.
    void thaw() {
        if (!frozen_)
            return;
        frozen_ = false;
        if (::geteuid() != 0) {
            ::chmod(path_.constData(), 0755);
            return;
        }
        const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // Clears just the immutable bit and writes the other flags back as they were read.
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }

private:
    // Kept as encoded bytes because the system calls take a C string, and the destructor needs the
    // path again.
    QByteArray path_;
    bool frozen_ = false;
};

} // namespace

// Read in part it would be written back in part; not read at all, it would be written over.
TEST_F(EnvTest, RegistryHiveThatCanBeNeitherReadNorSetAsideIsNeverWrittenOver) {
    const QByteArray garbage("not a registry file, and the user's only copy");
    env.write("registry/HKLM.reg", garbage);
    env.reloadRegistry();
    {
        // Lives only to the end of this block; the open after it depends on the folder being
        // writable again.
        FrozenFolder frozen(env.registry());
        if (!frozen.frozen())
            GTEST_SKIP() << "the registry folder cannot be made read-only here";
        // Every access says so, not only the first.
        for (int access = 0; access < 2; ++access) {
            try {
                // The create flag matters here: it is the call that would otherwise start an empty
                // hive, and a later save would then replace the user's file. It has to throw, not
                // return null or a fresh key.
                Registry::instance().openKey(RegRoot::LocalMachine, kKey, true);
                ADD_FAILURE() << "access " << access << " went on with an empty hive";
            } catch (const Error& e) {
                EXPECT_TRUE(e.text().contains("could not be set aside")) << e.text().toStdString();
            }
        }
    }
    // Once it can be set aside, it is, and only then is a new hive written.
    auto k = Registry::instance().openKey(RegRoot::LocalMachine, kKey, true);
    ASSERT_TRUE(k);
    k->writeDword("advMin", 5);
    k->close();
    const QStringList aside = QDir(env.registry()).entryList({"HKLM.reg.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    // The kept file must still hold the original bytes after two refused accesses and one
    // successful move.
    EXPECT_EQ(env.read("registry/" + aside[0]), garbage);
    EXPECT_TRUE(env.read("registry/HKLM.reg").contains("\"advMin\"=dword:00000005"));
}

TEST_F(EnvTest, RegistryBadLinesInAnOtherwiseGoodHiveAreNotSilentlyDropped) {
    env.write("registry/HKLM.reg", "Windows Registry Editor Version 5.00\r\n\r\n"
                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane\\Driftwall\\Options]\r\n"
                                   "\"state\"=dword:00000001\r\n"
                                   "\"broken\"=dword:zz\r\n");
    // One bad line condemns the whole file: the good state value above it is not used either,
    // since a save from a partial reading would lose the broken line.
    EXPECT_EQ(Registry::instance().openKey(RegRoot::LocalMachine, kKey, false), nullptr);
    EXPECT_EQ(QDir(env.registry()).entryList({"HKLM.reg.unreadable-*"}).size(), 1);
    ASSERT_EQ(env.messages().size(), 1);
    EXPECT_TRUE(env.messages()[0].contains("line 5"));
}

TEST_F(EnvTest, RegistrySaveThatFailsKeepsTheOldHive) {
    {
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kKey, true);
        k->writeDword("advMin", 5);
        k->close();
    }
    const QByteArray before = env.read("registry/HKLM.reg");
    // A folder where the temporary file would go makes the write fail.
    ASSERT_TRUE(QFile::rename(env.registry(), env.path("registry-moved")));
    // A plain file now has the folder's name, so nothing can be created below it and the save
    // fails even for root.
    env.write("registry", "a file where the folder was");
    auto k = Registry::instance().openKey(RegRoot::LocalMachine, kKey, true);
    k->writeDword("advMin", 6);
    // The failure has to reach the caller as an Error.
    EXPECT_THROW(k->close(), Error);
    // The file must go first, or the folder could not take its name back.
    QFile::remove(env.registry());
    QFile::rename(env.path("registry-moved"), env.registry());
    EXPECT_EQ(env.read("registry/HKLM.reg"), before);
    // The change is still to be saved: the next close writes it, once the folder is back.
    Registry::instance().openKey(RegRoot::LocalMachine, kKey, false)->close();
    env.reloadRegistry();
    // The 6 comes from disk after the reload, which shows that the failed close did not drop the
    // change.
    EXPECT_EQ(Registry::instance().openKey(RegRoot::LocalMachine, kKey, false)->readDword("advMin"), 6u);
}

TEST_F(EnvTest, RegistrySaveKilledHalfWayLosesNothing) {
    {
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kKey, true);
        k->writeDword("advMin", 5);
        k->close();
    }
    const QByteArray before = env.read("registry/HKLM.reg");
    const QString file = env.registry() + "/HKLM.reg";
    // The write runs in a child process so that it can be killed without ending the test. The
    // child leaves through _exit and lets no exception out, because it must not go on into the
    // test runner or run the fixture's cleanup on the shared folder.
    const pid_t child = ::fork();
    if (child == 0) {
        // A large replacement, so that the kill lands while it is being written.
        try {
            WriteFileAtomic(file, QByteArray(256 * 1024 * 1024, 'x'));
        } catch (...) {
        }
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    bool sawPartialWrite = false;
    // Polls at most 2000 times with a pause of 1 ms, so about two seconds before giving up.
    for (int i = 0; i < 2000 && !sawPartialWrite; ++i) {
        // The temporary file's name begins with a dot, so it is listed only with the Hidden
        // filter. A size above zero shows that data is being written and not just that the file
        // was created.
        for (const QFileInfo& fi :
             QDir(env.registry()).entryInfoList({".HKLM.reg.tmp-*"}, QDir::Hidden | QDir::Files))
            if (fi.size() > 0)
                sawPartialWrite = true;
        if (!sawPartialWrite)
            ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure it has ended, and can change nothing more, before the files
    // are compared.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Without this check the test could pass although the kill came before any writing had begun.
    EXPECT_TRUE(sawPartialWrite);
    EXPECT_EQ(env.read("registry/HKLM.reg"), before);
    // The reload also shows that the leftover temporary file does not disturb the next read.
    env.reloadRegistry();
    auto k = Registry::instance().openKey(RegRoot::LocalMachine, kKey, false);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->readDword("advMin"), 5u);
}

TEST_F(EnvTest, RegistryImportAddsWithoutOverwriting) {
    // The empty name is the key's default value, which the file writes as @.
    Registry::instance().openKey(RegRoot::ClassesRoot, "CLSID\\{X}", true)->writeString("", "mine");
    env.write("components.reg", "Windows Registry Editor Version 5.00\r\n\r\n"
                                "[HKEY_CLASSES_ROOT\\CLSID\\{X}]\r\n@=\"theirs\"\r\n"
                                "[HKEY_CLASSES_ROOT\\CLSID\\{Y}]\r\n@=\"new\"\r\n");
    // No key is closed between the import and the last check, so the import has to save the hive
    // itself.
    Registry::instance().importFile(env.path("components.reg"));
    auto x = Registry::instance().openKey(RegRoot::ClassesRoot, "CLSID\\{X}", false);
    // A value that already exists wins over the imported one.
    EXPECT_EQ(x->readString(""), QString("mine"));
    EXPECT_TRUE(Registry::instance().keyExists(RegRoot::ClassesRoot, "CLSID\\{Y}"));
    EXPECT_TRUE(hiveText(env, "HKCR.reg").contains("[HKEY_CLASSES_ROOT\\CLSID\\{Y}]\r\n@=\"new\""));
}

namespace {

// Builds little-endian UTF-16 with its mark in front. The extra units are appended unchecked,
// which lets a case add half of a surrogate pair. Whoever joins two results must drop the two mark
// bytes of the second, as .mid(2) does below.
QByteArray utf16Hive(const QString& text, QVector<ushort> extra = {}) {
    QByteArray bytes("\xFF\xFE", 2);
    auto put = [&](ushort u) {
        bytes.append(char(u & 0xff));
        bytes.append(char(u >> 8));
    };
    for (QChar c : text)
        put(c.unicode());
    for (ushort u : extra)
        put(u);
    return bytes;
}

const QByteArray kHead = "Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane\\Driftwall\\Options]\r\n"
                         "\"state\"=dword:00000001\r\n";

} // namespace

TEST_F(EnvTest, RegistryHiveNotUnderstoodToTheEndIsSetAsideWhole) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        // A file cut short by a full disk, inside a continued value.
        {"cut inside a value", kHead + "\"bin\"=hex:01,02,\\\r\n  03,\\",
         "line 5: the file ends inside this value"},
        {"cut after the backslash's line", kHead + "\"bin\"=hex:01,02,\\\r\n", "line 5: bad hex value"},
        // A stray continuation would swallow the next key's header.
        {"continuation into a key",
         kHead + "\"bin\"=hex:01,\\\\\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"x\"=dword:1\r\n",
         "line 5: bad hex value"},
        {"not hex bytes", kHead + "\"bin\"=hex(2):25,00,zz\r\n", "bad hex value"},
        {"empty byte", kHead + "\"bin\"=hex:01,,02\r\n", "bad hex value"},
        {"bad type", kHead + "\"bin\"=hex(x):01\r\n", "bad hex value"},
        {"unpaired UTF-16 half",
         utf16Hive("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\S]\r\n\"a\"=\"x", {0xD800}) +
             utf16Hive("\"\r\n").mid(2),
         "not valid UTF-16"},
        {"odd UTF-16 length", utf16Hive("Windows Registry Editor Version 5.00\r\n") + "x",
         "not valid UTF-16"},
        {"UTF-8 mark on other bytes", "\xEF\xBB\xBF" + kHead + "\"a\"=\"\xff\"\r\n", "not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no folder, since a file set aside by the case before would spoil
        // the count of one. The new hive must be written before the reload, so that the next
        // access finds it.
        QDir(env.registry()).removeRecursively();
        env.clearMessages();
        env.write("registry/HKLM.reg", c.bytes);
        env.reloadRegistry();
        EXPECT_EQ(Registry::instance().openKey(RegRoot::LocalMachine, kKey, false), nullptr);
        const QStringList aside = QDir(env.registry()).entryList({"HKLM.reg.unreadable-*"});
        ASSERT_EQ(aside.size(), 1);
        // The whole file is kept, including the lines before the bad one that could be read.
        EXPECT_EQ(env.read("registry/" + aside[0]), c.bytes);
        ASSERT_EQ(env.messages().size(), 1);
        EXPECT_TRUE(env.messages()[0].contains(c.reason)) << env.messages()[0].toStdString();
    }
}

TEST_F(EnvTest, RegistryValuesAStringCannotHoldAreWrittenBackByteForByte) {
    // hex(1) is the plain string type given as little-endian UTF-16 bytes. Reading stops at the
    // first NUL, so 61,00,00,00,62,00,00,00 reads as "a", and a single byte left over at the end
    // is dropped, so 61,00,00 reads as "a" too. A save built from the string read would lose those
    // bytes, so the stored form has to be kept beside it.
    struct Case {
        const char* name;
        QString stored;   // as the file holds it, and as a save must write it back
        QString readBack; // what readString gives; null when the value is not a string
    } cases[] = {
        {"nuls", "hex(1):61,00,00,00,00,00", "a"},
        {"nulinside", "hex(1):61,00,00,00,62,00,00,00", "a"},
        {"bom", "hex(1):ff,fe,61,00,00,00", QString(QChar(0xFEFF)) + "a"},
        {"halfpair", "hex(1):00,d8,61,00,00,00", QString(QChar(0xD800)) + "a"},
        {"unterminated", "hex(1):61,00", "a"},
        {"odd", "hex(1):61,00,00", "a"},
        {"empty1", "hex(1):", ""},
        {"expand", "hex(2):25,00,54,00,00,00", {}},
        {"multi", "hex(7):61,00,00,00,00,00", {}},
        {"none", "hex(0):", {}},
        {"big", "hex(100):ff", {}},
        {"binary", "hex:00", {}},
    };
    QByteArray hive = kHead;
    for (const Case& c : cases)
        hive += QByteArray("\"") + c.name + "\"=" + c.stored.toUtf8() + "\r\n";
    env.write("registry/HKLM.reg", hive);
    // The first round reads the hive written by hand; the second reads what the first one saved,
    // so a form that changes only on the second pass is caught too.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "as written by hand" : "after a save");
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kKey, false);
        ASSERT_TRUE(k);
        for (const Case& c : cases) {
            // Null and empty differ here: empty1 expects a string that is present and empty, the
            // {} rows expect no string at all.
            if (c.readBack.isNull())
                EXPECT_FALSE(k->readString(c.name).has_value()) << c.name;
            else
                EXPECT_EQ(k->readString(c.name), c.readBack) << c.name;
        }
        k->writeDword("round", quint32(round + 1)); // something to save
        k->close();
        const QString text = hiveText(env, "HKLM.reg");
        // The name, the type and the line end are all part of the match, so neither extra nor
        // missing bytes go unnoticed.
        for (const Case& c : cases)
            EXPECT_TRUE(text.contains(QString("\"%1\"=%2\r\n").arg(c.name, c.stored))) << c.name;
        env.reloadRegistry();
    }
    // However odd, none of these values counts as a bad line.
    EXPECT_TRUE(env.messages().isEmpty());
}

TEST_F(EnvTest, RegistryWritesHexInOneFormAndStringsAsTheyRead) {
    // The hex value mixes blanks, a capital digit and a continued line; after a save all of that
    // is gone and it reads 01,0a,ff.
    QByteArray hive = kHead + "\"spaced\"=hex: 01 , 0A ,\\\r\n    ff  \r\n"
                              "\"text\"=hex(1):61,00,62,00,00,00\r\n"
                              "\"quotednul\"=\"a<NUL>b\"\r\n"
                              "\"mark\"=\"\xEF\xBB\xBFx\"\r\n"
                              "\"tab\"=\"a\tb\"\r\n"
                              "\"dup\"=\"first\"\r\n"
                              "\"DUP\"=\"second\"\r\n";
    // The NUL is put in at run time because a C string literal would end at it when joined to the
    // byte array.
    env.write("registry/HKLM.reg", hive.replace("<NUL>", QByteArray(1, '\0')));
    QByteArray first;
    for (int round = 0; round < 2; ++round) {
        auto k = Registry::instance().openKey(RegRoot::LocalMachine, kKey, false);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->readString("text"), QString("ab"));
        EXPECT_EQ(k->readString("quotednul"), QString("a"));
        // A byte order mark inside a value is a character of the text and is not skipped.
        EXPECT_EQ(k->readString("mark"), QString(QChar(0xFEFF)) + "x");
        EXPECT_EQ(k->readString("tab"), QString("a\tb"));
        // When a name is repeated the last value wins, whatever its case.
        EXPECT_EQ(k->readString("dup"), QString("second"));
        k->writeDword("round", quint32(round + 1));
        k->close();
        const QString text = hiveText(env, "HKLM.reg");
        EXPECT_TRUE(text.contains("\"spaced\"=hex:01,0a,ff\r\n"));
        // A hex string that ends in exactly one NUL holds nothing a quoted string could not, so it
        // is saved in quotes.
        EXPECT_TRUE(text.contains("\"text\"=\"ab\"\r\n"));
        // Reading gives only "a", yet the save keeps what follows: a, NUL, b and the closing NUL,
        // two bytes each.
        EXPECT_TRUE(text.contains("\"quotednul\"=hex(1):61,00,00,00,62,00,00,00\r\n"));
        EXPECT_TRUE(text.contains("\"mark\"=hex(1):ff,fe,78,00,00,00\r\n"));
        // The value is the later one, but the name keeps its first spelling, so the capitals must
        // not appear.
        EXPECT_TRUE(text.contains("\"dup\"=\"second\"\r\n"));
        EXPECT_FALSE(text.contains("DUP"));
        // The second save must match the first byte for byte apart from the counter; otherwise a
        // hive would drift a little with each save.
        if (round == 0)
            first = env.read("registry/HKLM.reg");
        else
            EXPECT_EQ(env.read("registry/HKLM.reg"),
                      first.replace("\"round\"=dword:00000001", "\"round\"=dword:00000002"));
        env.reloadRegistry();
    }
}

TEST_F(EnvTest, RegistryDeletionsTakeTheKeyAndItsSubkeysOnly) {
    // Lines take effect from top to bottom, so the deletion of old removes what stands above it,
    // and the Old\Sub after it is a new key.
    env.write("registry/HKCU.reg", "Windows Registry Editor Version 5.00\r\n\r\n"
                                   "[HKEY_CURRENT_USER\\Old]\r\n\"a\"=dword:1\r\n"
                                   "[HKEY_CURRENT_USER\\OLD\\Sub\\Deep]\r\n\"b\"=dword:2\r\n"
                                   "[HKEY_CURRENT_USER\\Older]\r\n\"c\"=dword:3\r\n"
                                   "[HKEY_CURRENT_USER\\Old Too]\r\n\"d\"=dword:4\r\n"
                                   "[HKEY_CURRENT_USER\\Keep]\r\n\"e\"=dword:5\r\n\"f\"=dword:6\r\n"
                                   "\"E\"=-\r\n\"gone\"=-\r\n"
                                   "[-HKEY_CURRENT_USER\\old]\r\n"
                                   "[HKEY_CURRENT_USER\\Old\\Sub]\r\n\"g\"=dword:7\r\n"
                                   "[HKEY_CURRENT_USER\\Keep]\r\n\"e\"=dword:8\r\n");
    Registry& r = Registry::instance();
    // The subkey was written under OLD and deleted through old, so names in a deletion ignore case
    // as well.
    EXPECT_FALSE(r.keyExists(RegRoot::CurrentUser, "Old\\Sub\\Deep"));
    EXPECT_TRUE(r.keyExists(RegRoot::CurrentUser, "Old")); // a parent of the key made again
    EXPECT_FALSE(r.openKey(RegRoot::CurrentUser, "Old\\Sub", false)->valueExists("b"));
    EXPECT_EQ(r.openKey(RegRoot::CurrentUser, "old\\sub", false)->readDword("g"), 7u);
    // Older and Old Too merely begin with the same letters. A subkey needs a backslash after the
    // parent's name, so a match on the bare prefix would take these keys too.
    EXPECT_EQ(r.openKey(RegRoot::CurrentUser, "Older", false)->readDword("c"), 3u);
    EXPECT_EQ(r.openKey(RegRoot::CurrentUser, "Old Too", false)->readDword("d"), 4u);
    auto keep = r.openKey(RegRoot::CurrentUser, "keep", false);
    // Set to 5, removed under the name E, then set to 8 when the Keep header comes a second time.
    // Removing the unknown value gone changes nothing.
    EXPECT_EQ(keep->readDword("e"), 8u);
    EXPECT_EQ(keep->readDword("f"), 6u);
    keep->writeDword("h", 9);
    keep->close();
    // A value removed and written again goes to the end, as a fresh one does.
    EXPECT_TRUE(hiveText(env, "HKCU.reg")
                    .contains("[HKEY_CURRENT_USER\\Keep]\r\n\"f\"=dword:00000006\r\n\"e\"=dword:00000008\r\n"
                              "\"h\"=dword:00000009\r\n"));
    // Called from code, a deletion follows the same rules: any case, subkeys included, neighbours
    // left alone.
    EXPECT_TRUE(r.deleteKey(RegRoot::CurrentUser, "OLD"));
    EXPECT_FALSE(r.keyExists(RegRoot::CurrentUser, "Old"));
    EXPECT_TRUE(r.keyExists(RegRoot::CurrentUser, "Older"));
    // A key that is already gone gives false, not an error.
    EXPECT_FALSE(r.deleteKey(RegRoot::CurrentUser, "Old"));
}
