// A desktop that stays out of reach while the image-list timer ticks, with the real desktop
// backends: GNOME through dconf without a session bus, sway without its socket.
#include "core/languages.h"
#include "core/options.h"
#include "core/resolutionagent.h"
#include "imagelists/ilists.h"
#include "platform/desktopobject.h"
#include "tests/ui/uitest.h"
#include "ui/guard.h"
#include "ui/mainwindow.h"
#include "ui/pages/imagelistspage.h"
#include "ui/pages/listview.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace dw;
using namespace dw::test;

namespace {

class UnreachableDesktopTest : public EnvTest {
protected:
    void SetUp() override {
        ProgramDir = env.home();
        EnsureDataFolders();
        // The shipped texts, so the message says which desktop and why.
        const QString languages = QStringLiteral(DW_SOURCE_DIR "/data/Languages");
        Options.LanguageCatalogue.clear();
        ScanLanguages(languages, Options.LanguageCatalogue);
        Options.LanguageFileName = languages + "/english.lng";
        RAgent = new TRAgent();
        // A list of two pictures, changed by the timer in order.
        QByteArray lines;
        for (int i = 0; i < 2; ++i) {
            const QString pic = env.home() + "/pics/p" + QString::number(i) + ".jpg";
            QDir().mkpath(env.home() + "/pics");
            QImage img(40, 30, QImage::Format_RGB32);
            img.fill(i ? Qt::red : Qt::blue);
            ASSERT_TRUE(img.save(pic, "JPG"));
            lines += pic.toUtf8() + "?40*30\r\n";
        }
        env.write("Driftwall/imgLists/two.lst", lines);
        cIList = env.home() + "/imgLists/two.lst";
        cImg.clear();
        // Switched on once the window stands, so that no start-up change reports first.
        Options.Enabled = false;
        Options.state = ImageListMode;
        Options.ilChType = 2;
        Options.ilRandOrOrder = 0;
    }
    void TearDown() override {
        SetDesktopBackend(nullptr);
        qunsetenv("SWAYSOCK");
        delete RAgent;
        RAgent = nullptr;
    }
};

struct Unreachable {
    const char* desktop;
    const char* says;
};

const Unreachable kDesktops[] = {{"gnome", "The GNOME desktop cannot be reached: there is no session bus"},
                                 {"sway", "The sway desktop cannot be reached: sway's IPC socket"}};

// Makes the backend of `desktop` the one in use, chosen by name as at a start.
void useDesktop(TestEnv& env, const char* desktop) {
    qputenv("DRIFTWALL_DESKTOP", desktop);
    qputenv("SWAYSOCK", QFile::encodeName(env.path("no-sway.sock")));
    SetDesktopBackend(nullptr);
    ASSERT_EQ(CurrentDesktopBackend().name(), QString(desktop));
}

} // namespace

TEST_F(UnreachableDesktopTest, TheTimerTellsOnceWhileTheUsersOwnChangeAlwaysTells) {
    // dconf without a session bus drops every value silently; the backend must notice.
    ASSERT_EQ(qgetenv("GSETTINGS_BACKEND"), QByteArray("dconf"));
    for (const Unreachable& d : kDesktops) {
        SCOPED_TRACE(d.desktop);
        useDesktop(env, d.desktop);
        env.clearMessages();
        Options.Enabled = false;
        cImg.clear();
        TfMain w;
        w.show();
        QApplication::setActiveWindow(&w);
        Options.Enabled = true;
        for (int tick = 0; tick < 3; ++tick)
            w.Timer4Timer();
        const QStringList first = env.messages();
        ASSERT_EQ(first.size(), 1) << first.join('\n').toStdString();
        EXPECT_TRUE(first[0].contains(d.says)) << first[0].toStdString();
        // The timer did go on: it is at the second picture now.
        EXPECT_EQ(cImg, env.home() + "/pics/p1.jpg");

        // Applying the list is the user's own change: it says so again, and the timer still does not.
        w.showPage(1);
        ReportView* lists = w.TabSheet2->lvILists;
        lists->setFocus();
        w.lvIListsModel.clearSelection();
        w.lvIListsModel.select(0);
        QTest::keyClick(lists, Qt::Key_Return);
        ASSERT_EQ(env.messages().size(), 2) << env.messages().join('\n').toStdString();
        EXPECT_EQ(env.messages()[1], first[0]);
        w.Timer4Timer();
        EXPECT_EQ(env.messages().size(), 2);
    }
}

// With the real message box: while the timer's box waits for the user, the ticks that come in its
// own event loop open no second box, even when what they would say is new (the socket moved).
TEST_F(UnreachableDesktopTest, NoSecondBoxOpensWhileTheTimersBoxWaits) {
    useDesktop(env, "sway");
    qunsetenv("DRIFTWALL_MESSAGE_LOG");
    InstallMessageDialogs();
    TfMain w;
    w.show();
    Options.Enabled = true;
    QStringList boxes;
    bool ticksDone = false;
    // Answers every box as a user would; the first only once the ticks inside it have run.
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, &w, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->property("seen").toBool())
            return;
        if (!boxes.isEmpty() || ticksDone) {
            box->setProperty("seen", true);
            boxes << box->text();
            box->accept();
            return;
        }
        boxes << box->text();
        box->setProperty("seen", true);
        QTimer::singleShot(0, &w, [&, box] {
            qputenv("SWAYSOCK", QFile::encodeName(env.path("moved-sway.sock")));
            for (int tick = 0; tick < 3; ++tick)
                w.Timer4Timer();
            ticksDone = true;
            box->accept();
        });
    });
    user.start();
    w.Timer4Timer();
    user.stop();
    EXPECT_TRUE(ticksDone);
    ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
    EXPECT_TRUE(boxes[0].contains("no-sway.sock")) << boxes[0].toStdString();
    SetMessagePresenter(nullptr);
}
