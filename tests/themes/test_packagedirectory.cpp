/*
 * Compares two ways of reading theme.cfg out of a package: the direct reader ReadPackageDirectory,
 * and libzip behind PackageArchive. Data from the direct reader must equal what libzip reads; no
 * result from it means only that libzip has to decide. The helpers alter a sound ZIP file at known
 * byte offsets. The first test writes each such file and runs it through both readers and then
 * ReadThemeInfo; the second takes archives from a corpus and compares ThemePackageProblem with
 * PackageProblem.
 */
#include "platform/errors.h"
#include "tests/support/testenv.h"
#include "tests/themes/packagefixture.h"
#include "themes/advThemesUnit.h"
#include "themes/archive.h"
#include "themes/packagedirectory.h"

#include <QDir>

using namespace dw;
using namespace dw::test;

namespace {

// The end record is 22 bytes long when it has no comment, which the input must satisfy. Its last
// two bytes hold the comment length, low byte first: 12 characters give 12 and 0.
QByteArray withComment(QByteArray zip, const QByteArray& comment) {
    const qsizetype eocd = zip.size() - 22;
    zip[eocd + 20] = char(comment.size() & 0xff);
    zip[eocd + 21] = char(comment.size() >> 8);
    return zip + comment;
}

// Renames `from` to `to` (same length) in the local header only, so the directory disagrees.
QByteArray withLocalName(QByteArray zip, const QByteArray& from, const QByteArray& to) {
    // Local headers come before the directory, so the first match after the first header is the
    // local name. The equal length keeps all offsets valid.
    const qsizetype at = zip.indexOf("PK\3\4");
    const qsizetype name = zip.indexOf(from, at);
    zip.replace(name, to.size(), to);
    return zip;
}

// A directory entry takes 46 bytes plus its name, so 80 pictures and theme.cfg, the last entry,
// need at least 5885 bytes.
QByteArray manyMembers(int n) {
    QVector<Member> members;
    for (int i = 0; i < n; ++i)
        members.push_back({"media/picture-number-" + QByteArray::number(i) + ".jpg", "x"});
    members.push_back({"theme.cfg", CurrentCfg("Crowded", "index=4")});
    return MakeZip(members);
}

// What libzip makes of the package: theme.cfg's contents, or the error text.
QString throughLibzip(const QString& path, QByteArray& cfg) {
    try {
        const PackageArchive archive(path);
        const qint64 index = archive.locate("theme.cfg");
        // A missing member gives empty contents and no error, the same as an empty one, so callers
        // see the two alike.
        cfg = index < 0 ? QByteArray() : archive.read(index, MaxThemeCfgBytes);
        return {};
    } catch (const Error& e) {
        return e.text();
    }
}

} // namespace

