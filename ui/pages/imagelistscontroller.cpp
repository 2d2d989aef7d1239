/*
 * Turns clicks, keys, drops and selection changes on a page of picture lists into commands on two
 * row models: one holds the lists, the other the pictures of the single selected list. A new
 * selection in the first model refills the second and previews its first picture. Previews are
 * decoded on threads of their own and folders are imported through search objects; a late preview
 * is told by its generation number, an import by its stop flag. While lists are added from files
 * or removed, inCommand_ mutes the selection handlers, so those commands lower it and then refresh
 * the page themselves.
 */
#include "ui/pages/imagelistscontroller.h"

#include "ui/pages/confirm.h"

#include "core/desktop.h"
#include "core/options.h"
#include "core/picture.h"
#include "core/rowmodel.h"
#include "imagelists/ilists.h"
#include "imagelists/listcommands.h"
#include "imagelists/pictureimport.h"
#include "imagelists/preview.h"
#include "imagelists/searchandadd.h"
#include "imagelists/wallpaper.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "ui/guard.h"
#include "ui/language.h"
#include "ui/pages/imagelistspage.h"
#include "ui/pages/listview.h"
#include "ui/widgets.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QThread>

namespace dw {

namespace {

// Texts of this page added to the language files.
constexpr int kImportProgress = 300;
// Takes the number of pictures as the first argument and the list's file name as the second, like
// the progress and stopped texts.
constexpr int kImportDone = 301;
constexpr int kImportStopped = 302;
constexpr int kNameTaken = 303;
constexpr int kBadName = 304;
constexpr int kNoPictureLine = 305;
constexpr int kImportLeftOut = 306;
// Takes the folder first and the list second; kImportRenamed takes them the other way round, so
// the two texts cannot share one call.
constexpr int kImportListGone = 462;
constexpr int kImportRenamed = 463;

// How long the end of an import stays in the status bar before the usual text returns.
constexpr int kImportStatusMs = 5000;

// Goes by the extension alone, in either case: "a.JpEg" passes, "a.png" and a name without
// extension do not. The file itself is not opened.
bool isPictureName(const QString& name) {
    const QString ext = ExtractFileExt(name).toUpper();
    return ext == ".BMP" || ext == ".JPG" || ext == ".JPEG";
}

QString withPattern(const QString& folder, const QString& pattern) {
    return folder + (folder.endsWith('/') ? "" : "/") + pattern;
}

// Runs `f` when the scope ends, also when an error leaves it.
template <typename F> struct AtExit {
    F f;
    // Destructors are noexcept by default, so an error thrown by f itself would end the program;
    // keep f to simple resets.
    ~AtExit() { f(); }
};
// Lets AtExit be declared from a lambda, whose type cannot be written out as F.
template <typename F> AtExit(F) -> AtExit<F>;

} // namespace

// The page and both models are held by reference and used again in the destructor, so they must
// outlive this object.
ImageListsController::ImageListsController(ImageListsPage& page, RowModel& lists, RowModel& pictures,
                                           Host host)
    : page_(page), lists_(lists), pictures_(pictures), host_(std::move(host)) {
    ilOpenDialogFolder = ProgramDir;
    // Can be replaced or emptied; callers take an empty function and an empty result alike as
    // nothing chosen. The dialog itself returns an empty list when it is cancelled.
    chooseFiles = [this](const QString& filter, const QString& folder) {
        return QFileDialog::getOpenFileNames(page_.window(), QString(), folder, QtFileFilter(filter));
    };

    lists_.setCaptionEditable(true);
    lists_.captionEdited = [this](int row, const QString& text) {
        Guarded([&] { lvIListsEdited(row, text); });
    };
    connect(lists_.selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& s, const QItemSelection& d) {
                Guarded([&] { lvIListsSelectItem(s, d); });
            });
    // Only newly selected rows count: with row 2 selected and row 5 added to it, s holds just row
    // 5 and that one is previewed. A change that only deselects does not get here, so the preview
    // stays.
    connect(pictures_.selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& s, const QItemSelection&) {
                if (!s.isEmpty() && !s.indexes().isEmpty())
                    Guarded([&] { lvILFilesSelectItem(s.indexes().first().row()); });
            });

    // Wires a signal to a command that takes no arguments; whatever the signal carries is dropped.
    // With this as context the connection ends with the controller, and slot is copied because the
    // lambda outlives this call.
    auto on = [this](auto* sender, auto signal, void (ImageListsController::*slot)()) {
        connect(sender, signal, this, [this, slot] { Guarded([&] { (this->*slot)(); }); });
    };
    ReportView* lv = page_.lvILists;
    ReportView* pv = page_.lvILFiles;
    lv->setCommandButtons({page_.pilbApplay, page_.pilbCreate, page_.pilbAdd, page_.pilbRemove,
                           page_.pilbDelete, page_.pilbDownload});
    pv->setCommandButtons({page_.pilbIFAdd, page_.pilbIFRemove, page_.pilbIFWallPaper, page_.pilbIFMoveUp,
                           page_.pilbIFMoveDown});
    // Button states depend on whether a view is active as well as on its selection, so these
    // signals refresh them even when no row changes.
    on(lv, &ReportView::entered, &ImageListsController::lvIListsEnter);
    on(lv, &ReportView::clicked, &ImageListsController::lvIListsEnter);
    on(pv, &ReportView::entered, &ImageListsController::lvILFilesEnter);
    on(pv, &ReportView::clicked, &ImageListsController::lvILFilesEnter);
    on(pv, &ReportView::doubleClicked, &ImageListsController::lvILFilesDblClick);
    on(page_.pilbApplay, &QToolButton::clicked, &ImageListsController::pilbApplayClick);
    on(page_.pilbCreate, &QToolButton::clicked, &ImageListsController::pilbCreateClick);
    on(page_.pilILPM1, &QAction::triggered, &ImageListsController::pilbCreateClick);
    on(page_.pilbAdd, &QToolButton::clicked, &ImageListsController::pilbAddClick);
    on(page_.pilILPM2, &QAction::triggered, &ImageListsController::pilbAddClick);
    // The button may open a menu first, while the menu entries wired below go straight to their
    // commands.
    on(page_.pilbRemove, &QToolButton::clicked, &ImageListsController::pilbRemoveClick);
    on(page_.pilILPM3, &QAction::triggered, &ImageListsController::pilILPM3Click);
    on(page_.pilbRemPM1, &QAction::triggered, &ImageListsController::pilILPM3Click);
    on(page_.pilbRemPM2, &QAction::triggered, &ImageListsController::pilbRemPM2Click);
    on(page_.pilbDelete, &QToolButton::clicked, &ImageListsController::pilbDeleteClick);
    on(page_.pilILPM4, &QAction::triggered, &ImageListsController::pilbDeleteClick);
    on(page_.pilbDownload, &QToolButton::clicked, &ImageListsController::pilbDownloadClick);
    on(page_.pilbIFAdd, &QToolButton::clicked, &ImageListsController::pilbIFAddClick);
    on(page_.pilIFPM0, &QAction::triggered, &ImageListsController::pilbIFAddClick);
    on(page_.pilbIFRemove, &QToolButton::clicked, &ImageListsController::pilbIFRemoveClick);
    on(page_.pilIFPM1, &QAction::triggered, &ImageListsController::pilbIFRemoveClick);
    on(page_.pilbIFWallPaper, &QToolButton::clicked, &ImageListsController::pilbIFWallPaperClick);
    on(page_.pilIFPM2, &QAction::triggered, &ImageListsController::pilbIFWallPaperClick);
    on(page_.pilbIFMoveUp, &QToolButton::clicked, &ImageListsController::pilbIFMoveUpClick);
    on(page_.pilIFPM4, &QAction::triggered, &ImageListsController::pilbIFMoveUpClick);
    on(page_.pilbIFMoveDown, &QToolButton::clicked, &ImageListsController::pilbIFMoveDownClick);
    on(page_.pilIFPM5, &QAction::triggered, &ImageListsController::pilbIFMoveDownClick);
    on(page_.pilIFPM, &QMenu::aboutToShow, &ImageListsController::pilIFPMPopup);
    on(page_.pilprewIMage, &PreviewImage::doubleClicked, &ImageListsController::pilprewIMageDblClick);

    lv->setDropHandler([this](const QStringList& names) { Guarded([&] { lvIListsDrop(names); }); });
    pv->setDropHandler([this](const QStringList& names) { Guarded([&] { lvILFilesDrop(names); }); });
    pv->setRowMoveHandler([this](int row, int before) { Guarded([&] { lvILFilesRowMoved(row, before); }); });
    // The filter sees a key before the view does, which lets eventFilter run a command and then
    // decide whether the view still gets the key.
    lv->installEventFilter(this);
    pv->installEventFilter(this);
}

