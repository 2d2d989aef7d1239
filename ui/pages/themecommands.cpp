#include "ui/pages/themecommands.h"

#include "ui/pages/confirm.h"

#include "core/desktop.h"
#include "core/options.h"
#include "imagelists/searchandadd.h"
#include "imagelists/wallpaper.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "themes/advThemesUnit.h"
#include "themes/pagecommands.h"
#include "ui/guard.h"
#include "ui/language.h"
#include "ui/mainwindow.h"
#include "ui/pages/listview.h"
#include "ui/pages/reportpage.h"
#include "ui/pages/themespage.h"
#include "ui/sidepanel.h"
#include "ui/widgets.h"

#include <QAction>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>

namespace dw {

namespace {

// The remove button and the commands follow the rows, however the command that changed them ends.
struct RefreshWhenDone {
    ThemeCommands& c;
    ~RefreshWhenDone() {
        Guarded([&] {
            c.UpdateRemoveButton();
            c.UpdateThemeCommands();
        });
    }
};

} // namespace

ThemeCommands::ThemeCommands(TfMain& main) : QObject(&main), main_(main), page_(*main.pageAdvThemes) {
    advOpenDialog = new QFileDialog(&main_);
    advOpenDialog->setObjectName("advOpenDialog");
    advOpenDialog->setFileMode(QFileDialog::ExistingFiles);
    advOpenDialog->setOption(QFileDialog::ReadOnly, false);
    advOpenDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    advOpenDialog->setAcceptMode(QFileDialog::AcceptOpen);

    auto guarded = [](auto f) {
        return [f] {
            Guarded(f);
        };
    };
    connect(page_.padvbApplay, &QToolButton::clicked, this, guarded([this] { padvbApplayClick(); }));
    connect(page_.padvPM0, &QAction::triggered, this, guarded([this] { padvbApplayClick(); }));
    connect(page_.padvbCreate, &QToolButton::clicked, this, guarded([this] { padvbCreateClick(); }));
    connect(page_.padvbOpen, &QToolButton::clicked, this, guarded([this] { padvbOpenClick(); }));
    connect(page_.padvbRemove, &QToolButton::clicked, this, guarded([this] { padvbRemoveClick(); }));
    connect(page_.padvbRemPM1, &QAction::triggered, this, guarded([this] { padvbRemPM1Click(); }));
    connect(page_.padvPM1, &QAction::triggered, this, guarded([this] { padvbRemPM1Click(); }));
    connect(page_.padvbRemPM2, &QAction::triggered, this, guarded([this] { padvbRemPM2Click(); }));
    connect(page_.padvbDelete, &QToolButton::clicked, this, guarded([this] { padvbDeleteClick(); }));
    connect(page_.padvPM2, &QAction::triggered, this, guarded([this] { padvbDeleteClick(); }));
    connect(page_.padvbReport, &QToolButton::clicked, this, guarded([this] { padvbReportClick(); }));
    connect(page_.padvPM3, &QAction::triggered, this, guarded([this] { padvbReportClick(); }));
    connect(page_.padvbDownload, &QToolButton::clicked, this, guarded([this] { pilbDownloadClick(); }));

    ReportView* view = page_.lvAdvanc;
    const QList<GlyphButton*> commands = page_.buttons();
    view->setCommandButtons({commands.begin(), commands.end()});
    connect(view, &QAbstractItemView::doubleClicked, this, guarded([this] { lvAdvancDblClick(); }));
    connect(view, &QAbstractItemView::clicked, this, guarded([this] { UpdateThemeCommands(); }));
    connect(view, &ReportView::entered, this, guarded([this] { UpdateThemeCommands(); }));
    connect(main_.lvAdvancModel.selectionModel(), &QItemSelectionModel::selectionChanged, this,
            guarded([this] { UpdateThemeCommands(); }));
    view->setDropHandler([this](const QStringList& names) { Guarded([&] { lvAdvancDrop(names); }); });
    view->installEventFilter(this);
    UpdateThemeCommands();
}

bool ThemeCommands::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_.lvAdvanc && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        bool handled = false;
        Guarded([&] { handled = lvAdvancKeyDown(k->key(), k->modifiers()); });
        return handled;
    }
    return QObject::eventFilter(watched, event);
}

