/*
 * Feeds sound, damaged and hostile packages to UnpackPackage and checks what reaches the disk. The
 * hostile ones sit in tables that pair a package with a part of the expected error, or with what
 * is expected when it unpacks. Around each of these calls a snapshot of the whole test root is
 * taken, so a file written there outside the work folder shows up. After an error the work folder
 * must be gone. The table cases share one work folder and remove it after each round.
 */
#include "platform/errors.h"
#include "tests/support/testenv.h"
#include "tests/themes/packagefixture.h"
#include "themes/safeunpack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <sys/stat.h>
#include <zip.h>

using namespace dw;
using namespace dw::test;

namespace {

// One repeated letter deflates to almost nothing, so a small package can exceed the size limits.
QByteArray deflatable(qsizetype n) {
    return QByteArray(n, 'z');
}

// The package is held as a function, so each archive is built only when its turn comes.
struct HostileCase {
    const char* label;
    std::function<QByteArray()> package;
    const char* error;      // a part of the expected message; nullptr when the package unpacks
    QStringList files = {}; // what the work folder holds after a successful unpack
    UnpackLimits limits = {};
};

class UnpackTest : public EnvTest {
protected:
    QString package() const { return env.path("downloads/p.vlq"); }
    // The folder lies four levels below the root, so ../../../../escaped.txt would land in the
    // root itself, where the snapshot sees it.
    QString work() const { return env.path("deep/a/b/work"); }
    // Makes only the parent; the work folder itself is left to UnpackPackage.
    void prepare() { QDir().mkpath(env.path("deep/a/b")); }
};

QByteArray truncatedPackage() {
    const QByteArray zip = MakeZip({{"theme.cfg", CurrentCfg("T")}, {"m.swf", RandomBytes(4000)}});
    // Takes away the 22 bytes of the end record and the last 8 of the directory.
    return zip.left(zip.size() - 30);
}

QByteArray crcDamaged() {
    QByteArray zip =
        MakeZip({{"first.txt", "fine"}, {"page.htm", "<html>page text</html>", Member::File, true}});
    // The member is stored, so its text can be found in the archive. The recorded CRC still
    // belongs to the old text. A good member comes before it, so the damage is not in the first
    // one.
    const qsizetype at = zip.indexOf("page text");
    zip[at] = 'P';
    return zip;
}

QByteArray duplicateNames() {
    QByteArray zip = MakeZip({{"dup1", "one"}, {"dup2", "two"}});
    // The name changes in the local header and in the directory alike, and the equal length keeps
    // the offsets valid.
    return zip.replace("dup2", "dup1");
}

} // namespace

TEST(PackagePaths, ResolveInsideTheFolderOrRefuse) {
    // Both kinds of slash separate; leading ones, empty parts and single dots are dropped. One
    // letter and a colon at the start is a drive and goes too, but ab: is part of a name. A ..
    // takes back the part before it and is refused when none is left: a\..\..\b.txt takes back a
    // and then has nothing to take.
    const struct {
        const char* name;
        bool ok;
        const char* parts;
    } cases[] = {
        {"index.htm", true, "index.htm"},
        {"sub/page.htm", true, "sub/page.htm"},
        {"sub\\page.htm", true, "sub/page.htm"},
        {"\\velliq.htm", true, "velliq.htm"},
        {"/etc/passwd", true, "etc/passwd"},
        {"C:\\Windows\\evil.dll", true, "Windows/evil.dll"},
        {"c:evil.txt", true, "evil.txt"},
        {"a/./b//c", true, "a/b/c"},
        {"a/../b.txt", true, "b.txt"},
        {"a\\..\\..\\b.txt", false, ""},
        {"../x", false, ""},
        {"..\\..\\Temp\\evil.txt", false, ""},
        {"sub/../../x", false, ""},
        {"ab:c.txt", true, "ab:c.txt"},
        {"..", false, ""},
        {"./", true, ""},
    };
    for (const auto& c : cases) {
        QStringList parts;
        EXPECT_EQ(ResolvePackagePath(c.name, parts), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(parts.join('/'), QString(c.parts)) << c.name;
        }
    }
}

