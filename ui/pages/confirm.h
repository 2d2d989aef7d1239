#pragma once

#include "platform/messages.h"
#include "ui/language.h"

#include <QMessageBox>
#include <QPushButton>

namespace dw {

// Asks before something that cannot be undone; No is the default and Esc says No too.
inline bool ConfirmForGood(QWidget* owner, const TLanguage& lang, const QString& text) {
    QMessageBox box(QMessageBox::Question, CaptionDriftwall, text, QMessageBox::NoButton, owner);
    QPushButton* yes = box.addButton(lang.LangText[433], QMessageBox::YesRole);
    QPushButton* no = box.addButton(lang.LangText[434], QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace dw