void ThemeCommands::UpdateThemeCommands() {
    const RowModel& rows = main_.lvAdvancModel;
    const bool s = rows.hasSelection() && page_.lvAdvanc->isActive();
    const bool one = rows.selectedCount() == 1;
    page_.padvbRemove->setEnabled(RecycledThemesExist() || s);
    for (QAction* a : {page_.padvbRemPM1, page_.padvPM1, page_.padvPM2})
        a->setEnabled(s);
    page_.padvbDelete->setEnabled(s);
    page_.padvbApplay->setEnabled(s && one);
    page_.padvPM0->setEnabled(s && one);
    page_.padvbReport->setEnabled(s && one);
    page_.padvPM3->setEnabled(s && one);
}

void ThemeCommands::UpdateRemoveButton() {
    page_.updateRemoveButton(main_.Language(), RecycledThemesExist());
}

void ThemeCommands::padvbApplayClick() {
    const RowModel& rows = main_.lvAdvancModel;
    const int first = rows.firstSelected();
    if (first < 0)
        return;
    cadvTheme = rows.subItem(first, 1);
    main_.setStatusRefreshPaused(true);
    main_.statusPanels[0]->setText(main_.Language().LangText[49] + ": ../advThemes/" +
                                   ExtractFileName(cadvTheme));
    struct Resume {
        TfMain& m;
        ~Resume() { m.setStatusRefreshPaused(false); }
    } resume{main_};
    main_.scheduler().SwitchOnThemeMode();
}

void ThemeCommands::lvAdvancDblClick() {
    if (page_.padvbApplay->isEnabled())
        padvbApplayClick();
}

void ThemeCommands::padvbCreateClick() {
    main_.bPanel->b2->click();
}

void ThemeCommands::resetOpenDialog() {
    advOpenDialog->setDirectory(QString());
    advOpenDialog->setNameFilter(QtFileFilter(page_.advOpenDialogFilter));
}

void ThemeCommands::padvbOpenClick() {
    advOpenDialog->setNameFilter(QtFileFilter(page_.advOpenDialogFilter));
    const bool confirmed = advOpenDialog->exec() == QDialog::Accepted;
    const QStringList files = confirmed ? advOpenDialog->selectedFiles() : QStringList();
    struct After {
        ThemeCommands& c;
        ~After() {
            c.resetOpenDialog();
            Guarded([&] {
                c.UpdateRemoveButton();
                SortThemes(c.main_.lvAdvancModel);
                c.UpdateThemeCommands();
            });
        }
    } after{*this};
    OpenThemePackages(main_.lvAdvancModel, files);
}

void ThemeCommands::padvbRemoveClick() {
    if (RecycledThemesExist())
        page_.padvbRemPM->popup(page_.padvbRemove->mapToGlobal(QPoint(16, 32)));
    else
        padvbRemPM1Click();
}

void ThemeCommands::removeSelected(bool toRecycled) {
    RowModel& rows = main_.lvAdvancModel;
    QString firstError;
    int last = -1;
    {
        const RowModel::UpdateBracket bracket(rows);
        while (rows.hasSelection()) {
            const int i = rows.firstSelected();
            const QString path = rows.subItem(i, 1);
            try {
                if (path == cadvTheme) {
                    cadvTheme.clear();
                    TurnActiveDesktopOff();
                    SetWallpaperFromPicture(QString());
                }
                if (toRecycled)
                    MoveThemeToRecycled(path);
                else
                    DeleteFileIfExists(path); // a failure is not reported; the row goes all the same
            } catch (const Error& e) {
                if (firstError.isEmpty())
                    firstError = e.text();
            }
            rows.removeRowAt(i);
            last = i;
        }
        if (last > 0)
            rows.select(last - 1);
        else if (last == 0 && rows.count() > 0)
            rows.select(0);
    }
    page_.lvAdvanc->viewport()->update();
    if (toRecycled)
        UpdateRemoveButton();
    UpdateThemeCommands();
    if (!firstError.isEmpty())
        raise(firstError);
}