// Connections made with this as context end by themselves, but the handlers set directly on the
// model and the views capture this and have to be cleared by hand. Waiting for the preview threads
// can hold up closing for as long as a decode still takes.
ImageListsController::~ImageListsController() {
    // The window goes after its commands: nothing may call them from now on.
    lists_.captionEdited = nullptr;
    page_.lvILists->setDropHandler(nullptr);
    page_.lvILFiles->setDropHandler(nullptr);
    page_.lvILFiles->setRowMoveHandler(nullptr);
    page_.lvILists->removeEventFilter(this);
    page_.lvILFiles->removeEventFilter(this);
    // A preview decode posts its result here; it must not outlive the receiver.
    for (const QPointer<QThread>& t : previewThreads_)
        if (t)
            t->wait();
}

QString ImageListsController::text(int slot) const {
    return lang().LangText[std::size_t(slot)];
}

// Callers read a negative row as no selection. With several lists selected this is still a single
// row, so commands that need exactly one also test selectedCount().
int ImageListsController::selectedList() const {
    return lists_.firstSelected();
}

bool ImageListsController::listsActive() const {
    return lists_.hasSelection() && page_.lvILists->isActive();
}

void ImageListsController::message(const QString& text) {
    MessageBox(text, CaptionDriftwall, MessageIcon::Information, page_.window());
}

