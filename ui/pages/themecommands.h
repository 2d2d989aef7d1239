#pragma once

#include <QObject>
#include <QStringList>

class QFileDialog;
class QKeyEvent;

namespace dw {

class TfMain;
class ThemesPage;

// The theme page's commands: apply, create, open and restore, move to Recycled, delete, report,
// the download links, the view's keys and files dropped on it. The window is only the frame they
// act in.
class ThemeCommands : public QObject {
    Q_OBJECT
public:
    explicit ThemeCommands(TfMain& main);

    void UpdateThemeCommands(); // lvAdvancEnter
    void UpdateRemoveButton();
    void padvbApplayClick();
    void lvAdvancDblClick();
    void padvbCreateClick();
    void padvbOpenClick();
    void padvbRemoveClick();
    void padvbRemPM1Click();
    void padvbRemPM2Click();
    void padvbDeleteClick();
    void padvbReportClick();
    void pilbDownloadClick();
    void padvbDownloadClick();
    // True when the key was the view's own shortcut or the window's, so it goes no further.
    bool lvAdvancKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void lvAdvancDrop(const QStringList& names);

    QFileDialog* advOpenDialog;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Move to Recycled and Delete: every selected row, first in view order, goes.
    void removeSelected(bool toRecycled);
    void resetOpenDialog();

    TfMain& main_;
    ThemesPage& page_;
};

} // namespace dw
