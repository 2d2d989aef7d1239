/*
 * Supplies the small controls the pages share, with helpers for captions, file filters and button
 * names. RadioGroup keeps button ids equal to item positions; ColorBox keeps its custom entry last
 * and remembers the last real colour chosen. They differ in when they signal: RadioGroup reports
 * user clicks only, whereas FileNameEdit and ColorBox also report values set by code.
 */
#include "ui/widgets.h"

#include "resources/icons.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace dw {

TitleLabel::TitleLabel(QWidget* parent) : QLabel(parent) {
    setObjectName("TitleLabel");
    setFixedHeight(20);
    setIndent(6);
    QFont f = font();
    f.setBold(true);
    setFont(f);
}

CaptionStrip::CaptionStrip(QWidget* parent) : QLabel(parent) {
    setObjectName("CaptionStrip");
    setFixedHeight(14);
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    setFont(f);
}

GlyphButton::GlyphButton(int size, QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFixedSize(size, size);
    // Reached with Tab but not taken by a click: a click leaves the keyboard with the list whose
    // selection the command acts on.
    setFocusPolicy(Qt::TabFocus);
}

void GlyphButton::setGlyph(const QString& name) {
    glyph_ = name;
    const QPixmap pm = Glyph(name);
    setIcon(QIcon(pm));
    // The icon size follows the picture, so a glyph larger than the style's default is not shrunk.
    setIconSize(pm.size());
}

PageToolBar::PageToolBar(QWidget* parent) : QWidget(parent) {
    setObjectName("PageToolBar");
    setFixedHeight(40);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(3, 3, 3, 3);
    l->setSpacing(1);
}

GlyphButton* PageToolBar::addButton(const char* objectName, int width) {
    auto* b = new GlyphButton(34, this);
    b->setObjectName(objectName);
    b->setFixedWidth(width);
    static_cast<QHBoxLayout*>(layout())->addWidget(b);
    return b;
}

void PageToolBar::addGap(int width) {
    static_cast<QHBoxLayout*>(layout())->addSpacing(width);
}

// Call it after the last button: anything added later would land to the right of the stretch.
void PageToolBar::finish() {
    static_cast<QHBoxLayout*>(layout())->addStretch(1);
}

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent) {
    new QVBoxLayout(this);
    connect(&group_, &QButtonGroup::idClicked, this, [this] { emit changed(); });
}

// Ids are handed out from 0 in list order, which lets itemIndex and setItemIndex treat an id as a
// position. buttons() returns a list of its own, so removing buttons during the loop does not
// disturb it.
void RadioGroup::setItems(const QStringList& items) {
    for (QAbstractButton* b : group_.buttons()) {
        group_.removeButton(b);
        delete b;
    }
    int id = 0;
    for (const QString& text : items) {
        auto* b = new QRadioButton(NoAccel(text), this);
        group_.addButton(b, id++);
        layout()->addWidget(b);
    }
}

QStringList RadioGroup::items() const {
    QStringList out;
    // Undoes NoAccel: "R&&D" on a button is returned as "R&D".
    for (QAbstractButton* b : group_.buttons())
        out << b->text().replace("&&", "&");
    return out;
}

int RadioGroup::itemIndex() const {
    return group_.checkedId();
}

void RadioGroup::setItemIndex(int index) {
    if (QAbstractButton* b = group_.button(index)) {
        b->setChecked(true);
        return;
    }
    // An index with no button, such as -1, clears the selection. An exclusive group refuses to
    // uncheck its checked button, so the rule is lifted for the loop.
    group_.setExclusive(false);
    for (QAbstractButton* b : group_.buttons())
        b->setChecked(false);
    group_.setExclusive(true);
}

FileNameEdit::FileNameEdit(QWidget* parent) : QWidget(parent) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    edit_ = new QLineEdit(this);
    browse_ = new QToolButton(this);
    browse_->setText("...");
    l->addWidget(edit_);
    l->addWidget(browse_);
    connect(edit_, &QLineEdit::textChanged, this, [this] { emit changed(); });
    connect(browse_, &QToolButton::clicked, this, &FileNameEdit::browse);
}

void FileNameEdit::browse() {
    const QString file = QFileDialog::getOpenFileName(this, QString(), edit_->text(), QtFileFilter(filter_));
    if (!file.isEmpty())
        edit_->setText(file);
}