void ImageListsController::status(const QString& text) {
    if (host_.setStatus)
        host_.setStatus(text);
}

// The key handlers answer whether a key is on their own list. Such a key never reaches the host,
// but returning consumed as false still passes it on to the view. Delete in the lists view, for
// example, runs its command and then goes to the view too; only a picture move with Shift and an
// arrow is held back.
bool ImageListsController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || (watched != page_.lvILists && watched != page_.lvILFiles))
        return QObject::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    bool listed = false;
    bool consumed = false;
    Guarded([&] {
        listed = watched == page_.lvILists ? lvIListsKeyDown(k->key(), k->modifiers())
                                           : lvILFilesKeyDown(k->key(), k->modifiers(), &consumed);
    });
    if (listed)
        return consumed;
    // Every other key is the window's first (page shortcuts, Esc), then the view's.
    return host_.formKeyDown && host_.formKeyDown(k->key(), k->modifiers());
}

// ---------------------------------------------------------------------------------------------
// The lists view

void ImageListsController::lvIListsSelectItem(const QItemSelection& selected, const QItemSelection&) {
    // Rows come and go while a command runs, and each change would refill the pictures and start a
    // decode. The command refreshes the page once when it is done.
    if (inCommand_)
        return;
    QString label = ".: " + text(63) + " ..";
    if (!selected.isEmpty() && lists_.selectedCount() == 1)
        label += lists_.caption(selectedList());
    page_.p22articlelabel->setText(label);
    // This refills pictures_ for the new selection, so the count tested next belongs to the new
    // list; the order matters.
    lvIListsEnter();
    if (pictures_.count() > 0) {
        lvILFilesEnter();
        showPreview(0);
    } else {
        page_.pilprewIMage->clearPicture();
    }
}

void ImageListsController::lvIListsEnter() {
    if (inCommand_)
        return;
    const bool one = lists_.selectedCount() == 1;
    // The pictures view only ever shows a list when exactly one is selected.
    FillPictureView(pictures_, lists_, one ? selectedList() : -1);
    const bool active = listsActive();
    // Remove stays usable with nothing selected as long as recycled lists exist, because the
    // button then opens a menu that also offers to add them back. The entries that remove
    // something need a selection in the active view.
    page_.pilbRemove->setEnabled(RecycledListsExist() || active);
    page_.pilbRemPM1->setEnabled(active);
    page_.pilbDelete->setEnabled(active);
    page_.pilILPM3->setEnabled(active);
    page_.pilILPM4->setEnabled(active);
    page_.pilbApplay->setEnabled(one && active);
    lvILFilesEnter();
}

void ImageListsController::pilbApplayClick() {
    const int row = selectedList();
    if (row < 0)
        return;
    SetCurrentList(lists_, row, pictures_);
    if (host_.switchOnImageListMode)
        host_.switchOnImageListMode();
}

