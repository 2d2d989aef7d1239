#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QItemSelection;
class QThread;

namespace dw {

class ImageListsPage;
class RowModel;
class TLanguage;
struct PictureImportState;

// The commands of the image-list page: its buttons, menus, keys and drops, and the preview. The
// work on rows and files is below ui/ (imagelists/); this class turns events into those calls.
class ImageListsController : public QObject {
    Q_OBJECT
public:
    struct Host {
        std::function<const TLanguage&()> language;
        std::function<void()> switchOnImageListMode;                 // the scheduler's switch
        std::function<void(const QString&)> setStatus;               // status bar panel 0
        std::function<bool(int, Qt::KeyboardModifiers)> formKeyDown; // the window's own keys
    };

    // The owner deletes it before the page and the models.
    ImageListsController(ImageListsPage& page, RowModel& lists, RowModel& pictures, Host host);
    ~ImageListsController() override;

    // --- the lists view
    void lvIListsSelectItem(const QItemSelection& selected, const QItemSelection& deselected);
    void lvIListsEnter();
    void pilbApplayClick();
    void pilbCreateClick();
    void pilbAddClick();
    void pilbRemoveClick();
    void pilILPM3Click();
    void pilbRemPM2Click();
    void pilbDeleteClick();
    void pilbDownloadClick();
    void lvIListsEdited(int row, const QString& text);
    // True when the key is one of the view's commands (then the window does not see it).
    bool lvIListsKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void lvIListsDrop(const QStringList& names);
    void updateRemoveButton();

    // --- the pictures view and the preview
    void lvILFilesSelectItem(int row);
    void lvILFilesEnter();
    void pilbIFAddClick();
    void pilbIFRemoveClick();
    void pilbIFWallPaperClick();
    void pilbIFMoveUpClick();
    void pilbIFMoveDownClick();
    void pilIFPMPopup();
    void lvILFilesDblClick();
    void lvILFilesRowMoved(int row, int before);
    void pilprewIMageDblClick();
    // `consumed` is set when the view's own handling must not follow.
    bool lvILFilesKeyDown(int key, Qt::KeyboardModifiers modifiers, bool* consumed = nullptr);
    void lvILFilesDrop(const QStringList& names);

    // Accessible names from the hints; run after the language is applied.
    void applyLanguage();

    // Stops the running picture imports, keeping what they have read; false when none runs.
    bool stopImports();
    bool importing() const { return !imports_.empty(); }
    // A text the status bar shows instead of its own while an import runs or has just ended.
    QString statusOverride() const;

    // The open dialog (several existing files; filter in the system's "desc|patterns" form). Tests
    // put a stand-in here, since a modal dialog would wait for a user.
    std::function<QStringList(const QString& filter, const QString& folder)> chooseFiles;
    // The initial folder of the open dialog.
    QString ilOpenDialogFolder;

signals:
    // The preview has been updated for `path` (the decode runs on a worker thread).
    void previewShown(const QString& path);
    // A picture import has written its list (or ended without writing it).
    void importEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const TLanguage& lang() const { return host_.language(); }
    QString text(int slot) const;
    bool listsActive() const;
    int selectedList() const;
    void addListFiles();
    void removeLists(bool toRecycled);
    void showPreview(int row);
    void startPictureImport(const QString& folder, int list);
    void importReport(const PictureImportState& s);
    void message(const QString& text);
    void status(const QString& text);

    ImageListsPage& page_;
    RowModel& lists_;
    RowModel& pictures_;
    Host host_;
    int previewGeneration_ = 0;
    QString previewPath_;
    std::vector<QPointer<QThread>> previewThreads_;
    bool inCommand_ = false;

    struct Import {
        std::shared_ptr<std::atomic_bool> stop;
        QString folder;
        QString list;
    };
    std::vector<Import> imports_;
    QString importStatus_;
    QElapsedTimer importStatusShown_;
};

} // namespace dw