TEST_F(UnpackTest, HostilePackagesNeverWriteOutsideTheWorkFolder) {
    // At most 1 MiB for one member, 2 MiB for all together, and 5 members.
    const UnpackLimits small{1 << 20, 2 << 20, 5};
    const HostileCase cases[] = {
        {"../ traversal",
         [] {
             return MakeZip({{"good.txt", "good"}, {"../../../../escaped.txt", "evil"}});
         },
         "points outside"},
        {"..\\ traversal",
         [] {
             return MakeZip({{"good.txt", "good"}, {"..\\..\\..\\..\\escaped.txt", "evil"}});
         },
         "points outside"},
        {"climbs out through a folder",
         [] {
             // The first .. only leaves sub again; the second would leave the work folder.
             return MakeZip({{"sub/../../escaped.txt", "evil"}});
         },
         "points outside"},
        {"absolute and drive-letter paths stay inside",
         [] {
             // The expected list is in snapshot order, with capitals before small letters, and
             // folders end in a slash.
             return MakeZip({{"/abs/evil.txt", "a"}, {"C:\\Windows\\evil.dll", "b"}});
         },
         nullptr,
         {"Windows/", "Windows/evil.dll", "abs/", "abs/evil.txt"}},
        {"symlink member, then a member through it",
         [] {
             // If the link were created, the second member would be written to /tmp through it.
             return MakeZip({{"link", "/tmp", Member::Symlink}, {"link/evil.txt", "evil"}});
         },
         "symbolic link"},
        {"members sharing their data", [] { return MakeOverlappingZip(RandomBytes(20000)); }, "overlap"},
        {"a second directory entry for one member's data",
         [] {
             return WithAliasEntry(MakeZip({{"aa", RandomBytes(5000)}}), "aa", "bb");
         },
         "inconsistent"},
        {"a member whose size lies",
         [] {
             // The member inflates to 300000 bytes where the package declares 1000.
             return WithDeclaredSize(MakeZip({{"first.txt", "fine"}, {"big.bin", deflatable(300000)}}),
                                     "big.bin", 1000);
         },
         "holds more data than the package declares"},
        {"a member shorter than declared",
         [] {
             return WithDeclaredSize(MakeZip({{"s.bin", "short", Member::File, true}}), "s.bin", 50);
         },
         "s.bin"},
        {"duplicate names", duplicateNames, "two members of the same name"},
        {"names that resolve to one file",
         [] {
             return MakeZip({{"sub/a.txt", "1"}, {"sub\\a.txt", "2"}});
         },
         "unpack to the same file"},
        {"a name used as file and folder",
         [] {
             return MakeZip({{"x", "file"}, {"x/y", "inner"}});
         },
         "both as a file and as a folder"},
        {"an encrypted member",
         [] {
             return MakeZip({{"plain.txt", "p"}, {"secret.txt", "s", Member::File, false, true}});
         },
         "encrypted"},
        {"an unsupported compression method",
         [] {
             return WithMethod(MakeZip({{"m.swf", "movie", Member::File, true}}), "m.swf", 14);
         },
         "compression method that is not supported"},
        {"two names for one file in another letter case",
         [] {
             return MakeZip({{"fish.swf", "1"}, {"sub/a.txt", "a"}, {"FISH.SWF", "2"}});
         },
         "differ only in letter case"},
        {"one folder spelled two ways is one folder",
         [] {
             // The first spelling, Sub, holds for the members after it, even where the file system
             // would tell the spellings apart.
             return MakeZip({{"Sub/a.txt", "a"}, {"sub/b.txt", "b"}, {"SUB/Deep/", "", Member::Folder}});
         },
         nullptr,
         {"Sub/", "Sub/Deep/", "Sub/a.txt", "Sub/b.txt"}},
        {"a file marked as a folder",
         [] {
             // 0x10 is the DOS directory attribute, here on a name without the closing slash.
             return MakeZip({{"theme.cfg", "[Style]\r\nindex=0\r\n", Member::File, false, false, ZIP_OPSYS_DOS, 0x10}});
         },
         "marked as a folder and named as a file"},
        {"a folder marked as a file",
         [] {
             // A Unix mode sits in the upper 16 bits of the attributes; this one says regular file
             // for a name that ends in a slash.
             return MakeZip({{"dir/", "", Member::Folder, false, false, ZIP_OPSYS_UNIX, quint32(S_IFREG | 0644) << 16}});
         },
         "marked as a folder and named as a file"},
        {"consistent attributes",
         [] {
             return MakeZip({{"dir/", "", Member::Folder, false, false, ZIP_OPSYS_DOS, 0x10},
                             {"dir/a.txt", "a", Member::File, false, false, ZIP_OPSYS_UNIX, quint32(S_IFREG | 0644) << 16}});
         },
         nullptr,
         {"dir/", "dir/a.txt"}},
        {"folders count as entries",
         [] {
             // This is one member but five entries: the folders a, b, c and d and the file.
             return MakeZip({{"a/b/c/d/e.txt", "x"}});
         },
         "more than the 4 files and folders allowed",
         {},
         {1 << 20, 2 << 20, 100, 4}},
        {"too deep a tree",
         [] {
             return MakeZip({{QByteArray("d/").repeated(33) + "x.txt", "x"}});
         },
         "more than 32 folders deep"},
        {"a truncated archive", truncatedPackage, "Cannot open the theme package"},
        {"not a ZIP file", [] { return QByteArray("<html>not an archive</html>"); }, "Not a zip archive"},
        {"an empty file", [] { return QByteArray(); }, "Not a zip archive"},
        {"a CRC error", crcDamaged, "CRC error"},
        {"a member larger than allowed",
         [] {
             return MakeZip({{"big.bin", deflatable(3 << 20)}});
         },
         "more than the",
         {},
         small},
        {"members larger than allowed together",
         [] {
             // Each is below 1 MiB and two make 1800000 bytes, but three make 2700000, above the
             // 2097152 allowed together.
             return MakeZip(
                 {{"a", deflatable(900000)}, {"b", deflatable(900000)}, {"c", deflatable(900000)}});
         },
         "more than the",
         {},
         small},
        {"too many members",
         [] {
             QVector<Member> m;
             for (int i = 0; i < 6; ++i)
                 m.push_back({"f" + QByteArray::number(i), "x"});
             return MakeZip(m);
         },
         "6 members",
         {},
         small},
    };
    prepare();
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFileBytes(package(), c.package());
        // Taken after the package is written, so that the package file is in both lists.
        const QStringList before = TreeSnapshot(env.root());
        try {
            UnpackPackage(package(), work(), c.limits);
            EXPECT_EQ(c.error, nullptr) << "unpacked";
            EXPECT_EQ(TreeSnapshot(work()), c.files);
        } catch (const Error& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_TRUE(e.text().contains(c.error)) << e.what();
            EXPECT_TRUE(e.text().contains(package())) << e.what();
            EXPECT_FALSE(QFileInfo::exists(work())) << "the partial work folder stays";
        }
        QStringList after = TreeSnapshot(env.root());
        // What lies in the work folder was checked above; the rest of the tree must be as before.
        after.removeIf([](const QString& p) { return p.startsWith("deep/a/b/work/"); });
        EXPECT_EQ(after, before);
        // A successful case leaves its files, which would mix with those of the next one.
        QDir(work()).removeRecursively();
    }
}

