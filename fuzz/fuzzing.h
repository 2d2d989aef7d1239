#pragma once
// Shared by the libFuzzer harnesses: each input is one call in one long-lived process, so every
// harness works in a temporary folder of its own and checks what must hold with DW_FUZZ_CHECK,
// which stops the run (and keeps the input) when it does not.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace dw::fuzz {

inline const QString& workRoot() {
    static QTemporaryDir dir(QDir::tempPath() + "/driftwall-fuzz-XXXXXX");
    static const QString path = dir.isValid() ? dir.path() : (std::abort(), QString());
    return path;
}

// A fresh, empty folder below the work root.
inline QString freshFolder(const QString& name) {
    const QString folder = workRoot() + '/' + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: what must hold does not: %s\n", file, line, what);
    std::abort();
}

} // namespace dw::fuzz

#define DW_FUZZ_CHECK(cond)                                                                                  \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::dw::fuzz::fail(#cond, __FILE__, __LINE__);                                                     \
    } while (0)
