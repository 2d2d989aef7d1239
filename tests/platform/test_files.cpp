/*
 * Exercises the file helpers on files and links made through env: wildcard matching, folder
 * listing, atomic writing, path splitting and lookup that ignores case. To see the order in which
 * an atomic write reaches the disk, the binary defines its own fsync and rename, which pass each
 * call on to the C library. While g_watchDisk is set they also append a line to g_diskCalls under
 * g_diskMutex. The sync test clears that list, sets the flag around a single write and then
 * compares positions in the list.
 */
#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <climits>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace dw;
using dw::test::EnvTest;

// A pattern has to cover the whole name, so "a.lst.bak" fails "*.lst". A star may stand for
// nothing, which lets ".lst" match, while "?" takes exactly one character: "abc" fits "a?c" and
// "abbc" does not.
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
    // The link leads to a folder that does count as exactly a directory, so only its being a link
    // can rule it out.
    QFile::link(env.path("f/plain"), env.path("f/link"));

    QStringList names;
    for (const FindEntry& e : FindEntries(env.path("f"), "*.lst"))
        names << e.name;
    // b.LST was written first, so this order comes from sorting and not from creation.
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
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(FindEntries(env.path("missing"), "*").isEmpty());
    ::chmod(QFile::encodeName(env.path("f/readonly")).constData(), 0755);
}