// The new row is scrolled into view and focused before its name editor opens. The typed name comes
// back through captionEdited to lvIListsEdited.
void ImageListsController::pilbCreateClick() {
    const int row = CreateList(lists_);
    const QModelIndex index = lists_.index(row, 0);
    page_.lvILists->scrollTo(index);
    page_.lvILists->setFocus();
    page_.lvILists->edit(index);
}

void ImageListsController::lvIListsEdited(int row, const QString& edited) {
    if (row < 0 || row >= lists_.count())
        return;
    // Read before the rename, because column 1 holds the list's path and changes with it; the old
    // path is what finds the imports still running into this list.
    const QString renamedFrom = lists_.subItem(row, 1);
    switch (RenameList(lists_, row, edited)) {
    case RenameOutcome::NameTaken:
        message(text(kNameTaken).arg(RenamedListName(edited)));
        break;
    case RenameOutcome::BadName:
        message(text(kBadName).arg(edited));
        break;
    case RenameOutcome::Renamed:
        // An import into the list under way adds its pictures under the new name.
        for (Import& i : imports_)
            if (i.list == renamedFrom)
                i.list = lists_.subItem(row, 1);
        // The heading names a list only while it is the single selected one, so renaming another
        // row leaves it alone.
        if (lists_.selectedCount() == 1 && selectedList() == row)
            page_.p22articlelabel->setText(".: " + text(63) + " .." + lists_.caption(row));
        break;
    case RenameOutcome::Unchanged:
        break;
    }
}

void ImageListsController::addListFiles() {
    const QStringList files =
        chooseFiles ? chooseFiles(text(106) + " (*.lst)|*.lst", ilOpenDialogFolder) : QStringList();
    if (!files.isEmpty()) {
        // The earlier value is put back rather than plain false, so a caller that had already
        // raised the flag keeps it raised.
        const bool was = inCommand_;
        inCommand_ = true;
        // The flag has to drop at the end of this block: lvIListsEnter below returns at once while
        // it is up, and the pictures and buttons would keep their old state.
        AtExit restore{[&] {
            inCommand_ = was;
        }};
        AddListFiles(lists_, files);
    }
    updateRemoveButton();
    // Added rows are put in the order the view is currently sorted by. This also runs after a
    // cancelled dialog.
    const HeaderSortState& s = lists_.sortState();
    lists_.sortRows([&s](const ListRow& a, const ListRow& b) { return lvIListsCompare(a, b, s); });
    lvIListsEnter();
}

void ImageListsController::pilbAddClick() {
    addListFiles();
}

// With recycled lists about, the click only opens the menu, and its entries lead to pilILPM3Click
// or pilbRemPM2Click. Otherwise there is nothing to choose and the removal starts at once.
void ImageListsController::pilbRemoveClick() {
    if (RecycledListsExist())
        page_.pilbRemPM->popup(page_.pilbRemove->mapToGlobal(QPoint(16, 32)));
    else
        pilILPM3Click();
}

// Serves both ways out: true for Remove, and false for Delete, which has asked the user
// beforehand. The question is not repeated here.
void ImageListsController::removeLists(bool toRecycled) {
    {
        // The inner block lowers the flag before lvIListsSelectItem is called; with the flag still
        // up that call would do nothing and a removed list's pictures would stay on show.
        inCommand_ = true;
        AtExit restore{[&] {
            inCommand_ = false;
        }};
        RemoveSelectedLists(lists_, toRecycled);
    }
    page_.lvILists->viewport()->update();
    // The recycled lists may have just gained their first entry, which changes what the Remove
    // button offers.
    if (toRecycled)
        updateRemoveButton();
    // The selection moved while the rows went: the page follows it once, now.
    QItemSelection now;
    // With no row left selected, now stays empty, and the handler then shows the plain heading
    // without a list name.
    if (lists_.hasSelection())
        now.select(lists_.index(selectedList(), 0), lists_.index(selectedList(), 0));
    lvIListsSelectItem(now, {});
}

void ImageListsController::pilILPM3Click() {
    removeLists(true);
}

// Reuses the ordinary add command with the dialog pointed at the recycled lists. The folder goes
// back to ProgramDir when the scope ends, so the next normal add does not open there, even after
// an error.
void ImageListsController::pilbRemPM2Click() {
    ilOpenDialogFolder = ImageListsFolder() + "/Recycled";
    AtExit restore{[&] {
        ilOpenDialogFolder = ProgramDir;
    }};
    addListFiles();
}

