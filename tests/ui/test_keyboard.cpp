// The keyboard reaches every control of every page with Tab, in reading order: the window's tool
// bar, the page buttons, then the page itself with its tool bar first.
#include "core/options.h"
#include "tests/support/packages.h"
#include "tests/ui/uitest.h"
#include "ui/mainwindow.h"
#include "ui/pages/builderpage.h"
#include "ui/pages/imagelistspage.h"
#include "ui/pages/listview.h"
#include "ui/pages/optionspage.h"
#include "ui/pages/themespage.h"
#include "ui/sidepanel.h"
#include "ui/widgets.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSet>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>

using namespace dw;
using dw::test::EnvTest;

namespace {

// What a user operates: a view's header and scroll bars go with the view, which takes the keys.
bool IsControl(const QWidget* c) {
    if (qobject_cast<const QHeaderView*>(c))
        return false;
    return qobject_cast<const QAbstractButton*>(c) || qobject_cast<const QComboBox*>(c) ||
           qobject_cast<const QLineEdit*>(c) || qobject_cast<const QAbstractSpinBox*>(c) ||
           qobject_cast<const QAbstractItemView*>(c) || qobject_cast<const QTabBar*>(c) ||
           qobject_cast<const QSlider*>(c) || qobject_cast<const QPlainTextEdit*>(c);
}

// Tab stops at the chosen one of a group of radio buttons; the arrows choose among them.
bool sameRadioGroup(const QWidget* a, const QWidget* b) {
    const auto* ra = qobject_cast<const QRadioButton*>(a);
    const auto* rb = qobject_cast<const QRadioButton*>(b);
    if (!ra || !rb)
        return false;
    return ra->group()
               ? ra->group() == rb->group()
               : ra->autoExclusive() && rb->autoExclusive() && ra->parentWidget() == rb->parentWidget();
}

QString Name(const QWidget* w) {
    return w ? w->objectName() + "/" + w->metaObject()->className() : QString("(none)");
}

class KeyboardTest : public EnvTest {
protected:
    void SetUp() override {
        test::StartWindowEnvironment(env);
        test::WriteThemePackage(env.home() + "/advThemes/sea.vlq", "Sea");
        test::WriteThemePackage(env.home() + "/advThemes/dunes.vlq", "Dunes");
        env.write("Driftwall/imgLists/one.lst", "/p/1.jpg?10*10\r\n/p/2.jpg?10*10\r\n");
        cIList = env.home() + "/imgLists/one.lst";
        cadvTheme = env.home() + "/advThemes/sea.vlq";
        // Links that lead somewhere, so that the download buttons are there.
        Links[0] = "https://driftwall-home.net/";
        Links[1] = "https://driftwall-home.net/themes";
        Links[2] = "https://driftwall-home.net/pictures";
        w = std::make_unique<TfMain>();
        w->show();
        QApplication::setActiveWindow(w.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    void TearDown() override {
        w.reset();
        test::EndWindowEnvironment();
    }

    // The widgets Tab (or Shift+Tab) visits from the focus the page gave, once round.
    QList<QWidget*> tabChain(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QList<QWidget*> chain;
        for (QWidget* f = QApplication::focusWidget(); f && !chain.contains(f);
             f = QApplication::focusWidget()) {
            chain << f;
            QTest::keyClick(f, Qt::Key_Tab, modifiers);
        }
        return chain;
    }

    // Where a control lies in reading order: the window's tool bar, the page buttons, a page's
    // tool bar, the rest of the page.
    int region(const QWidget* c) const {
        if (w->MainToolBar->isAncestorOf(c))
            return 0;
        if (w->bPanel->isAncestorOf(c))
            return 1;
        for (const QWidget* p = c; p; p = p->parentWidget())
            if (qobject_cast<const PageToolBar*>(p))
                return 2;
        return 3;
    }

    // The controls the page offers now.
    QSet<QWidget*> controls() const {
        QSet<QWidget*> out;
        for (QWidget* c : w->findChildren<QWidget*>())
            if (IsControl(c) && c->isVisible() && c->isEnabled() && c->window() == w.get())
                out << c;
        return out;
    }

    // Walks the page and fails on a control it cannot reach and on a step out of reading order.
    // Returns the reached and the unreached controls, for the record.
    // `prepare` sets the page up again before each way round.
    std::pair<int, int> walk(
        const std::string& page, const std::function<void()>& prepare = [] {}) {
        prepare();
        QApplication::processEvents();
        QSet<QWidget*> candidates = controls();
        QWidget* start = QApplication::focusWidget();
        if (!start) {
            ADD_FAILURE() << page << ": the page gives the keyboard to nothing";
            return {0, 0};
        }
        const QList<QWidget*> forward = tabChain();
        // A list's commands are its tool bar's buttons, before it: Shift+Tab from the list.
        start->setFocus(Qt::BacktabFocusReason);
        prepare();
        candidates += controls();
        const QList<QWidget*> chain = forward + tabChain(Qt::ShiftModifier);
        QStringList missed;
        int reached = 0;
        candidates += controls();
        for (QWidget* c : std::as_const(candidates)) {
            const bool in = std::any_of(chain.begin(), chain.end(), [&](QWidget* f) {
                return f == c || c->isAncestorOf(f) || (f != w.get() && f->isAncestorOf(c)) ||
                       sameRadioGroup(f, c);
            });
            if (in)
                ++reached;
            else
                missed << Name(c);
        }
        EXPECT_TRUE(missed.isEmpty()) << page << ": not reached by Tab: " << missed.join(", ").toStdString();

        // Reading order, from the window's first tool button round.
        const auto first = std::find(forward.begin(), forward.end(), w->tbbOnOff);
        EXPECT_NE(first, forward.end()) << page;
        if (first != forward.end()) {
            QList<QWidget*> order(first, forward.end());
            order += QList<QWidget*>(forward.begin(), first);
            for (int i = 1; i < order.size(); ++i) {
                const QWidget* a = order[i - 1];
                const QWidget* b = order[i];
                if (a == w.get() || b == w.get())
                    continue;
                const int ra = region(a), rb = region(b);
                EXPECT_LE(ra, rb) << page << ": " << Name(a).toStdString() << " before "
                                  << Name(b).toStdString();
                const QPoint pa = a->mapTo(w.get(), QPoint()), pb = b->mapTo(w.get(), QPoint());
                if (ra == rb && ra == 1) {
                    EXPECT_LT(pa.y(), pb.y()) << page << ": " << Name(b).toStdString();
                }
                if (ra == rb && (ra == 0 || ra == 2) && a->parentWidget() == b->parentWidget()) {
                    EXPECT_LT(pa.x(), pb.x()) << page << ": " << Name(b).toStdString();
                }
            }
        }
        return {reached, int(missed.size())};
    }

    std::unique_ptr<TfMain> w;
};

} // namespace

TEST_F(KeyboardTest, TabReachesEveryControlOfEveryPageInReadingOrder) {
    std::vector<std::string> record;
    const auto note = [&](const std::string& page, std::pair<int, int> counts) {
        record.push_back(page + " " + std::to_string(counts.first) + "/" + std::to_string(counts.second));
    };
    // The themes and the pictures commands act on a selection in their list: the current theme
    // and list are chosen at start, a picture is chosen here.
    w->showPage(0);
    ASSERT_EQ(w->lvAdvancModel.selectedCount(), 1);
    note("themes", walk("themes"));
    w->showPage(1);
    note("image lists", walk("image lists"));
    note("image lists, a picture chosen", walk("image lists, a picture chosen", [&] {
             w->showPage(1);
             w->TabSheet2->lvILFiles->setFocus();
             w->lvILFilesModel.select(1);
         }));
    for (int tab = 0; tab < w->TabSheet3->PCOptions->count(); ++tab) {
        w->showPage(2);
        w->TabSheet3->PCOptions->setCurrentIndex(tab);
        note("options " + std::to_string(tab), walk("options " + std::to_string(tab)));
    }
    w->showPage(3);
    note("builder", walk("builder"));
    w->showPage(4);
    note("report", walk("report"));
    // reached/unreached per page
    std::string all;
    for (const std::string& r : record)
        all += r + "; ";
    RecordProperty("walk", all);
    std::printf("Tab walk (reached/missed): %s\n", all.c_str());
}

TEST_F(KeyboardTest, AFocusedToolButtonOpensItsMenuWithTheDownArrow) {
    w->showPage(0);
    w->tbbOnOff->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(w->tbbOnOff->hasFocus());
    bool opened = false;
    QTimer::singleShot(0, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        opened = popup == w->tbbOnOff->menu();
        if (popup)
            popup->close();
    });
    QTest::keyClick(w->tbbOnOff, Qt::Key_Down);
    EXPECT_TRUE(opened);
}

TEST_F(KeyboardTest, AClickOnAToolButtonLeavesTheKeyboardWithTheListSpaceOrEnterOnOneTabbedToPressesIt) {
    w->showPage(0);
    w->lvAdvancModel.select(0);
    ASSERT_TRUE(w->pageAdvThemes->lvAdvanc->hasFocus());
    QTest::mouseClick(w->tbbChState, Qt::LeftButton);
    EXPECT_TRUE(w->pageAdvThemes->lvAdvanc->hasFocus()) << Name(QApplication::focusWidget()).toStdString();
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        w->showPage(0);
        w->bPanel->b3->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w->bPanel->b3, key);
        EXPECT_EQ(w->activePage(), 2) << key;
    }
}

