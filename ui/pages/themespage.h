#pragma once

#include <QMenu>
#include <QWidget>

class QLabel;

namespace dw {

class CaptionStrip;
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
};

} // namespace dw
