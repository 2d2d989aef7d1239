#pragma once

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLabel;

namespace dw {

class TLanguage;

// The theme tab's box about power and attention: pausing on battery, in power-saver mode and for
// a full-screen window, the frame-rate cap and the lock screen.
class PowerOptionsBox : public QGroupBox {
    Q_OBJECT
public:
    explicit PowerOptionsBox(QWidget* parent = nullptr);
    void applyLanguage(const TLanguage& lang);
    void load();
    void save();

    QCheckBox* cbBattery;
    QCheckBox* cbSaver;
    QCheckBox* cbFullScreen;
    QCheckBox* cbLockScreen;
    QLabel* lbLockScreenNote; // why the lock screen takes no picture on this desktop
    QLabel* lbFrameRate;
    QComboBox* cbFrameRate;
};

// The caps the frame-rate box offers, in its order (0: as the movie asks).
inline constexpr int kFrameRateCaps[] = {0, 30, 15};

} // namespace dw
