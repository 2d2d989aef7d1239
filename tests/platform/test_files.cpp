#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace dw;
using dw::test::EnvTest;

TEST(Files, PatternsMatchWithoutRegardToCase) {
    struct Case {
        const char *name, *pattern;
        bool match;
    } cases[] = {
        {"summer.lst", "*.lst", true}, {"SUMMER.LST", "*.lst", true},
        {"a.Vlq", "*.VLQ", true},      {"a.lst.bak", "*.lst", false},
        {"lst", "*.lst", false},       {".lst", "*.lst", true},
        {"x.lng", "*", true},          {"abc", "a?c", true},
        {"abbc", "a?c", false},        {"untitled1.lst", "untitled*.lst", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST_F(EnvTest, FindListsSortedAndTellsExactDirectories) {
    env.write("f/b.LST", "");
    env.write("f/a.lst", "");
    env.write("f/c.txt", "");
    QDir().mkpath(env.path("f/plain"));
    QDir().mkpath(env.path("f/.hidden"));
    QDir().mkpath(env.path("f/readonly"));
    ::chmod(QFile::encodeName(env.path("f/readonly")).constData(), 0555);
    QFile::link(env.path("f/plain"), env.path("f/link"));

    QStringList names;
    for (const FindEntry& e : FindEntries(env.path("f"), "*.lst"))
        names << e.name;
    EXPECT_EQ(names, QStringList({"a.lst", "b.LST"}));

    QStringList exact;
    for (const FindEntry& e : FindEntries(env.path("f"), "*", FindFilter::DirectoriesOnly))
        if (e.isExactlyDirectory)
            exact << e.name;
    EXPECT_EQ(exact,
              QStringList({"plain"})); // hidden, read-only and linked folders are not "exactly directory"
    EXPECT_TRUE(IsExactlyDirectory(env.path("f/plain")));
    EXPECT_FALSE(IsExactlyDirectory(env.path("f/link")));
    EXPECT_FALSE(IsExactlyDirectory(env.path("f/readonly")));
    EXPECT_TRUE(FindEntries(env.path("missing"), "*").isEmpty());
    ::chmod(QFile::encodeName(env.path("f/readonly")).constData(), 0755);
}

TEST_F(EnvTest, AtomicWriteReplacesWholeFiles) {
    const QString p = env.path("list.lst");
    WriteFileAtomic(p, "old\r\n");
    WriteFileAtomic(p, "new\r\n");
    EXPECT_EQ(env.read("list.lst"), QByteArray("new\r\n"));
    EXPECT_EQ(QDir(env.root()).entryList(QDir::Hidden | QDir::Files).filter("tmp").size(), 0);
    EXPECT_THROW(WriteFileAtomic(env.path("no/such/folder/x"), "x"), Error);

    // The replacement keeps the mode of the file it replaces; a new file gets 0644.
    ::chmod(QFile::encodeName(p).constData(), 0600);
    WriteFileAtomic(p, "newer\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    WriteFileAtomic(env.path("fresh.lst"), "x");
    ASSERT_EQ(::stat(QFile::encodeName(env.path("fresh.lst")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(Files, PathParts) {
    EXPECT_EQ(ExtractFileName("/a/b/SUMMER.LST"), QString("SUMMER.LST"));
    EXPECT_EQ(ExtractFileDir("/a/b/c"), QString("/a/b"));
    EXPECT_EQ(ExtractFileExt("/a.b/c"), QString());
    EXPECT_EQ(ExtractFileExt("/a/c.jpeg"), QString(".jpeg"));
    EXPECT_EQ(ChangeFileExt("/a/SUMMER.LST", ".lst"), QString("/a/SUMMER.lst"));
    EXPECT_EQ(ChangeFileExt("/a/sea", ".vlq"), QString("/a/sea.vlq"));
    EXPECT_EQ(ChangeFileExt("/a/sea.backup.zip", ".vlq"), QString("/a/sea.backup.vlq"));
    EXPECT_EQ(BackslashesToSlashes("\\sub\\page.htm"), QString("/sub/page.htm"));
}

TEST_F(EnvTest, PathsResolveWithoutRegardToCaseOnlyWhenTheExactOneIsMissing) {
    env.write("Lang/english.lng", "a");
    env.write("Lang/ENGLISH.lng", "b");
    EXPECT_EQ(ResolvePathIgnoringCase(env.path("Lang/ENGLISH.lng")), env.path("Lang/ENGLISH.lng"));
    EXPECT_EQ(ResolvePathIgnoringCase(env.path("lang/English.LNG")), env.path("Lang/ENGLISH.lng"));
    EXPECT_EQ(ResolvePathIgnoringCase(env.path("Lang/missing.lng")), env.path("Lang/missing.lng"));
}