TEST_F(UnpackTest, PublicHostileArchivesAreRefused) {
    const struct {
        const char* file;
        const char* error; // nullptr: unpacks
    } cases[] = {
        {"zip/zip-slip.zip", "points outside"},
        {"zip/zip-slip-win.zip", "points outside"},
        {"zip/zbsm.zip", "overlap"},
        {"zip/filename_duplicate.zip", "two members of the same name"},
        {"zip/encrypt.zip", "encrypted"},
        {"zip/encrypt-aes256.zip", "encrypted"},
        {"zip/filename_empty.zip", "has no name"},
        {"zip/incons-cdoffset.zip", "inconsistent"},
        {"zip/incons-file-count-high.zip", "inconsistent"},
        {"zip/incons-local-crc.zip", "inconsistent"},
        {"zip/incons-local-filename.zip", "inconsistent"},
        {"zip/incons-filename-nul-byte.zip", nullptr},
    };
    DW_REQUIRE_CORPUS("zip/zip-slip.zip");
    prepare();
    // Only a change counts, so a file that was there before does not fail the test.
    const bool evilExisted = QFileInfo::exists("/tmp/evil.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = CorpusFile(c.file);
        if (file.isEmpty())
            continue;
        const QStringList before = TreeSnapshot(env.root());
        try {
            UnpackPackage(file, work());
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(TreeSnapshot(work()).size(), 1);
        } catch (const Error& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_TRUE(e.text().contains(c.error, Qt::CaseInsensitive)) << e.what();
            EXPECT_FALSE(QFileInfo::exists(work()));
        }
        QStringList after = TreeSnapshot(env.root());
        after.removeIf([](const QString& p) { return p.startsWith("deep/a/b/work/"); });
        EXPECT_EQ(after, before);
        QDir(work()).removeRecursively();
    }
    EXPECT_EQ(QFileInfo::exists("/tmp/evil.txt"), evilExisted);
}