void ImageListsController::pilbDeleteClick() {
    QStringList names;
    for (int i : lists_.selectedRows())
        names << lists_.caption(i);
    // The empty test comes first, so no question appears when nothing is selected. Two lists
    // called Sea and Hills are asked about as "Sea, Hills".
    if (names.isEmpty() ||
        !ConfirmForGood(page_.window(), lang(), lang().LangText[426].arg(names.join(", "))))
        return;
    removeLists(false);
}

void ImageListsController::pilbDownloadClick() {
    ShellOpen(Links[2]);
}

// Returns true for every key in the table, even when its button is disabled or Ctrl is missing. A
// plain N does nothing here, yet it is kept from the host and goes on to the view.
bool ImageListsController::lvIListsKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (page_.pilbApplay->isEnabled())
            pilbApplayClick();
        return true;
    case Qt::Key_Insert:
        pilbAddClick();
        return true;
    case Qt::Key_Delete:
        // The Delete key tests the menu entry pilbRemPM1 and not the button pilbRemove, since the
        // button is also enabled by recycled lists alone, with nothing selected to remove.
        if ((modifiers & Qt::ShiftModifier) && page_.pilbDelete->isEnabled())
            pilbDeleteClick();
        else if (page_.pilbRemPM1->isEnabled())
            pilbRemoveClick();
        return true;
    case Qt::Key_N:
        if (ctrl)
            pilbCreateClick();
        return true;
    case Qt::Key_O:
        if (ctrl)
            pilbAddClick();
        return true;
    default:
        return false;
    }
}

// Folders are searched for lists through a search object, and .lst files are added directly. Other
// files are passed over silently.
void ImageListsController::lvIListsDrop(const QStringList& names) {
    for (const QString& name : names) {
        if (IsFolder(name)) {
            TSearchAndAddThread::Start(this, name, SearchImageLists, [this](const QString& folder) {
                if (SearchAndAddLists(lists_, folder) == 0)
                    MessageBox(QString(text(430)).replace("%1", folder), CaptionDriftwall,
                               MessageIcon::Information);
            });
            status(text(48) + ": " + withPattern(name, "*.lst"));
        } else if (ExtractFileExt(name).toUpper() == ".LST") {
            AddListFile(lists_, name);
        }
    }
}

void ImageListsController::updateRemoveButton() {
    page_.updateRemoveButton(lang(), RecycledListsExist());
    // Copied from the tooltip after the page's own update, so it follows any change made there.
    page_.pilbRemove->setAccessibleName(page_.pilbRemove->toolTip());
}

// ---------------------------------------------------------------------------------------------
// The pictures view and the preview

void ImageListsController::lvILFilesEnter() {
    const bool active = pictures_.hasSelection() && page_.lvILFiles->isActive();
    for (GlyphButton* b :
         {page_.pilbIFRemove, page_.pilbIFWallPaper, page_.pilbIFMoveUp, page_.pilbIFMoveDown})
        b->setEnabled(active);
    // Adding stays possible without a selection, and even without a list: pilbIFAddClick then
    // creates one.
    page_.pilbIFAdd->setEnabled(true);
    ReportView* v = page_.lvILFiles;
    // Gives a view that has the keyboard focus a selected row to work on. Selecting row 0 fires
    // selectionChanged, which leads back into this method, but by then there is a selection and it
    // goes no further.
    if (pictures_.count() > 0 && v->isVisible() && v->isEnabled() && v->hasFocus() &&
        !pictures_.hasSelection() && pictures_.focused() != 0)
        pictures_.select(0);
}

void ImageListsController::lvILFilesSelectItem(int row) {
    lvILFilesEnter();
    showPreview(row);
}