void ThemeCommands::padvbRemPM1Click() {
    removeSelected(true);
}

void ThemeCommands::padvbDeleteClick() {
    const RowModel& rows = main_.lvAdvancModel;
    QStringList names;
    for (int i : rows.selectedRows())
        names << rows.caption(i);
    if (names.isEmpty() ||
        !ConfirmForGood(&main_, main_.Language(), main_.Language().LangText[425].arg(names.join(", "))))
        return;
    removeSelected(false);
}

void ThemeCommands::padvbRemPM2Click() {
    advOpenDialog->setDirectory(ProgramDir + "/advThemes/Recycled");
    advOpenDialog->setNameFilter(QtFileFilter(page_.advOpenDialogFilter));
    // Open resets the dialog; the folder is only set for this one use.
    const RefreshWhenDone refresh{*this};
    padvbOpenClick();
}

void ThemeCommands::padvbReportClick() {
    const RowModel& rows = main_.lvAdvancModel;
    const int first = rows.firstSelected();
    if (first < 0)
        return;
    const auto& t = main_.Language().LangText;
    main_.ReportedThemeName = rows.caption(first);
    const QString path = rows.subItem(first, 1);
    ThemeReportTexts texts;
    for (int i = 0; i < 5; ++i) {
        texts.labels[size_t(i)] = t[114 + i];
        texts.styles[size_t(i)] = t[99 + i];
    }
    const std::optional<QString> report = ThemeReport(path, texts);
    if (!report)
        return;
    QString text = *report;
    // A package that can never be shown says why, under the five entries.
    const QString problem = ThemePackageProblem(path);
    if (!problem.isEmpty())
        text += t[330] + ":  " + problem + "\r\r";
    main_.TabSheet4->RMemo->setPlainText(text.replace('\r', '\n'));
    main_.setBackPage(0);
    main_.showPage(4);
    main_.setStatusRefreshPaused(false);
}

void ThemeCommands::pilbDownloadClick() {
    ShellOpen(Links[2]);
}

void ThemeCommands::padvbDownloadClick() {
    ShellOpen(Links[1]);
}

bool ThemeCommands::lvAdvancKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (main_.lvAdvancModel.hasSelection())
            padvbApplayClick();
        return true;
    case Qt::Key_Insert:
        padvbOpenClick();
        return true;
    case Qt::Key_Delete:
        if ((modifiers & Qt::ShiftModifier) && page_.padvbDelete->isEnabled())
            padvbDeleteClick();
        else if (page_.padvbRemPM1->isEnabled())
            padvbRemPM1Click();
        return true;
    case Qt::Key_I:
        padvbDownloadClick();
        return true;
    case Qt::Key_N:
        if (ctrl)
            padvbCreateClick();
        return true;
    case Qt::Key_O:
        if (ctrl)
            padvbOpenClick();
        return true;
    case Qt::Key_R:
        if (page_.padvbReport->isEnabled())
            padvbReportClick();
        return true;
    default:
        return main_.FormKeyDown(key, modifiers);
    }
}

void ThemeCommands::lvAdvancDrop(const QStringList& names) {
    const RefreshWhenDone refresh{*this};
    for (const QString& name : names) {
        if (IsFolder(name)) {
            RowModel* rows = &main_.lvAdvancModel;
            TSearchAndAddThread::Start(&main_, name, SearchThemePackages,
                                       [rows](const QString& folder) { SearchAndAddThemes(*rows, folder); });
            main_.statusPanels[0]->setText(main_.Language().LangText[48] + ": " + name + "/*.vlq");
        } else {
            AddThemePackage(main_.lvAdvancModel, name);
        }
    }
}

} // namespace dw
