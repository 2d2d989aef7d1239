// Theme package unpacking: nothing is written outside the work folder; what is written is what
// the unpack reports, and a refused package leaves no work folder.

#include "fuzz/fuzzing.h"
#include "platform/errors.h"
#include "themes/safeunpack.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

namespace {

// Hidden and System make the listing include dot files and dangling links. Linked folders are
// listed but not entered, as FollowSymlinks is not set.
QSet<QString> entriesBelow(const QString& folder) {
    QSet<QString> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.insert(it.next());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString root = dw::fuzz::freshFolder("unpack");
    const QString package = root + "/p.vlq";
    const QString work = root + "/work";
    dw::fuzz::writeFile(package, dw::fuzz::bytesOf(data, size));
    // Taken after the package is written, so that p.vlq is in both snapshots and does not count as
    // a change.
    const QSet<QString> before = entriesBelow(dw::fuzz::workRoot());

    dw::UnpackLimits limits;
    limits.maxMemberBytes = 1 << 20;
    limits.maxTotalBytes = 4 << 20;
    limits.maxMembers = 300;
    QStringList written;
    bool ok = true;
    try {
        written = dw::UnpackPackage(package, work, limits);
    } catch (const dw::Error&) {
        ok = false;
    }
    QSet<QString> after = entriesBelow(dw::fuzz::workRoot());
    // The folder itself goes separately, because the prefix below ends in a slash. That slash
    // keeps a sibling such as "work2" in the set, where it would show up as a stray.
    after.remove(work);
    for (auto it = after.begin(); it != after.end();)
        it = it->startsWith(work + '/') ? after.erase(it) : std::next(it);
    DW_FUZZ_CHECK(after == before); // nothing but the work folder changed
    if (!ok) {
        DW_FUZZ_CHECK(!QFileInfo::exists(work));
        return 0;
    }
    // Both sides are made canonical, so a temporary folder that is itself reached through a link
    // does not fail the prefix test.
    const QString realWork = QFileInfo(work).canonicalFilePath();
    for (const QString& rel : written) {
        const QFileInfo member(work + '/' + rel);
        DW_FUZZ_CHECK(member.exists() && !member.isSymLink());
        DW_FUZZ_CHECK(member.canonicalFilePath().startsWith(realWork + '/'));
    }
    // The reverse check: a file on disk must be in the report. Folders need not be, and mid() cuts
    // the entry down to the relative name that `written` holds.
    for (const QString& entry : entriesBelow(work)) {
        const QFileInfo fi(entry);
        DW_FUZZ_CHECK(!fi.isSymLink());
        if (fi.isFile())
            DW_FUZZ_CHECK(written.contains(entry.mid(work.size() + 1)));
    }
    return 0;
}
