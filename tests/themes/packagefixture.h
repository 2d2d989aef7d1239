#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <utility>

namespace dw::test {

// One member of a package a test builds; names are stored exactly as given, hostile ones too.
struct Member {
    enum Kind { File, Folder, Symlink };
    QByteArray name;
    QByteArray data; // a symbolic link's target for Symlink
    Kind kind = File;
    bool store = false;   // stored instead of deflated
    bool encrypt = false; // AES-256, password "secret"
    int opsys = -1;       // with the external attributes below, when not -1
    quint32 attributes = 0;
};

QByteArray MakeZip(const QVector<Member>& members);
void WriteFileBytes(const QString& path, const QByteArray& bytes);
void WriteZip(const QString& path, const QVector<Member>& members);

// The members of an archive, in order: name and contents.
QVector<std::pair<QString, QByteArray>> ReadZip(const QString& path);
QStringList ZipNames(const QString& path);

// theme.cfg texts.
QByteArray CurrentCfg(const QByteArray& name, const QByteArray& styleLines = "index=0");

// Raw edits of an archive made by MakeZip (no comment, no zip64).
// Sets the uncompressed size of `member` in both its headers.
QByteArray WithDeclaredSize(QByteArray zip, const QByteArray& member, quint32 size);
// Sets the CRC of `member` in both its headers.
QByteArray WithCrc(QByteArray zip, const QByteArray& member, quint32 crc);
// Sets the compression method of `member` in both its headers.
QByteArray WithMethod(QByteArray zip, const QByteArray& member, quint16 method);
// Adds a second directory entry named `alias` (same length as `member`) for the data of `member`.
QByteArray WithAliasEntry(QByteArray zip, const QByteArray& member, const QByteArray& alias);

// Two stored members, "a" and "b", where the data of "a" is the local header and data of "b":
// every header agrees with the directory, but the members share their bytes (a zip bomb's trick).
QByteArray MakeOverlappingZip(const QByteArray& innerData);

// Every path below `root`, relative, sorted; folders end with '/'.
QStringList TreeSnapshot(const QString& root);

// Random bytes (a fixed seed per call site is enough: they only need to resist compression).
QByteArray RandomBytes(qsizetype n, quint32 seed = 1);

} // namespace dw::test
