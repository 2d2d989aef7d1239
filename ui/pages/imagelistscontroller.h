#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QFileDialog;
class QItemSelection;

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
        std::function<void()> switchOnImageListMode;   // the scheduler's switch
        std::function<void(const QString&)> setStatus; // status bar panel 0
    };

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
    bool lvILFilesKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void lvILFilesDrop(const QStringList& names);

    // Accessible names from the hints; run after the language is applied.
    void applyLanguage();

    // Stops the running picture imports, keeping what they have read; false when none runs.
    bool stopImports();
    bool importing() const { return !imports_.empty(); }
    // A text the status bar shows instead of its own while an import runs or has just ended.
    QString statusOverride();

    QFileDialog* ilOpenDialog;

signals:
    // The preview has been updated for `path` (the decode runs on a worker thread).
    void previewShown(const QString& path);
    // A picture import has written its list (or ended with an error).
    void importEnded();

private:
    const TLanguage& lang() const { return host_.language(); }
    QString text(int slot) const;
    bool listsActive() const;
    // Shows the open dialog; the chosen files, or none when cancelled.
    QStringList chooseFiles(const QString& windowsFilter, const QString& title);
    int selectedList() const;
    void showPreview(int row);
    void importReport(const PictureImportState& s);
    void message(const QString& text);

    ImageListsPage& page_;
    RowModel& lists_;
    RowModel& pictures_;
    Host host_;
    int previewGeneration_ = 0;
    QString previewPath_;

    struct Import {
        std::shared_ptr<std::atomic_bool> stop;
        QString folder;
        QString list;
    };
    std::vector<Import> imports_;
    QString importStatus_;
    int importStatusTicks_ = 0;
};

} // namespace dw
