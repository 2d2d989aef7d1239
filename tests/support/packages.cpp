/*
 * Builds a small theme package as a zip archive from two texts in memory.
 */
#include "tests/support/packages.h"

#include <QByteArray>
#include <QFile>

#include <stdexcept>
#include <zip.h>

namespace dw::test {

void WriteThemePackage(const QString& path, const QString& name, int style) {
    int err = 0;
    // ZIP_TRUNCATE discards what an existing archive at this path held.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        throw std::runtime_error("cannot create package");
    const QByteArray cfg =
        QString("[Name]\r\nThemeName=%1\r\n[Style]\r\nindex=%2\r\n[Files]\r\nstartup=\\index.htm\r\n")
            .arg(name)
            .arg(style)
            .toUtf8();
    const QByteArray page = "<html><body>theme</body></html>\r\n";
    // The last argument 0 leaves the buffer with its owner. libzip reads it in zip_close(), so cfg
    // and page must live until then.
    zip_source_t* s1 = zip_source_buffer(z, cfg.constData(), zip_uint64_t(cfg.size()), 0);
    zip_file_add(z, "theme.cfg", s1, ZIP_FL_OVERWRITE);
    zip_source_t* s2 = zip_source_buffer(z, page.constData(), zip_uint64_t(page.size()), 0);
    zip_file_add(z, "index.htm", s2, ZIP_FL_OVERWRITE);
    if (zip_close(z) != 0)
        throw std::runtime_error("cannot write package");
}

} // namespace dw::test
