/*
 * Looks up a message template by slot, first in the table the user interface handed in, then in
 * the built-in English one. The templates keep their %1 and %2 marks, which callers fill with
 * arg().
 */
#include "platform/desktops/desktoptexts.h"

#include <QMap>

namespace dw {

namespace {

// Built on first use, so a call during another file's static initialisation still finds a
// constructed object.
std::function<QString(int)>& source() {
    static std::function<QString(int)> s;
    return s;
}

const QMap<int, QString>& english() {
    static const QMap<int, QString> t = {
        {DtUnreachable, "The %1 desktop cannot be reached: %2"},
        {DtNotTaken, "The %1 desktop did not take the wallpaper: %2"},
        {DtNotRestored, "The %1 desktop's own wallpaper cannot be put back: %2"},
        {DtNotCaptured, "The %1 desktop's own wallpaper cannot be read: %2"},
        {DtNoPicture, "the picture \"%1\" does not exist."},
        {DtBadPicture, "the picture \"%1\" cannot be read: %2."},
        {DtNoSchema, "its settings schema \"%1\" is not installed."},
        {DtNoBus, "there is no session bus (%1)."},
        {DtNoService, "%1 does not answer on the session bus: %2"},
        {DtRefused, "%1 refused the change: %2"},
        {DtSettingRefused, "the setting \"%1\" does not take \"%2\"."},
        {DtNoDisplay, "the display \"%1\" does not answer."},
        {DtNoSocket, "sway's IPC socket \"%1\" does not answer: %2"},
        {DtNoProgram, "the program \"%1\" cannot be started: %2"},
        {DtNoVariable, "%1 is not set."},
    };
    return t;
}

} // namespace

// An empty text counts as untranslated and falls through to English; a slot in neither table gives
// a null string.
QString DesktopText(int slot) {
    if (source()) {
        const QString t = source()(slot);
        if (!t.isEmpty())
            return t;
    }
    return english().value(slot);
}

void SetDesktopTextSource(std::function<QString(int)> s) {
    source() = std::move(s);
}

} // namespace dw
