// Names that are not regular files (a FIFO, a device, a folder) where the program reads a file:
// every reader gives up at once with an error instead of waiting for a writer or reading for ever.
#include "core/picture.h"
#include "imagelists/ilists.h"
#include "imagelists/preview.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "tests/support/testenv.h"
#include "themes/archive.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

using namespace dw;
using namespace dw::test;

namespace {

struct Reader {
    const char* name;
    const char* file; // the name the odd file gets, so that its kind is taken from it
    // True when the reader refused the file (an Error, or a preview that says it failed).
    std::function<bool(const QString&)> refuses;
};

bool raises(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error&) {
        return true;
    }
    return false;
}

const Reader kReaders[] = {
    {"picture size (JPEG)", "a.jpg",
     [](const QString& p) {
         return raises([&] { ReadPictureSize(p); });
     }},
    {"picture size (BMP)", "a.bmp",
     [](const QString& p) {
         return raises([&] { ReadPictureSize(p); });
     }},
    {"picture (JPEG)", "a.jpg",
     [](const QString& p) {
         return raises([&] { DecodePicture(p); });
     }},
    {"picture (BMP)", "a.bmp",
     [](const QString& p) {
         return raises([&] { DecodePicture(p); });
     }},
    {"preview (BMP)", "a.bmp",
     [](const QString& p) {
         return LoadPreview(p, {64, 48}).kind == PreviewPicture::Failed;
     }},
    {"full picture (BMP)", "a.bmp",
     [](const QString& p) {
         return LoadFullPicture(p).isNull();
     }},
    {"image list", "a.lst",
     [](const QString& p) {
         return raises([&] { ReadListLines(p); });
     }},
    {"theme package", "a.vlq",
     [](const QString& p) {
         return raises([&] { PackageArchive a(p); });
     }},
    {"settings file", "links.ini",
     [](const QString& p) {
         return raises([&] { IniFile::load(p); });
     }},
    {"copy", "a.lst",
     [](const QString& p) {
         return raises([&] { ReadWholeFile(p); });
     }},
};

enum class Kind { Fifo, Device, Folder };

} // namespace

TEST_F(EnvTest, EveryReaderRefusesAFifoADeviceAndAFolderWithoutWaiting) {
    for (const Kind kind : {Kind::Fifo, Kind::Device, Kind::Folder}) {
        for (const Reader& r : kReaders) {
            const QString dir = env.path(QString("k%1/%2").arg(int(kind)).arg(r.name));
            QDir().mkpath(dir);
            const QString path = dir + '/' + r.file;
            const QByteArray native = QFile::encodeName(path);
            switch (kind) {
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
                break;
            case Kind::Device: // endless: a reader without a bound never ends
                ASSERT_TRUE(QFile::link("/dev/zero", path));
                break;
            case Kind::Folder:
                ASSERT_TRUE(QDir().mkpath(path));
                break;
            }
            bool refused = false;
            std::string escaped;
            EXPECT_TRUE(ReturnsWithoutWaiting(
                [&] {
                    try {
                        refused = r.refuses(path);
                    } catch (const std::exception& e) {
                        escaped = e.what();
                    }
                },
                path))
                << r.name << " waits on kind " << int(kind);
            EXPECT_TRUE(refused) << r.name << " read kind " << int(kind);
            EXPECT_EQ(escaped, "") << r.name << " on kind " << int(kind);
        }
    }
}

TEST(ErrorTexts, AMegabyteOfQuotedInputIsCutToAReadableLengthKeepingTheReason) {
    const QString path = "/p/" + QString(10 * 1024 * 1024, 'x') + ".jpg";
    QString text;
    try {
        ReadPictureSize(path);
    } catch (const Error& e) {
        text = e.text();
    }
    EXPECT_LE(text.size(), 2000);
    EXPECT_TRUE(text.startsWith("Cannot open file \"/p/xxx")) << text.left(80).toStdString();
    EXPECT_TRUE(text.endsWith(".jpg\". " + systemErrorText(ENAMETOOLONG))) << text.right(80).toStdString();
}