// Clears the old picture at once, then decodes on a thread and shows the result when it comes
// back. A row outside the model leaves the preview blank.
void ImageListsController::showPreview(int row) {
    PreviewImage* image = page_.pilprewIMage;
    image->clearPicture();
    image->repaint();
    if (row < 0 || row >= pictures_.count())
        return;
    // If row 3 is chosen as generation 7 and row 4 as generation 8 before the first decode ends,
    // result 7 finds 8 in previewGeneration_ and is dropped, whichever thread finishes first.
    const int generation = ++previewGeneration_;
    const QString path = pictures_.caption(row);
    previewPath_ = path;
    // A preview widget that has not been laid out yet may be tiny or empty; the decoder is still
    // asked for at least 64 by 64.
    const QSize target(std::max(image->width(), 64), std::max(image->height(), 64));
    // A 24-megapixel photo takes a while even scaled: the window stays responsive meanwhile, and a
    // newer selection makes this result stale.
    QThread* t = QThread::create([this, generation, path, target] {
        PreviewPicture p;
        // An exception leaving the thread's function would end the program. After an error p keeps
        // its default contents and is posted like any other result.
        try {
            p = LoadPreview(path, target);
        } catch (...) {
        }
        // Widgets may only be touched on the window's thread, so the result is queued to this
        // object and the lambda carries its own copies of path and picture.
        QMetaObject::invokeMethod(
            this,
            [this, generation, path, p] {
                if (generation != previewGeneration_)
                    return;
                switch (p.kind) {
                case PreviewPicture::Failed:
                    page_.pilprewIMage->clearPicture();
                    page_.pilprewIMage->repaint();
                    page_.pilprewIMage->setCaption("Error.:.");
                    break;
                case PreviewPicture::Picture:
                    page_.pilprewIMage->setPicture(p.image);
                    if (!p.jpeg)
                        page_.pilprewIMage->setCaption(text(76));
                    break;
                case PreviewPicture::Nothing:
                    break;
                }
                // Sent for a failed or empty preview as well, but not for a stale one.
                emit previewShown(path);
            },
            Qt::QueuedConnection);
    });
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    // Finished threads delete themselves, which turns their QPointer null. Dropping those entries
    // here keeps the vector from growing with every selection, and the destructor waits only for
    // what is left.
    std::erase_if(previewThreads_, [](const QPointer<QThread>& p) { return p.isNull(); });
    previewThreads_.push_back(t);
    t->start();
}

void ImageListsController::pilbIFAddClick() {
    // With no list at all, the click creates one and opens its name editor instead of asking for
    // pictures; the user then clicks again to add them.
    if (lists_.count() == 0) {
        pilbCreateClick();
        return;
    }
    const QStringList files =
        chooseFiles
            ? chooseFiles(text(107) + " (*.bmp, *.jpg, *.jpeg)|*.bmp;*.jpg;*.jpeg", ilOpenDialogFolder)
            : QStringList();
    if (files.isEmpty())
        return;
    // With several lists selected, the pictures go into the one selectedList() returns; with none
    // selected the chosen files are not added.
    const int row = selectedList();
    if (row < 0)
        return;
    // Every good picture goes in; the user hears once which were left out and why.
    const QVector<LeftOutPicture> leftOut = AddPictures(lists_, row, pictures_, files);
    lvILFilesEnter();
    if (leftOut.isEmpty())
        return;
    QStringList which;
    for (const LeftOutPicture& p : leftOut)
        which << QString(text(428)).replace("%1", p.file).replace("%2", p.reason);
    MessageBox(QString(text(427)).replace("%1", which.join("; ")), CaptionDriftwall, MessageIcon::Warning);
}

void ImageListsController::pilbIFRemoveClick() {
    const int row = selectedList();
    const int picture = pictures_.firstSelected();
    if (row < 0 || picture < 0)
        return;
    if (RemovePicture(lists_, row, pictures_, picture) == RemovePictureOutcome::NotFound)
        message(text(kNoPictureLine));
    lvILFilesEnter();
}

void ImageListsController::pilbIFWallPaperClick() {
    const int row = selectedList();
    const int picture = pictures_.firstSelected();
    if (row < 0 || picture < 0)
        return;
    SetCurrentPicture(lists_, row, pictures_, picture);
    if (host_.switchOnImageListMode)
        host_.switchOnImageListMode();
}

void ImageListsController::pilbIFMoveUpClick() {
    const int row = selectedList();
    const int picture = pictures_.firstSelected();
    if (row >= 0 && picture >= 0)
        MovePictureUp(lists_, row, pictures_, picture);
    lvILFilesEnter();
}

void ImageListsController::pilbIFMoveDownClick() {
    const int row = selectedList();
    const int picture = pictures_.firstSelected();
    if (row >= 0 && picture >= 0)
        MovePictureDown(lists_, row, pictures_, picture);
    lvILFilesEnter();
}

