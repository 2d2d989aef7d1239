#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace dw {

// What one theme package may unpack to. A package comes from the internet, so the bytes it
// inflates to are counted as they are produced, not taken from its own headers.
struct UnpackLimits {
    qint64 maxMemberBytes = qint64(256) << 20;
    qint64 maxTotalBytes = qint64(1) << 30;
    qint64 maxMembers = 10000;
    // Folders cost inodes and time like files do, so they count as entries too.
    qint64 maxEntries = 10000;
    qint64 maxDepth = 32;
};

// Unpacks every member of the package at `package` into `workFolder`, re-creating the folders
// of member names and overwriting files. Every member is checked before anything is written:
// names are resolved inside the work folder ('\' counts as a separator; leading separators and a
// drive letter are dropped; ".." may not climb out) or the package is refused; symbolic links,
// encrypted members, unknown compression methods, duplicate names, overlapping members and
// declared sizes beyond `limits` are refused. Names are case-blind, as on the file systems the
// packages were made on: two members whose names differ only in letter case are refused, and a
// folder spelled in two ways is one folder (the first spelling). While inflating, a member that yields more than it
// declared, a CRC or length error, or `cancel` becoming true ends the unpack.
// Throws Error with a text for the user. On failure `workFolder` is removed with everything in
// it, also when the caller made it; `workFolder` itself is created when missing (its parent must
// exist). `beforeMember` is called with each member's name before it is written (may be empty).
// Returns the relative paths written, in archive order.
QStringList UnpackPackage(const QString& package, const QString& workFolder, const UnpackLimits& limits = {},
                          const std::atomic<bool>* cancel = nullptr,
                          const std::function<void(const QString& member)>& beforeMember = {});

// The rule for every path a package names (member names, and file names read from its
// theme.cfg): '\' and '/' separate, a drive letter and leading separators are dropped, "." and
// empty parts vanish, ".." takes back one part. Gives the parts, or false when the path climbs
// out of its folder.
bool ResolvePackagePath(const QString& name, QStringList& parts);

class PackageArchive;
// Why a package could never be unpacked (the text UnpackPackage would refuse it with, without the
// package's name), or empty when it can. Reads the archive's directory only.
QString PackageProblem(const PackageArchive& archive, const UnpackLimits& limits = {});
struct PackageDirectory;
// The same, from a directory read by ReadPackageDirectory of `package`.
QString PackageProblem(const PackageDirectory& directory, const QString& package,
                       const UnpackLimits& limits = {});

// A regular file inside `folder` named by `relative` (a member name or a path from theme.cfg,
// under the rule above), its name compared without regard to case at every level, as the
// packages' file systems did. Never leaves `folder`, never follows a link. Empty when none.
QString FindInsideCaseBlind(const QString& folder, const QString& relative);

} // namespace dw
