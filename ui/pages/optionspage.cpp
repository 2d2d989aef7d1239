/*
 * Builds the three option tabs and moves settings between the global Options and the controls.
 * LoadOptionsPage() fills the controls and SaveOptionsPage() writes them back. The display styles
 * per size range differ: a choice in cb2 goes into Options.ilgrDisplEdit at once, and saving
 * copies that to Options.ilgrDispl. applyLanguage() has to run before loading, because the combo
 * boxes are empty until then and would end up without a selection. The host callbacks are optional
 * and are tested before each call.
 */
#include "ui/pages/optionspage.h"

#include "core/options.h"
#include "core/startup.h"
#include "ui/language.h"
#include "ui/pages/poweroptions.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace dw {

// The lower bound belongs to a range and the upper one does not, so neighbours never overlap.
// Position 2 with the word "size" gives "200x150 <= size < 400x300". Positions outside 0 to 4 get
// the last, open-ended range.
QString SizeRangeLabel(int position, const QString& word) {
    switch (position) {
    case 0:
        return "100x75 > " + word;
    case 1:
        return "100x75 <= " + word + " < 200x150";
    case 2:
        return "200x150 <= " + word + " < 400x300";
    case 3:
        return "400x300 <= " + word + " < 800x600";
    case 4:
        return "800x600 <= " + word + " < 1024x768";
    default:
        return word + " => 1024x768";
    }
}