// Runs each time the menu is about to open, so its entries follow the same rule as the buttons at
// that moment.
void ImageListsController::pilIFPMPopup() {
    const bool active = pictures_.hasSelection() && page_.lvILFiles->isActive();
    for (QAction* a : {page_.pilIFPM1, page_.pilIFPM2, page_.pilIFPM4, page_.pilIFPM5})
        a->setEnabled(active);
    page_.pilIFPM0->setEnabled(true);
    page_.pilIFPM3->setEnabled(true);
}

void ImageListsController::lvILFilesDblClick() {
    if (pictures_.selectedCount() == 1)
        pilbIFWallPaperClick();
}

void ImageListsController::lvILFilesRowMoved(int row, int before) {
    const int list = selectedList();
    if (list < 0)
        return;
    // The new order goes into the list file, so the scheduler follows what the user sees.
    MovePictureTo(lists_, list, pictures_, row, before);
    lvILFilesEnter();
}

void ImageListsController::pilprewIMageDblClick() {
    if (!page_.pilprewIMage->hasPicture())
        return;
    // The preview holds a scaled copy; the wallpaper gets the picture at its own size.
    QImage picture = LoadFullPicture(previewPath_);
    // The file may have gone or become unreadable since it was previewed; the scaled copy on
    // screen is used then.
    if (picture.isNull())
        picture = page_.pilprewIMage->picture();
    QImage bitmap(picture.size(), QImage::Format_RGB32);
    // RGB32 has no transparency, so see-through parts of the picture come out black.
    bitmap.fill(Qt::black);
    {
        // The painter must be finished before the bitmap is written, hence the block of its own.
        QPainter p(&bitmap);
        p.drawImage(0, 0, picture);
    }
    ForceDirectories(ExtractFileDir(WallpaperBitmap()));
    WriteBitmap24(WallpaperBitmap(), bitmap);
    TurnActiveDesktopOff();
    SetWallpaperFromPicture(WallpaperBitmap());
}

// Returns whether the key is on this view's list. consumed is set only when Shift with an arrow
// moves a picture; without it the view would act on the arrow as well. Plain arrows return true
// with consumed untouched, so the view still moves its selection.
bool ImageListsController::lvILFilesKeyDown(int key, Qt::KeyboardModifiers modifiers, bool* consumed) {
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (page_.pilbIFWallPaper->isEnabled())
            pilbIFWallPaperClick();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        GlyphButton* button = key == Qt::Key_Up ? page_.pilbIFMoveUp : page_.pilbIFMoveDown;
        if (shift && button->isEnabled()) {
            if (key == Qt::Key_Up)
                pilbIFMoveUpClick();
            else
                pilbIFMoveDownClick();
            if (consumed)
                *consumed = true;
        }
        return true;
    }
    case Qt::Key_Delete:
        if (page_.pilbIFRemove->isEnabled())
            pilbIFRemoveClick();
        return true;
    case Qt::Key_O:
        if (modifiers & Qt::ControlModifier)
            pilbIFAddClick();
        return true;
    case Qt::Key_Insert:
        pilbIFAddClick();
        return true;
    default:
        return false;
    }
}

void ImageListsController::lvILFilesDrop(const QStringList& names) {
    // The lists view is disabled while the names are handled, because the target row is read from
    // its selection for each name; the guard enables it again on every way out.
    page_.lvILists->setEnabled(false);
    AtExit enable{[&] {
        page_.lvILists->setEnabled(true);
    }};
    for (const QString& name : names) {
        const bool folder = IsFolder(name);
        // Read anew for each name: if a folder and a.jpg are dropped with no list selected, the
        // folder creates and selects a list, and a.jpg then goes into that same list.
        int row = selectedList();
        // With no list to add to, the pictures get a list of their own, as adding them would.
        if (row < 0 && (folder || isPictureName(name))) {
            row = CreateList(lists_, folder ? ListNameForFolder(name) : QString());
            lists_.select(row);
        }
        if (row < 0)
            continue;
        if (folder) {
            startPictureImport(name, row);
        } else {
            AddPictureToList(lists_, row, name, false, nullptr);
        }
        FillPictureView(pictures_, lists_, selectedList());
    }
}