// Reads the filter as pairs of description and patterns; a last piece without a partner is
// dropped. "Images|*.bmp;*.jpg" becomes "Images (*.bmp *.jpg)". A description that already has a
// bracket is cut there and given the real patterns, since Qt takes them from the brackets.
QString QtFileFilter(const QString& windowsFilter) {
    const QStringList parts = windowsFilter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i];
        const QString patterns = QString(parts[i + 1]).replace(';', ' ');
        if (!desc.contains('('))
            desc += " (" + patterns + ")";
        else
            desc = desc.left(desc.indexOf('(')).trimmed() + " (" + patterns + ")";
        out << desc;
    }
    return out.join(";;");
}

ColorBox::ColorBox(QWidget* parent) : QComboBox(parent) {
    const struct {
        const char* name;
        QColor c;
    } colors[] = {
        {"Black", QColor(0, 0, 0)},      {"Maroon", QColor(128, 0, 0)},    {"Green", QColor(0, 128, 0)},
        {"Olive", QColor(128, 128, 0)},  {"Navy", QColor(0, 0, 128)},      {"Purple", QColor(128, 0, 128)},
        {"Teal", QColor(0, 128, 128)},   {"Gray", QColor(128, 128, 128)},  {"Silver", QColor(192, 192, 192)},
        {"Red", QColor(255, 0, 0)},      {"Lime", QColor(0, 255, 0)},      {"Yellow", QColor(255, 255, 0)},
        {"Blue", QColor(0, 0, 255)},     {"Fuchsia", QColor(255, 0, 255)}, {"Aqua", QColor(0, 255, 255)},
        {"White", QColor(255, 255, 255)}};
    for (const auto& c : colors) {
        QPixmap sw(14, 14);
        sw.fill(c.c);
        addItem(QIcon(sw), c.name, c.c);
    }
    addItem(QString()); // the custom colour, named when the language is applied
    askColor = [this](const QColor& current) {
        return QColorDialog::getColor(current, this);
    };
    // Connected after the list is filled, so the automatic selection of the first item is not
    // reported as a choice.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index == customIndex() && count() > 1) {
            // The custom item is already current here and carries no colour, so the dialog starts
            // from previous_. A valid answer goes through setColor, whose index change enters this
            // handler again and emits colorChosen; a cancelled one goes back silently.
            const QColor chosen = askColor ? askColor(itemData(previous_).value<QColor>()) : QColor();
            if (chosen.isValid()) {
                setColor(chosen);
            } else {
                const QSignalBlocker block(this);
                setCurrentIndex(previous_);
            }
            return;
        }
        previous_ = index;
        emit colorChosen();
    });
}

QColor ColorBox::color() const {
    return currentData().value<QColor>();
}

void ColorBox::setColor(const QColor& c) {
    // Drops transparency and any other colour model, because findData would not match such a
    // colour with the plain RGB entries.
    const QColor rgb = QColor::fromRgb(c.rgb() & 0xffffff);
    int i = findData(rgb);
    if (i < 0) {
        QPixmap sw(14, 14);
        sw.fill(rgb);
        // Inserting moves the current item; that is no choice of the user's.
        const QSignalBlocker block(this);
        insertItem(customIndex(), QIcon(sw), rgb.name(QColor::HexRgb).toUpper(), rgb);
        // The new entry pushes the custom item down by one. With the 17 starting items it lands at
        // index 16 and the custom item moves to 17.
        i = customIndex() - 1;
    }
    // Selecting the current index again emits nothing, so the signal is sent by hand.
    if (i == currentIndex())
        emit colorChosen();
    else
        setCurrentIndex(i);
}

void ColorBox::setCustomText(const QString& text) {
    setItemText(customIndex(), text);
}

// Blue comes first: red 22, green 122, blue 164 gives "$00A47A16".
QString ColorBox::colorText(const QColor& c) {
    return QString::asprintf("$00%02X%02X%02X", c.blue(), c.green(), c.red());
}

QString NoAccel(QString text) {
    return text.replace('&', "&&");
}

} // namespace dw

namespace dw {

void NameButtonsByHint(QWidget* root) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!b->text().isEmpty())
            continue;
        // The property marks names set by this function. A marked name is refreshed from the
        // current hint on a later call, while an unmarked one was given by hand and stays.
        if (!b->accessibleName().isEmpty() && !b->property("dwNamedByHint").toBool())
            continue;
        b->setAccessibleName(b->toolTip());
        b->setProperty("dwNamedByHint", true);
    }
}

} // namespace dw
