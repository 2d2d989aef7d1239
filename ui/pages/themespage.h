#pragma once

#include <QHash>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include <utility>

class QLabel;

namespace dw {

class CaptionStrip;
class ThemePreviewMaker;
class GlyphButton;
class ReportView;
class RowModel;
class TLanguage;
class TitleLabel;

// Page 0: the installed themes under their tool bar.
class ThemesPage : public QWidget {
    Q_OBJECT
public:
    ThemesPage(RowModel* themes, QWidget* parent = nullptr);

    void applyLanguage(const TLanguage& lang, bool recycledThemes);
    void setGlyphs();
    // Glyph and hint of the remove button by whether Recycled holds packages.
    void updateRemoveButton(const TLanguage& lang, bool recycledThemes);
    QList<GlyphButton*> buttons() const;

    // The previews: made in the background once the page has been shown, kept per package.
    ThemePreviewMaker* previews() const { return previews_; }
    QPixmap preview(const QString& package) const { return thumbs_.value(package); }
    void updateSelectedPreview();

    TitleLabel* p1articlelabel;
    QWidget* padvTB;
    GlyphButton* padvbApplay;
    GlyphButton* padvbCreate;
    GlyphButton* padvbOpen;
    GlyphButton* padvbRemove;
    GlyphButton* padvbDelete;
    GlyphButton* padvbReport;
    GlyphButton* padvbDownload;
    CaptionStrip* LMDGlyphLabel3;
    ReportView* lvAdvanc;
    // Shown instead of an empty themes list: how to get a theme.
    QLabel* padvNoThemes;
    QMenu* padvlvPopup;
    QAction* padvPM0;
    QAction* padvPM1;
    QAction* padvPM2;
    QAction* padvPM3;
    QMenu* padvbRemPM;
    QAction* padvbRemPM1;
    QAction* padvbRemPM2;
    QString advOpenDialogFilter;
    QWidget* pPreview; // the selected theme, larger, beside the list
    QLabel* previewPicture;
    QLabel* previewName;
    QLabel* previewProgress; // how many previews are made, while they are being made

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The columns share the width the list is given: the date as wide as its text, the name (with
    // its preview) and the file half each of the rest.
    void fitColumns();
    void requestPreviews();
    void showProgress();

    RowModel* themes_;
    ThemePreviewMaker* previews_;
    QHash<QString, QPixmap> thumbs_;
    QString progressText_; // "%1 of %2" in the current language
    QString noPreviewText_;
    std::pair<int, int> progress_{0, 0}; // done, total
    bool shown_ = false;
};

} // namespace dw