void ImageListsController::startPictureImport(const QString& folder, int list) {
    // The shared flag both stops the import and identifies it. Entries are matched by pointer, not
    // by value, so two imports of the same folder stay apart.
    auto stop = std::make_shared<std::atomic_bool>(false);
    // The list is remembered by path, because row numbers shift when lists are sorted or removed.
    const QString listPath = lists_.subItem(list, 1);
    imports_.push_back({stop, folder, listPath});
    importStatus_ = text(48) + ": " + withPattern(folder, "*.bmp|*.jpg|*.jpeg");
    status(importStatus_);
    auto work = std::make_unique<PictureFolderImport>(
        lists_, pictures_, listPath, stop, this, [this](const PictureImportState& s) { importReport(s); });
    // Gives the import the list's present path: lvIListsEdited rewrites the entry on a rename, so
    // later pictures go to the renamed list. An empty string means the import is no longer
    // registered.
    work->setListFinder([this, stop](const QString&) {
        for (const Import& i : imports_)
            if (i.stop == stop)
                return i.list;
        return QString();
    });
    TSearchAndAddThread* t = TSearchAndAddThread::Start(this, folder, SearchPictures, std::move(work));
    connect(t, &TSearchAndAddThread::scanEnded, this,
            [this, stop, folder, listPath](bool ok, const QString& error) {
                // The present path has to be looked up before the entry is erased; afterwards only
                // the path from the start would be known.
                QString now = listPath;
                for (const Import& i : imports_)
                    if (i.stop == stop)
                        now = i.list;
                std::erase_if(imports_, [&](const Import& i) { return i.stop == stop; });
                importStatusShown_.start();
                if (ok && now != listPath) {
                    importStatus_ = text(kImportRenamed).arg(ExtractFileName(now), folder);
                    status(importStatus_);
                } else if (!ok && !error.isEmpty()) {
                    // The pictures read are lost only with their list; the user hears of it either way.
                    bool listThere = false;
                    // Looks for the list by its present path. If it is still there the error is
                    // shown as it came; otherwise the message names the folder and the list that
                    // has gone.
                    for (int r = 0; r < lists_.count() && !listThere; ++r)
                        listThere = lists_.subItem(r, 1) == now;
                    importStatus_ =
                        listThere ? error : text(kImportListGone).arg(folder, ExtractFileName(now));
                    status(importStatus_);
                    message(importStatus_);
                }
                emit importEnded();
            });
}

// Called for progress and for the end alike. The count of pictures left out is added only to the
// final text, and only when it is above zero.
void ImageListsController::importReport(const PictureImportState& s) {
    const QString list = ExtractFileName(s.list);
    const QString n = QString::number(s.added);
    if (!s.done)
        importStatus_ = text(kImportProgress).arg(n, list);
    else
        importStatus_ = text(s.stopped ? kImportStopped : kImportDone).arg(n, list);
    if (s.done && s.skipped > 0)
        importStatus_ += ", " + text(kImportLeftOut).arg(s.skipped);
    // Each report restarts the clock, so the time the text stays up counts from the latest one.
    importStatusShown_.start();
    status(importStatus_);
}

// Only raises the flags and returns without waiting; each entry stays in imports_ until its
// scanEnded arrives. A second call in the meantime therefore returns true again.
bool ImageListsController::stopImports() {
    if (imports_.empty())
        return false;
    for (const Import& i : imports_)
        i.stop->store(true);
    return true;
}

// An empty result means the usual status text applies. The import text holds while an import runs
// and for 5000 ms after the last report: at 4999 ms it is still returned, at 5000 ms no longer.
// Before the first import the timer is not valid and nothing is overridden.
QString ImageListsController::statusOverride() const {
    if (importing() || (importStatusShown_.isValid() && importStatusShown_.elapsed() < kImportStatusMs))
        return importStatus_;
    return {};
}

// Has to run after the page has put its own texts in the new language, since the button names are
// copied from the tooltips.
void ImageListsController::applyLanguage() {
    for (GlyphButton* b : page_.buttons())
        b->setAccessibleName(b->toolTip());
    page_.lvILists->setAccessibleName(text(59));
    page_.lvILFiles->setAccessibleName(text(63));
    page_.pilprewIMage->setAccessibleName(text(64));
    // The page's texts put the plain heading back; a chosen list keeps its name in it.
    if (lists_.selectedCount() == 1)
        page_.p22articlelabel->setText(".: " + text(63) + " .." + lists_.caption(selectedList()));
}

} // namespace dw