TEST_F(KeyboardTest, AListsCommandsStayOnWhileTheKeyboardIsOnItsButtonsAndGoOffElsewhere) {
    w->showPage(0);
    ThemesPage* page = w->pageAdvThemes;
    ASSERT_TRUE(page->lvAdvanc->hasFocus());
    ASSERT_TRUE(page->padvbReport->isEnabled());
    for (int i = 0; i < 10 && QApplication::focusWidget() != page->padvbReport; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), page->padvbReport);
    for (QWidget* b : {page->padvbApplay, page->padvbRemove, page->padvbDelete})
        EXPECT_TRUE(b->isEnabled()) << Name(b).toStdString();
    // Space on it runs the command on the list's selection.
    QTest::keyClick(page->padvbReport, Qt::Key_Space);
    EXPECT_EQ(w->activePage(), 4);
    EXPECT_EQ(w->ReportedThemeName, QString("Sea"));

    // From a button of the list to anything else: the commands go off, as when the list loses
    // the keyboard.
    w->showPage(0);
    w->pageAdvThemes->padvbOpen->setFocus(Qt::BacktabFocusReason);
    EXPECT_TRUE(page->padvbApplay->isEnabled()) << "from the list to its button";
    w->bPanel->b1->setFocus(Qt::BacktabFocusReason);
    for (QWidget* b : {page->padvbApplay, page->padvbDelete, page->padvbReport})
        EXPECT_FALSE(b->isEnabled()) << Name(b).toStdString();
    // And coming to a button from elsewhere does not turn them on.
    w->pageAdvThemes->padvbOpen->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(page->padvbApplay->isEnabled());
}
