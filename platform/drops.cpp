#include "platform/drops.h"

#include "platform/textcodec.h"

#include <QMimeData>
#include <QUrl>

namespace dw {

QString LocalFileFromUri(const QByteArray& raw) {
    const QByteArray uri = raw.trimmed();
    if (uri.size() < 5 || qstrnicmp(uri.constData(), "file:", 5) != 0)
        return {};
    QByteArray rest = uri.mid(5);
    if (rest.startsWith("//")) {
        // file://host/path: only this machine's files are ours to read.
        const qsizetype slash = rest.indexOf('/', 2);
        const QByteArray host = rest.mid(2, slash < 0 ? -1 : slash - 2);
        if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0)
            return {};
        if (slash < 0)
            return {};
        rest = rest.mid(slash);
    }
    if (!rest.startsWith('/'))
        return {};
    // The path's bytes are the file name's bytes: decoded as a whole, never cut, whatever their
    // length, and kept as bytes where they are not UTF-8. File managers encode '#' and '?' in
    // names, so neither ends the path here. No file name holds a NUL.
    const QByteArray name = QByteArray::fromPercentEncoding(rest);
    if (name.contains('\0'))
        return {};
    return DecodePathBytes(name);
}

QStringList FileNamesFromUriList(const QByteArray& uriList) {
    QStringList out;
    for (const QByteArray& line : uriList.split('\n')) {
        const QByteArray uri = line.trimmed();
        if (uri.isEmpty() || uri.startsWith('#'))
            continue;
        const QString name = LocalFileFromUri(uri);
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

QStringList DroppedFileNames(const QMimeData& data) {
    if (data.hasFormat("text/uri-list"))
        return FileNamesFromUriList(data.data("text/uri-list"));
    // Qt's own drags carry their URLs without the raw list.
    QStringList out;
    for (const QUrl& u : data.urls()) {
        const QString name = LocalFileFromUri(u.toEncoded());
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

} // namespace dw
