/*
 * Checks that a preview picture belongs to one state of one package. The name of the preview file
 * depends on the package as it is on disk, so a changed package leads to a name under which
 * nothing is stored yet, and the old picture is not found for it. The test saves a picture,
 * changes the package in two ways and looks again each time.
 */
#include "tests/support/testenv.h"
#include "themes/previews.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <functional>

#include <gtest/gtest.h>

using namespace dw;
using dw::test::EnvTest;

TEST_F(EnvTest, APreviewIsKeptForThePackageAsItIsAndAChangedPackageHasNone) {
    env.write("themes/a.vlq", "first");
    const QString package = env.path("themes/a.vlq");
    EXPECT_TRUE(LoadThemePreview(package).isNull());
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(SaveThemePreview(package, picture));
    EXPECT_TRUE(ThemePreviewFile(package).startsWith(env.path("cache/driftwall/previews/")));
    EXPECT_EQ(LoadThemePreview(package).pixelColor(5, 5), QColor(Qt::darkCyan));

    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const QDateTime when = QFileInfo(package).lastModified();
    const Change changes[] = {
        {"new contents of another size",
         [&] {
             env.write("themes/a.vlq", "second, longer");
         }},
        {"same size, another time",
         [&] {
             env.write("themes/a.vlq", "third!");
             QFile f(package);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // A time one minute before the first writing cannot match that of the state the
             // preview was saved for.
             ASSERT_TRUE(f.setFileTime(when.addSecs(-60), QFileDevice::FileModificationTime));
         }},
    };
    for (const Change& c : changes) {
        // The change before this one left the package without a preview, so one is saved again;
        // otherwise the null check below would prove nothing.
        ASSERT_TRUE(SaveThemePreview(package, picture));
        const QString before = ThemePreviewFile(package);
        c.apply();
        EXPECT_NE(ThemePreviewFile(package), before) << c.name;
        EXPECT_TRUE(LoadThemePreview(package).isNull()) << c.name;
    }
    // Another package's name does not find this one's preview; a missing package has no file.
    env.write("themes/b.vlq", "third!");
    EXPECT_TRUE(LoadThemePreview(env.path("themes/b.vlq")).isNull());
    EXPECT_TRUE(ThemePreviewFile(env.path("themes/none.vlq")).isEmpty());
    EXPECT_FALSE(SaveThemePreview(env.path("themes/none.vlq"), picture));
}