namespace {

QLabel* subTitle(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName("SubTitle");
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// The new controls are handed back through the reference parameters. The ranges allow from 1
// minute 0 seconds to 1440 minutes 59 seconds. A spin box clamps what it is given, so a stored 0
// minutes would show as 1 and be saved as 1.
QGroupBox* interval(QWidget* parent, QSpinBox*& min, QLabel*& minLabel, QSpinBox*& sec, QLabel*& secLabel) {
    auto* g = new QGroupBox(parent);
    auto* h = new QHBoxLayout(g);
    min = new QSpinBox(g);
    min->setRange(1, 1440);
    sec = new QSpinBox(g);
    sec->setRange(0, 59);
    minLabel = new QLabel(g);
    secLabel = new QLabel(g);
    h->addWidget(min);
    h->addWidget(minLabel);
    h->addSpacing(12);
    h->addWidget(sec);
    h->addWidget(secLabel);
    h->addStretch(1);
    return g;
}

} // namespace

OptionsPage::OptionsPage(QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    p3articlelabel = new TitleLabel(this);
    v->addWidget(p3articlelabel);
    PCOptions = new QTabWidget(this);
    PCOptions->setDocumentMode(true);
    v->addWidget(PCOptions, 1);

    // The tab pages are created without a parent because addTab() takes them over. Their order
    // matters: applyLanguage() sets the titles by index.
    tsPrg = new QWidget;
    {
        auto* l = new QVBoxLayout(tsPrg);
        lbOp1 = subTitle(tsPrg);
        cbsAbout = new QCheckBox(tsPrg);
        cbAutoRun = new QCheckBox(tsPrg);
        l->addWidget(lbOp1);
        l->addSpacing(6);
        l->addWidget(cbsAbout);
        l->addWidget(cbAutoRun);
        l->addStretch(1);
    }
    PCOptions->addTab(tsPrg, QString());

    tsAdv = new QWidget;
    {
        auto* l = new QGridLayout(tsAdv);
        lbOp2 = subTitle(tsAdv);
        rg1 = new RadioGroup(tsAdv);
        rg2 = new RadioGroup(tsAdv);
        gbTime = interval(tsAdv, seMin, lbmin, seSec, lbSec);
        l->addWidget(lbOp2, 0, 0, 1, 2);
        // The first group spans two rows, so the order group and the interval stand one above the
        // other beside it.
        l->addWidget(rg1, 1, 0, 2, 1);
        l->addWidget(rg2, 1, 1);
        l->addWidget(gbTime, 2, 1);
        gbPower = new PowerOptionsBox(tsAdv);
        l->addWidget(gbPower, 3, 0, 1, 2);
        // The empty row below takes the spare height and keeps the groups together at the top.
        l->setRowStretch(4, 1);
        l->setColumnStretch(0, 1);
        l->setColumnStretch(1, 1);
    }
    PCOptions->addTab(tsAdv, QString());

    tsSlS = new QWidget;
    {
        auto* l = new QGridLayout(tsSlS);
        l->setVerticalSpacing(4);
        lbOp3 = subTitle(tsSlS);
        rg11 = new RadioGroup(tsSlS);
        rg12 = new RadioGroup(tsSlS);
        gb1 = interval(tsSlS, semin1, lbmin1, sesec2, lbsec1);
        rg13 = new RadioGroup(tsSlS);
        cb1 = new QComboBox(tsSlS);
        tb1 = new QSlider(Qt::Horizontal, tsSlS);
        // The six positions match the cases of SizeRangeLabel() and serve as indexes into
        // Options.ilgrDisplEdit. Changing the range means changing those too.
        tb1->setRange(0, 5);
        tb1->setPageStep(1);
        tb1->setTickPosition(QSlider::TicksBelow);
        tb1->setTickInterval(1);
        plb1 = new QLabel(tsSlS);
        cb2 = new QComboBox(tsSlS);
        plb2 = new QLabel(tsSlS);
        plb3 = new QLabel(tsSlS);
        auto* styles = new QGridLayout();
        styles->addWidget(cb1, 0, 0, 1, 2);
        styles->addWidget(plb1, 1, 0, 1, 2);
        styles->addWidget(tb1, 2, 0, 1, 2);
        styles->addWidget(plb2, 3, 0, 1, 2);
        styles->addWidget(cb2, 4, 0, 1, 2);
        styles->setColumnStretch(1, 1);
        l->addWidget(lbOp3, 0, 0, 1, 2);
        l->addWidget(rg11, 1, 0, 2, 1);
        l->addWidget(rg12, 1, 1);
        l->addWidget(gb1, 2, 1);
        l->addWidget(rg13, 3, 0);
        l->addLayout(styles, 3, 1);
        l->addWidget(plb3, 4, 0, 1, 2);
        cbEachScreen = new QCheckBox(tsSlS);
        l->addWidget(cbEachScreen, 5, 0, 1, 2);
        l->setRowStretch(6, 1);
        l->setColumnStretch(0, 1);
        l->setColumnStretch(1, 1);
    }
    PCOptions->addTab(tsSlS, QString());

    // This signal also fires when the program moves the slider. That does no harm, since
    // tb1Change() only reads the settings.
    connect(tb1, &QSlider::valueChanged, this, &OptionsPage::tb1Change);
    // Only the user's choices: refilling the box for a language must not edit a style.
    connect(cb2, &QComboBox::activated, this, &OptionsPage::cb2Change);
    // One handler serves the three groups whose choice enables or disables other controls; it
    // works out the whole state anew each time.
    for (RadioGroup* g : {rg1, rg11, rg13})
        connect(g, &RadioGroup::changed, this, &OptionsPage::rg1Change);
    connect(sesec2, &QSpinBox::valueChanged, this, &OptionsPage::sesec2Change);
}

namespace {

// The order group and the interval group follow a change type: 0 never, 1 at start, 2 by timer.
void enableByChangeType(int type, QWidget* order, QWidget* group, QWidget* minutes, QWidget* seconds) {
    // Everything is switched off first, then on again as the type needs: type 1 enables the order
    // alone, type 2 the interval as well. Minutes and seconds are listed separately because a
    // child that was disabled explicitly stays disabled when its group is enabled.
    for (QWidget* w : {order, group, minutes, seconds})
        w->setEnabled(false);
    if (type != 0)
        order->setEnabled(true);
    if (type == 2)
        for (QWidget* w : {group, minutes, seconds})
            w->setEnabled(true);
}

// A control without a selection (a stored value outside its items) leaves the setting as it was.
void takeItem(std::uint8_t& setting, int item) {
    // With three styles in cb1, a stored 7 loads as index -1, and saving then keeps the 7 instead
    // of turning -1 into 255.
    if (item >= 0)
        setting = std::uint8_t(item);
}

} // namespace

// The states come from the controls and not from Options, which does not have the user's choice
// until it is saved. Item 0 of rg13 means one style from cb1; the other item means a style for
// each size range, picked with tb1 and cb2.
void OptionsPage::rg1Change() {
    enableByChangeType(rg1->itemIndex(), rg2, gbTime, seMin, seSec);
    enableByChangeType(rg11->itemIndex(), rg12, gb1, semin1, sesec2);
    const bool byRange = rg13->itemIndex() != 0;
    cb1->setEnabled(!byRange);
    tb1->setEnabled(byRange);
    cb2->setEnabled(byRange);
}

void OptionsPage::LoadOptionsPage() {
    if (host.setTimerIntervals)
        host.setTimerIntervals();
    if (host.showPage)
        host.showPage(Options.ActivePage);
    cbsAbout->setChecked(Options.ShowAboutWindow);
    cbAutoRun->setChecked(Options.RunAtStartup);
    rg1->setItemIndex(Options.advChType);
    rg2->setItemIndex(Options.advRandOrOrder);
    seMin->setValue(Options.advMin);
    seSec->setValue(Options.AdvSec);
    // Set here from the stored value, so the states are right whether or not setting the group's
    // item reported a change.
    enableByChangeType(Options.advChType, rg2, gbTime, seMin, seSec);
    gbPower->load();
    rg11->setItemIndex(Options.ilChType);
    rg12->setItemIndex(Options.ilRandOrOrder);
    semin1->setValue(Options.ilMin);
    sesec2->setValue(Options.ilSec);
    enableByChangeType(Options.ilChType, rg12, gb1, semin1, sesec2);
    rg13->setItemIndex(Options.ilShowType);
    const bool byRange = Options.ilShowType != 0;
    cb1->setEnabled(!byRange);
    tb1->setEnabled(byRange);
    cb2->setEnabled(byRange);
    // A stored style beyond the items clears the selection, which takeItem() later reads as "leave
    // unchanged".
    cb1->setCurrentIndex(Options.ilDisplType < cb1->count() ? Options.ilDisplType : -1);
    // The position is used as an array index, so a larger stored value is limited to the last
    // range, 5.
    tb1->setValue(std::min<int>(Options.LastPos, 5));
    // The slider reports only real changes. If it already stood at the loaded position, the label
    // and cb2 would keep their old contents without this call.
    tb1Change();
    cbEachScreen->setChecked(Options.ilEachScreen == 1);
}

// Groups and combo boxes go through takeItem() since they may have no selection; spin boxes, the
// slider and check boxes always hold a value and are stored directly.
void OptionsPage::SaveOptionsPage() {
    if (host.activePage)
        Options.ActivePage = host.activePage();
    Options.ShowAboutWindow = cbsAbout->isChecked();
    Options.RunAtStartup = cbAutoRun->isChecked();
    takeItem(Options.advChType, rg1->itemIndex());
    takeItem(Options.advRandOrOrder, rg2->itemIndex());
    Options.advMin = seMin->value();
    Options.AdvSec = std::uint8_t(seSec->value());
    gbPower->save();
    takeItem(Options.ilChType, rg11->itemIndex());
    takeItem(Options.ilRandOrOrder, rg12->itemIndex());
    Options.ilMin = semin1->value();
    Options.ilSec = std::uint8_t(sesec2->value());
    takeItem(Options.ilShowType, rg13->itemIndex());
    takeItem(Options.ilDisplType, cb1->currentIndex());
    Options.LastPos = std::uint8_t(tb1->value());
    // Here the styles edited per range become the ones in effect; until this line they stand only
    // in the working copy.
    Options.ilgrDispl = Options.ilgrDisplEdit;
    Options.ilEachScreen = cbEachScreen->isChecked() ? 1 : 0;

    RefreshStartupShortcut(Options.RunAtStartup);

    // Comes last, so that the host finds the new intervals already in Options.
    if (host.setTimerIntervals)
        host.setTimerIntervals();
}

// With the slider at 3 and item 2 chosen, entry 3 becomes 2, the style for pictures from 400x300
// to below 800x600. An empty selection stores nothing.
void OptionsPage::cb2Change() {
    const int item = cb2->currentIndex();
    if (item >= 0)
        Options.ilgrDisplEdit[std::size_t(tb1->value())] = std::uint8_t(item);
}

// Shows the range and its style for the slider's position. Before a language is set there is no
// word for the label, so nothing happens. Selecting the style from code does not emit activated(),
// so cb2Change() is not called and nothing is written back.
void OptionsPage::tb1Change() {
    if (!language)
        return;
    const int pos = tb1->value();
    plb1->setText(SizeRangeLabel(pos, language->LangText[124]));
    const int style = Options.ilgrDisplEdit[std::size_t(pos)];
    cb2->setCurrentIndex(style < cb2->count() ? style : -1);
}

// The address of the language is kept because tb1Change() reads it on later slider moves, so the
// object must outlive its use by this page.
void OptionsPage::applyLanguage(const TLanguage& lang) {
    language = &lang;
    const auto& t = lang.LangText;
    p3articlelabel->setText(":: " + t[60] + "::");
    for (int i = 0; i < 3; ++i)
        PCOptions->setTabText(i, NoAccel(t[121 + i] + "  "));
    lbOp1->setText(".:" + t[68] + " .");
    cbEachScreen->setText(t[520]);
    cbEachScreen->setToolTip(t[521]);
    lbOp2->setText(".:" + t[69] + " .");
    lbOp3->setText(".:" + t[70] + " .");
    cbsAbout->setText(NoAccel(t[112]));
    cbAutoRun->setText(NoAccel(t[113]));
    rg1->setTitle(t[139]);
    rg2->setTitle(t[140]);
    rg12->setTitle(t[140]);
    rg11->setTitle(t[147]);
    rg13->setTitle(t[148]);
    gbTime->setTitle(t[146]);
    gb1->setTitle(t[146]);
    lbmin->setText(t[149]);
    lbmin1->setText(t[149]);
    lbSec->setText(t[150]);
    lbsec1->setText(t[150]);
    plb2->setText(t[125]);
    gbPower->applyLanguage(lang);

    // The radio groups are refilled and keep the item that was selected.
    auto refill = [](RadioGroup* g, const QStringList& items) {
        const int was = g->itemIndex();
        g->setItems(items);
        g->setItemIndex(was);
    };
    // An item's position is the value that gets stored, and enableByChangeType() relies on it too.
    // Reordering these texts would change the meaning of saved settings.
    refill(rg1, {t[141], t[142], t[143]});
    refill(rg11, {t[141], t[142], t[143]});
    refill(rg2, {t[144], t[145]});
    refill(rg12, {t[144], t[145]});
    refill(rg13, {t[151], t[152]});
    // clear() drops the selection, so cb1's index is remembered and put back. cb2 needs no such
    // step: tb1Change() selects its item again from Options.ilgrDisplEdit.
    const int cb1Was = cb1->currentIndex();
    cb1->clear();
    cb2->clear();
    for (int i = 0; i < 3; ++i) {
        cb1->addItem(t[130 + i]);
        cb2->addItem(t[130 + i]);
    }
    cb1->setCurrentIndex(cb1Was);
    // Runs after both boxes are filled, since it checks the style against cb2's item count; it
    // also rebuilds the range label with the new word.
    tb1Change();
}

} // namespace dw