TEST_F(EnvTest, AtomicWriteReplacesWholeFiles) {
    const QString p = env.path("list.lst");
    WriteFileAtomic(p, "old\r\n");
    WriteFileAtomic(p, "new\r\n");
    EXPECT_EQ(env.read("list.lst"), QByteArray("new\r\n"));
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot would
    // also be found.
    EXPECT_EQ(QDir(env.root()).entryList(QDir::Hidden | QDir::Files).filter("tmp").size(), 0);
    EXPECT_THROW(WriteFileAtomic(env.path("no/such/folder/x"), "x"), Error);

    // The replacement keeps the mode of the file it replaces; a new file gets 0644.
    ::chmod(QFile::encodeName(p).constData(), 0600);
    WriteFileAtomic(p, "newer\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission bits with setuid,
    // setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    WriteFileAtomic(env.path("fresh.lst"), "x");
    ASSERT_EQ(::stat(QFile::encodeName(env.path("fresh.lst")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

namespace {

// What reaches the disk, in order, while a test watches: "sync <file>" and "rename <from> <to>",
// by file name. The two calls below stand in front of the C library's own for the whole binary.
std::atomic_bool g_watchDisk{false};
// Guards g_diskCalls, because the two calls below can be made from whichever thread syncs or
// renames a file.
std::mutex g_diskMutex;
QStringList g_diskCalls;

void noteDiskCall(const QString& call) {
    const std::lock_guard<std::mutex> lock(g_diskMutex);
    g_diskCalls << call;
}

} // namespace

// RTLD_NEXT finds the next definition after this one; a plain call to fsync here would call itself
// for ever. The call is noted before it is made, so a sync that fails is listed too.
extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    if (g_watchDisk) {
        char target[PATH_MAX];
        // The descriptor's link in /proc names the file as it is called at this moment, which for
        // a file not yet renamed is its temporary name. readlink adds no terminating zero, so the
        // text is cut by the returned length; a failure gives an empty name.
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
        noteDiskCall("sync " +
                     QFileInfo(QFile::decodeName(QByteArray(target, n > 0 ? int(n) : 0))).fileName());
    }
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto real =
        reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
    // The real call goes first, so only renames that succeeded are noted, and a failed one returns
    // with its errno undisturbed.
    const int rc = real(from, to);
    if (g_watchDisk && rc == 0)
        noteDiskCall("rename " + QFileInfo(QFile::decodeName(from)).fileName() + ' ' +
                     QFileInfo(QFile::decodeName(to)).fileName());
    return rc;
}

// A crash right after the rename must find the new contents on the disk, not an empty file: the
// temporary file is synced before it takes the name, and the folder after.
TEST_F(EnvTest, AtomicWriteSyncsTheNewFileBeforeItTakesTheName) {
    const QString p = env.path("sub/list.lst");
    QDir().mkpath(env.path("sub"));
    // The first pass finds no list.lst and creates it; the second replaces the one left by the
    // first.
    for (const char* row : {"a new file", "a replaced file"}) {
        {
            // The inner block releases the lock before the write. The hooks lock the same mutex on
            // this thread, so holding it across WriteFileAtomic would deadlock.
            const std::lock_guard<std::mutex> lock(g_diskMutex);
            g_diskCalls.clear();
        }
        g_watchDisk = true;
        WriteFileAtomic(p, row);
        g_watchDisk = false;
        const std::lock_guard<std::mutex> lock(g_diskMutex);
        const QStringList renames = g_diskCalls.filter(QRegularExpression("^rename .* list\\.lst$"));
        ASSERT_EQ(renames.size(), 1) << row << ": " << g_diskCalls.join(", ").toStdString();
        // The second word of the line is the source name: "rename t1 list.lst" gives "t1". This
        // relies on a temporary name without spaces.
        const QString temporary = renames[0].section(' ', 1, 1);
        const qsizetype renamed = g_diskCalls.indexOf(renames[0]);
        const qsizetype synced = g_diskCalls.indexOf("sync " + temporary);
        // A missing sync has index -1, which would pass the "before the rename" check below, so it
        // is ruled out first.
        EXPECT_GE(synced, 0) << row << ": " << g_diskCalls.join(", ").toStdString();
        EXPECT_LT(synced, renamed) << row << ": " << g_diskCalls.join(", ").toStdString();
        // The last sync of the folder counts, since one made before the rename would not cover the
        // new name.
        EXPECT_GT(g_diskCalls.lastIndexOf("sync sub"), renamed)
            << row << ": " << g_diskCalls.join(", ").toStdString();
        EXPECT_EQ(env.read("sub/list.lst"), QByteArray(row));
    }
}

TEST_F(EnvTest, AtomicWriteKeepsLinksAndRefusesReadOnlyFiles) {
    env.write("real/list.lst", "old\r\n");
    QDir().mkpath(env.path("links"));
    ASSERT_TRUE(QFile::link(env.path("real/list.lst"), env.path("links/one.lst")));
    ASSERT_TRUE(QFile::link(env.path("links/one.lst"), env.path("links/two.lst")));
    // The target does not exist yet: the write has to create real/made.lst and leave the link in
    // place.
    ASSERT_TRUE(QFile::link(env.path("real/made.lst"), env.path("links/dangling.lst")));
    WriteFileAtomic(env.path("links/two.lst"), "through two links\r\n");
    WriteFileAtomic(env.path("links/dangling.lst"), "made\r\n");
    // A rename onto the link's own path would have put a regular file in its place.
    EXPECT_TRUE(QFileInfo(env.path("links/one.lst")).isSymLink());
    EXPECT_TRUE(QFileInfo(env.path("links/two.lst")).isSymLink());
    EXPECT_TRUE(QFileInfo(env.path("links/dangling.lst")).isSymLink());
    EXPECT_EQ(env.read("real/list.lst"), QByteArray("through two links\r\n"));
    EXPECT_EQ(env.read("real/made.lst"), QByteArray("made\r\n"));
    EXPECT_TRUE(QDir(env.path("links")).entryList(QDir::Hidden | QDir::Files).filter("tmp").isEmpty());

    // A link to itself has no final target, so following it must end in an Error and not go on for
    // ever.
    ASSERT_TRUE(QFile::link(env.path("links/loop.lst"), env.path("links/loop.lst")));
    EXPECT_THROW(WriteFileAtomic(env.path("links/loop.lst"), "x"), Error);

    // A read-only file is left as it is, also when reached through a link, and also for root.
    ::chmod(QFile::encodeName(env.path("real/list.lst")).constData(), 0444);
    for (const char* name : {"real/list.lst", "links/one.lst"}) {
        try {
            WriteFileAtomic(env.path(name), "lost\r\n");
            ADD_FAILURE() << name << " was written";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains("read-only")) << e.text().toStdString();
        }
        EXPECT_EQ(env.read("real/list.lst"), QByteArray("through two links\r\n"));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(env.path("real/list.lst")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_TRUE(QDir(env.path("real")).entryList(QDir::Hidden | QDir::Files).filter("tmp").isEmpty());
}

// The extension starts at the last dot of the file name alone: "/a.b/c" has none, and
// "sea.backup.zip" loses only ".zip".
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
    // Both files fit this spelling once case is ignored; the expected one comes first in byte
    // order, as 'N' sorts before 'n'.
    EXPECT_EQ(ResolvePathIgnoringCase(env.path("lang/English.LNG")), env.path("Lang/ENGLISH.lng"));
    // With no match at all, the path comes back as it was given.
    EXPECT_EQ(ResolvePathIgnoringCase(env.path("Lang/missing.lng")), env.path("Lang/missing.lng"));
}
