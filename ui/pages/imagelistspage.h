#pragma once

#include <QLabel>
#include <QMenu>
#include <QWidget>

class QFrame;

namespace dw {

class CaptionStrip;
class GlyphButton;
class ReportView;
class RowModel;
class TLanguage;
class TitleLabel;

// The preview of the selected picture: the picture stretched over the panel, or the panel's own
// caption where no picture covers it.
class PreviewImage : public QLabel {
    Q_OBJECT
public:
    explicit PreviewImage(QWidget* parent = nullptr);
    void setPicture(const QImage& image);
    void clearPicture();
    bool hasPicture() const { return !image_.isNull(); }
    const QImage& picture() const { return image_; }
    void setCaption(const QString& caption);
    QString caption() const { return caption_; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QImage image_;
    QString caption_;
};

// Page 1: the image lists on top, the pictures of the selected list with their preview below.
class ImageListsPage : public QWidget {
    Q_OBJECT
public:
    ImageListsPage(RowModel* lists, RowModel* pictures, QWidget* parent = nullptr);

    void applyLanguage(const TLanguage& lang, bool recycledLists);
    void setListGlyphs();
    void setPictureGlyphs();
    void updateRemoveButton(const TLanguage& lang, bool recycledLists);
    QList<GlyphButton*> buttons() const;

    TitleLabel* p2articlelabel;
    QWidget* pilTB;
    GlyphButton* pilbApplay;
    GlyphButton* pilbCreate;
    GlyphButton* pilbAdd;
    GlyphButton* pilbRemove;
    GlyphButton* pilbDelete;
    GlyphButton* pilbDownload;
    CaptionStrip* LMDGlyphLabel2;
    ReportView* lvILists;
    QMenu* pilILPM;
    QAction* pilILPM1;
    QAction* pilILPM2;
    QAction* pilILPM3;
    QAction* pilILPM4;
    QMenu* pilbRemPM;
    QAction* pilbRemPM1;
    QAction* pilbRemPM2;
    TitleLabel* p22articlelabel;

    GlyphButton* pilbIFAdd;
    GlyphButton* pilbIFRemove;
    GlyphButton* pilbIFWallPaper;
    GlyphButton* pilbIFMoveUp;
    GlyphButton* pilbIFMoveDown;
    QLabel* Label3; // under the add button
    QLabel* Label4; // remove
    QLabel* Label5; // set as wallpaper
    QLabel* Label1; // move up
    QLabel* Label2; // move down
    ReportView* lvILFiles;
    QMenu* pilIFPM;
    QAction* pilIFPM0;
    QAction* pilIFPM1;
    QAction* pilIFPM2;
    QAction* pilIFPM3;
    QAction* pilIFPM4;
    QAction* pilIFPM5;
    QFrame* pPrewiev;
    TitleLabel* p23articlelabel;
    PreviewImage* pilprewIMage;

    QString listOpenFilter;
    QString pictureOpenFilter;
};

} // namespace dw
