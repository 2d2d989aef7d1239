#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <functional>

namespace dw {

// A page title strip (":: Themes::").
class TitleLabel : public QLabel {
    Q_OBJECT
public:
    explicit TitleLabel(QWidget* parent = nullptr);
};

// The thin caption strip under a tool bar: small light text on a dark band.
class CaptionStrip : public QLabel {
    Q_OBJECT
public:
    explicit CaptionStrip(QWidget* parent = nullptr);
};

// A flat tool-bar button with a glyph; its hint is the tool-tip and the hover text of the status bar.
class GlyphButton : public QToolButton {
    Q_OBJECT
public:
    explicit GlyphButton(int size, QWidget* parent = nullptr);
    void setGlyph(const QString& resourceName);
    const QString& glyphName() const { return glyph_; }

private:
    QString glyph_;
};

// A page's tool bar: a row of 34-pixel glyph buttons with gaps between the groups.
class PageToolBar : public QWidget {
    Q_OBJECT
public:
    explicit PageToolBar(QWidget* parent = nullptr);
    GlyphButton* addButton(const char* objectName, int width = 34);
    void addGap(int width = 20);
    // Keeps the buttons at the left end.
    void finish();
};

// A titled group of radio buttons with an item index, refilled when the language changes.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit RadioGroup(QWidget* parent = nullptr);
    // Replaces the items; the selection is lost (callers put it back).
    void setItems(const QStringList& items);
    QStringList items() const;
    int itemIndex() const;
    void setItemIndex(int index);

signals:
    void changed();

private:
    QButtonGroup group_;
};

// A one-line file name box with a browse button; the filter is set before each use.
class FileNameEdit : public QWidget {
    Q_OBJECT
public:
    explicit FileNameEdit(QWidget* parent = nullptr);
    QString text() const { return edit_->text(); }
    void setText(const QString& t) { edit_->setText(t); }
    void setFilter(const QString& windowsFilter) { filter_ = windowsFilter; }
    const QString& filter() const { return filter_; }
    QLineEdit* lineEdit() { return edit_; }
    QToolButton* browseButton() { return browse_; }

signals:
    void changed();

private:
    void browse();
    QLineEdit* edit_;
    QToolButton* browse_;
    QString filter_;
};

// Turns a Windows dialog filter ("Themes (*.vlq)|*.vlq") into a Qt one ("Themes (*.vlq)").
QString QtFileFilter(const QString& windowsFilter);

// A list of named colours with a text form ("$00000000", the colour in BGR order as the builder
// shows it), and a last item that lets the user mix a colour of their own.
class ColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit ColorBox(QWidget* parent = nullptr);
    QColor color() const;
    // Chooses a colour; one that is not in the list yet is added before the custom item.
    void setColor(const QColor& c);
    void setCustomText(const QString& text);
    // The colour as text "$00BBGGRR".
    static QString colorText(const QColor& c);
    // How the custom colour is asked for; an invalid colour leaves the choice as it was.
    std::function<QColor(const QColor& current)> askColor;

signals:
    // A colour was chosen (from the list, as a custom colour or by setColor).
    void colorChosen();

private:
    int customIndex() const { return count() - 1; }
    int previous_ = 0;
};

// Escapes '&' so a caption shows exactly as given (no accelerator keys).
QString NoAccel(QString text);

} // namespace dw

namespace dw {

// Gives each button that shows no text of its own its hint as the name assistive technology reads
// out, again after every change of language. A name given by hand is kept.
void NameButtonsByHint(QWidget* root);

} // namespace dw
