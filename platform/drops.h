#pragma once

#include <QByteArray>
#include <QStringList>

class QMimeData;

namespace dw {

// The local files of a drop from a file manager (Files, Dolphin, Thunar, Nemo): every file:// URI
// of its text/uri-list, percent-decoded into the whole file name, in the order given. Comment
// lines, other schemes and files on other hosts are left out.
QStringList DroppedFileNames(const QMimeData& data);
// The same for the bytes of a text/uri-list.
QStringList FileNamesFromUriList(const QByteArray& uriList);
// One URI: the local file name, or empty when it names no local file.
QString LocalFileFromUri(const QByteArray& uri);

} // namespace dw