TEST_F(UnpackTest, FoldersInMemberNamesAreMadeAndFilesOverwritten) {
    prepare();
    WriteZip(package(), {{"theme.cfg", CurrentCfg("T")},
                         {"sub/page.htm", "<p>page</p>"},
                         {"Win\\Deep\\a.css", "css"},
                         {"empty/", "", Member::Folder},
                         {"big.bin", RandomBytes(200000)}});
    // The longer old text shows that a file is replaced whole: overwriting without truncation
    // would leave its tail behind.
    WriteFileBytes(work() + "/theme.cfg", "old contents that are longer than the new ones");
    const QStringList written = UnpackPackage(package(), work());
    // Only files are returned, in package order and with forward slashes; the folder empty/ is
    // made but not listed.
    EXPECT_EQ(written, QStringList({"theme.cfg", "sub/page.htm", "Win/Deep/a.css", "big.bin"}));
    EXPECT_EQ(env.read(work() + "/theme.cfg"), CurrentCfg("T"));
    EXPECT_EQ(env.read(work() + "/sub/page.htm"), QByteArray("<p>page</p>"));
    EXPECT_EQ(env.read(work() + "/Win/Deep/a.css"), QByteArray("css"));
    // RandomBytes gives the same bytes for the same length, so the contents need not be kept for
    // the comparison.
    EXPECT_EQ(env.read(work() + "/big.bin"), RandomBytes(200000));
    EXPECT_TRUE(QFileInfo(work() + "/empty").isDir());
    EXPECT_FALSE(QFileInfo(work() + "/big.bin").isExecutable());
}

TEST_F(UnpackTest, AnInterruptedUnpackRemovesWhatItWrote) {
    prepare();
    WriteZip(package(), {{"one.txt", "1"}, {"two.txt", "2"}, {"three.txt", "3"}});
    std::atomic<bool> cancel{false};
    QStringList seen;
    // The callback gets each member's name as its turn comes. Setting the flag at two.txt stops
    // the unpack before three.txt is announced, and the whole work folder goes, not just the
    // member at hand.
    auto stopAtSecond = [&](const QString& member) {
        seen << member;
        if (member == "two.txt")
            cancel = true;
    };
    try {
        UnpackPackage(package(), work(), {}, &cancel, stopAtSecond);
        FAIL() << "not interrupted";
    } catch (const Error& e) {
        EXPECT_TRUE(e.text().contains("interrupted")) << e.what();
    }
    EXPECT_EQ(seen, QStringList({"one.txt", "two.txt"}));
    EXPECT_FALSE(QFileInfo::exists(work()));
}
