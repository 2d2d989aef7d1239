#include "ui/pages/poweroptions.h"

#include "core/options.h"
#include "platform/desktopobject.h"
#include "platform/errors.h"
#include "platform/lockscreen.h"
#include "player/pausereasons.h"
#include "ui/language.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

namespace dw {

PowerOptionsBox::PowerOptionsBox(QWidget* parent) : QGroupBox(parent) {
    auto* l = new QGridLayout(this);
    l->setVerticalSpacing(2);
    cbBattery = new QCheckBox(this);
    cbSaver = new QCheckBox(this);
    cbFullScreen = new QCheckBox(this);
    cbLockScreen = new QCheckBox(this);
    lbLockScreenNote = new QLabel(this);
    lbLockScreenNote->setWordWrap(true);
    lbLockScreenNote->hide();
    lbFrameRate = new QLabel(this);
    cbFrameRate = new QComboBox(this);
    cbFrameRate->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    lbFrameRate->setBuddy(cbFrameRate);
    l->addWidget(cbBattery, 0, 0);
    l->addWidget(cbSaver, 0, 1);
    l->addWidget(cbFullScreen, 1, 0, 1, 2);
    l->addWidget(cbLockScreen, 2, 0, 1, 2);
    l->addWidget(lbLockScreenNote, 3, 0, 1, 2);
    auto* rate = new QHBoxLayout();
    rate->addWidget(lbFrameRate);
    rate->addWidget(cbFrameRate);
    rate->addStretch(1);
    l->addLayout(rate, 4, 0, 1, 2);
    l->setColumnStretch(0, 1);
    l->setColumnStretch(1, 1);
}

void PowerOptionsBox::applyLanguage(const TLanguage& lang) {
    const auto& t = lang.LangText;
    setTitle(t[TextPowerTitle]);
    cbBattery->setText(NoAccel(t[TextPauseOnBattery]));
    cbSaver->setText(NoAccel(t[TextPauseOnPowerSaver]));
    cbFullScreen->setText(NoAccel(t[TextPauseOnFullScreen]));
    cbLockScreen->setText(NoAccel(t[TextLockScreen]));
    // The setting stays as stored for a desktop where it does something; here it says why not.
    QString desktop;
    try {
        desktop = CurrentDesktopBackend().name();
    } catch (const Error&) {
    }
    const QString note = LockScreenNote(desktop, [&](int slot) { return t[std::size_t(slot)]; });
    lbLockScreenNote->setText(note);
    lbLockScreenNote->setVisible(!note.isEmpty());
    cbLockScreen->setEnabled(note.isEmpty());
    lbFrameRate->setText(t[TextFrameRate]);
    const int was = cbFrameRate->currentIndex();
    cbFrameRate->clear();
    for (int fps : kFrameRateCaps)
        cbFrameRate->addItem(fps == 0 ? t[TextFrameRateFull] : QString::number(fps), fps);
    cbFrameRate->setCurrentIndex(was);
}

void PowerOptionsBox::load() {
    cbBattery->setChecked(Options.advPauseOnBattery);
    cbSaver->setChecked(Options.advPauseOnPowerSaver);
    cbFullScreen->setChecked(Options.advPauseOnFullScreen);
    cbLockScreen->setChecked(Options.advLockScreen);
    // A stored cap the box does not offer leaves no item chosen, and the setting as it is.
    cbFrameRate->setCurrentIndex(cbFrameRate->findData(Options.advFrameRate));
}

void PowerOptionsBox::save() {
    Options.advPauseOnBattery = cbBattery->isChecked();
    Options.advPauseOnPowerSaver = cbSaver->isChecked();
    Options.advPauseOnFullScreen = cbFullScreen->isChecked();
    Options.advLockScreen = cbLockScreen->isChecked();
    if (cbFrameRate->currentIndex() >= 0)
        Options.advFrameRate = cbFrameRate->currentData().toInt();
}

} // namespace dw