// The catalogue reads theme.cfg from the package's directory itself; what that reader does not
// vouch for goes to libzip, whose verdict must then stand.
TEST_F(EnvTest, ThemeCfgIsReadDirectlyOnlyFromAConsistentPackage) {
    const QByteArray plain =
        MakeZip({{"theme.cfg", CurrentCfg("Sea", "index=2")}, {"m.swf", RandomBytes(5000)}});
    const QByteArray cfgLast = MakeZip({{"m.swf", RandomBytes(300000), Member::File, true},
                                        {"THEME.CFG", CurrentCfg("Late", "index=1"), Member::File, true}});
    const struct {
        const char* label;
        QByteArray bytes;
        bool direct;      // read without libzip
        const char* name; // the theme's name; nullptr: not listed
        const char* error = nullptr;
    } cases[] = {
        {"deflated", plain, true, "Sea"},
        {"stored after a large movie, in capitals", cfgLast, true, "Late"},
        {"a comment after the end record", withComment(plain, "made by hand"), true, "Sea"},
        {"a comment that begins in the page before the end of the file",
         [&] {
             // Sized so that the file's last page holds only the comment's tail.
             for (int extra = 0;; ++extra) {
                 // Both members are stored, so each extra movie byte makes the file one byte
                 // longer, and the loop is bound to meet a fitting size.
                 const QByteArray z = MakeZip({{"m.swf", RandomBytes(5000 + extra), Member::File, true},
                                               {"theme.cfg", CurrentCfg("Sea", "index=2")}});
                 // The padded file ends 32 bytes into a page, and at least 100 bytes of comment
                 // push the end record out of that page. For 7700 bytes: 32 - 7700 is -7668, the
                 // remainder is -3572, plus 4096 gives 524, and 8224 is two pages and 32 bytes.
                 // Adding 4096 is needed because % keeps the minus sign.
                 const qsizetype length = ((32 - z.size()) % 4096 + 4096) % 4096;
                 if (length >= 100 && length <= 900)
                     return withComment(z, QByteArray(length, 'c'));
             }
         }(),
         true, "Sea"},
        {"a directory larger than the first read", manyMembers(80), true, "Crowded"},
        {"no theme.cfg", MakeZip({{"m.swf", "x"}}), true, nullptr},
        {"an empty theme.cfg", MakeZip({{"theme.cfg", ""}}), true, nullptr},
        {"a CRC that does not match", WithCrc(plain, "theme.cfg", 0x12345678), false, nullptr, "CRC"},
        {"a local name that differs", withLocalName(plain, "theme.cfg", "theme.cfh"), false, nullptr,
         "damaged"},
        // libzip reads such a member to its end all the same; the unpack refuses it.
        {"declares more than it holds", WithDeclaredSize(plain, "theme.cfg", 4000), false, "Sea"},
        {"inflates to more than it declares", WithDeclaredSize(plain, "theme.cfg", 10), false, "Sea"},
        {"a method other than deflate", WithMethod(plain, "theme.cfg", 12), false, nullptr,
         "Compressed data invalid"},
        {"bytes between the directory and the end record",
         [&] {
             // The end record starts 22 bytes before the end, so the gap opens right after the
             // directory, and the direct reader leaves the file to libzip.
             QByteArray z = plain;
             return z.insert(z.size() - 22, "junk");
         }(),
         false, "Sea"},
        {"cut short", plain.left(plain.size() - 30), false, nullptr, "Not a zip archive"},
        {"a member that lies past the directory",
         [&] {
             QByteArray z = plain;
             const qsizetype dir = z.indexOf("PK\1\2");
             z[dir + 42] = char(0xf0); // local header offset
             return z;
         }(),
         false, nullptr, "Not a zip archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = env.path("p.vlq");
        WriteFileBytes(path, c.bytes);
        const auto dir = ReadPackageDirectory(path, "theme.cfg", MaxThemeCfgBytes);
        EXPECT_EQ(dir.has_value(), c.direct);
        QByteArray libzipCfg;
        const QString libzipError = throughLibzip(path, libzipCfg);
        // A value is present even for a package without theme.cfg, with empty data. Having one
        // commits the direct reader: libzip must then open the file too and read the same bytes.
        if (dir) {
            ASSERT_TRUE(libzipError.isEmpty()) << qPrintable(libzipError);
            EXPECT_EQ(dir->data, libzipCfg);
            EXPECT_EQ(dir->fileSize, c.bytes.size());
        }
        TThemeInfo info;
        try {
            const bool listed = ReadThemeInfo(path, info);
            EXPECT_EQ(c.error, nullptr) << "no error";
            EXPECT_EQ(listed, c.name != nullptr);
            if (listed) {
                EXPECT_EQ(info.Name, QString(c.name));
            }
        } catch (const Error& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            // The text has to be libzip's own, word for word, not just some error about the same
            // package.
            EXPECT_EQ(e.text(), libzipError);
            EXPECT_TRUE(e.text().contains(c.error)) << e.what();
        }
    }
}

// Hostile packages get libzip's verdict through the direct reader too. Only the local headers of
// members other than theme.cfg go unread, so a package that has nothing else wrong with them is
// listed; the unpack refuses it.
TEST_F(EnvTest, HostilePackagesGetLibzipsVerdictThroughTheDirectReader) {
    const struct {
        const char* file;
        bool direct;
        const char* verdict; // the problem, or the error when the package cannot be read
        bool localHeaderOnly = false;
    } cases[] = {
        {"zip/zip-slip.zip", true, "points outside"},
        {"zip/zip-slip-win.zip", true, "points outside"},
        {"zip/zbsm.zip", true, "overlap"},
        {"zip/encrypt.zip", true, "encrypted"},
        {"zip/filename_empty.zip", true, "has no name"},
        {"zip/encrypt-aes256.zip", false, "encrypted"},
        {"zip/filename_duplicate.zip", false, "two members of the same name"},
        {"zip/incons-cdoffset.zip", false, "inconsistent"},
        {"zip/incons-file-count-high.zip", false, "inconsistent"},
        {"zip/incons-filename-nul-byte.zip", false, ""},
        {"zip/incons-local-crc.zip", true, "", true},
        {"zip/incons-local-filename.zip", true, "", true},
    };
    DW_REQUIRE_CORPUS("zip/zip-slip.zip");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A file the corpus does not hold is passed over, so a partial corpus can still be used.
        const QString file = CorpusFile(c.file);
        if (file.isEmpty())
            continue;
        const auto dir = ReadPackageDirectory(file, "theme.cfg", MaxThemeCfgBytes);
        EXPECT_EQ(dir.has_value(), c.direct);
        // A problem found and a failure to open are both reduced to text, so that the two readers
        // can be compared.
        QString libzipVerdict;
        try {
            libzipVerdict = PackageProblem(PackageArchive(file));
        } catch (const Error& e) {
            libzipVerdict = e.text();
        }
        QString verdict;
        try {
            verdict = ThemePackageProblem(file);
        } catch (const Error& e) {
            verdict = e.text();
        }
        if (c.localHeaderOnly) {
            EXPECT_TRUE(libzipVerdict.contains("inconsistent")) << qPrintable(libzipVerdict);
        } else {
            EXPECT_EQ(verdict, libzipVerdict);
        }
        // An empty expected verdict is contained in every text, so the next line is what catches a
        // problem reported where none is expected.
        EXPECT_TRUE(verdict.contains(c.verdict, Qt::CaseInsensitive)) << qPrintable(verdict);
        EXPECT_EQ(verdict.isEmpty(), *c.verdict == '\0') << qPrintable(verdict);
    }
}
