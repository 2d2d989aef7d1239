#include "ui/language.h"

#include "core/languages.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/profile.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace dw {

namespace {

void range(std::vector<TLanguage::Key>& keys, const char* section, const QString& prefix, int first, int last,
           int slot, const QString& suffix = QString()) {
    for (int n = first; n <= last; ++n)
        keys.push_back({section, prefix + QString::number(n) + suffix, slot + (n - first), ""});
}

std::vector<TLanguage::Key> buildKeys() {
    std::vector<TLanguage::Key> k;
    k.push_back({"HELPFILE", "filename", 138, "nofile"});
    range(k, "MAINMENU", "a", 0, 3, 0, "name");
    range(k, "MAINMENU", "a0", 0, 2, 4, "name");
    range(k, "MAINMENU", "a1", 0, 2, 13, "name");
    range(k, "MAINMENU", "a3", 0, 2, 16, "name");
    range(k, "TRYICON_POPUPMENU", "m", 0, 2, 7);
    range(k, "BUTTONS_CAPTIONS", "bc", 0, 2, 10);
    range(k, "WALLPAPERS_ACTIONS", "wa", 0, 4, 21);
    k.push_back({"TOOL_BAR", "b2hint", 28, ""});
    k.push_back({"TOOL_BAR", "b0hint", 29, ""});
    k.push_back({"TOOL_BAR", "b1hint", 31, ""});
    range(k, "TOOL_BAR", "b0pm", 0, 1, 32);
    range(k, "TOOL_BAR", "b0pm0", 0, 1, 34);
    range(k, "BUTTONLIST_CAPTIONS", "button", 0, 4, 36);
    range(k, "BUTTONLIST_CAPTIONS", "hint", 0, 4, 41);
    range(k, "STATUS_BAR", "msg", 0, 5, 46);
    range(k, "STATUS_BAR", "msg", 8, 9, 54);
    range(k, "PAGES_ARTICLES", "p", 0, 6, 58);
    range(k, "PAGE_ADVANCEDDESKTOP", "lvcolumn", 0, 2, 65);
    range(k, "PAGE_ADVANCEDDESKTOP", "barbtn", 0, 7, 77);
    range(k, "PAGE_ADVANCEDDESKTOP", "filter", 0, 3, 104);
    range(k, "PAGE_ADVANCEDDESKTOP", "bRemovePM", 0, 1, 108);
    range(k, "PAGE_IMAGE_LISTS", "lvilistscolumn", 0, 2, 71);
    range(k, "PAGE_IMAGE_LISTS", "lvilfilescolumn", 0, 1, 74);
    k.push_back({"PAGE_IMAGE_LISTS", "prewievPanel", 76, ""});
    range(k, "PAGE_IMAGE_LISTS", "barbtn", 0, 4, 85);
    range(k, "PAGE_IMAGE_LISTS", "barbtn", 6, 13, 91);
    range(k, "PAGE_IMAGE_LISTS", "bRemovePM", 0, 1, 110);
    range(k, "STYLES", "s", 0, 4, 99);
    range(k, "PAGE_REPORT", "r", 0, 4, 114);
    k.push_back({"PAGE_REPORT", "r6", 120, ""});
    range(k, "PAGE_OPTIONS", "caption", 0, 2, 121);
    range(k, "PAGE_OPTIONS", "hint", 0, 2, 127);
    range(k, "PAGE_OPTIONS", "lb", 0, 2, 68);
    range(k, "PAGE_OPTIONS", "tsPrgcb", 0, 1, 112);
    k.push_back({"PAGE_OPTIONS", "tsAdvgbTime", 146, ""});
    k.push_back({"PAGE_OPTIONS", "tsILrg11", 147, ""});
    range(k, "PAGE_OPTIONS", "tsAdvrg", 0, 1, 139);
    range(k, "PAGE_OPTIONS", "tsAdvlb", 0, 1, 149);
    range(k, "PAGE_OPTIONS", "tsAdvrgitem", 0, 4, 141);
    k.push_back({"PAGE_OPTIONS", "tsILrg13", 148, ""});
    range(k, "PAGE_OPTIONS", "tsILrg13item", 0, 1, 151);
    range(k, "PAGE_OPTIONS", "cbitem", 0, 2, 130);
    range(k, "PAGE_OPTIONS", "tsIllb", 0, 2, 124);
    range(k, "ABOUT_WINDOW", "s", 0, 2, 153);
    range(k, "PAGE_EDITOR", "caption", 0, 12, 168);
    range(k, "IMAGE_LIST_COMMANDS", "t", 0, 6, 300);
    // Answers of the running program to a command line.
    range(k, "COMMAND_LINE", "answer", 0, 6, 390);
    range(k, "THEME_COMMANDS_MORE", "t", 0, 9, 330);
    k.push_back({"WALLPAPER_HOST", "s0", 280,
                 "This desktop cannot keep a wallpaper window below the other windows, so themes are "
                 "shown as a still picture taken from the playing theme."});
    // The builder's colour and quality entries, the about window's own lines (slots 360-389).
    range(k, "BUILDER_ENTRIES", "color", 0, 15, 360);
    range(k, "BUILDER_ENTRIES", "quality", 0, 5, 376);
    k.push_back({"ABOUT_WINDOW_LINES", "homepage", 382, ""});
    k.push_back({"ABOUT_WINDOW_LINES", "mail", 383, "E-Mail"});
    k.push_back({"ABOUT_WINDOW_LINES", "ok", 384, "OK"});
    k.push_back({"ABOUT_WINDOW_LINES", "logo", 385, ""});
    range(k, "DESKTOP_MESSAGES", "m", 0, 14, 260);
    k.push_back({"THEME_HEALTH", "s0", 400,
                 "The theme stopped: its page failed twice in a short time, so the desktop shows the "
                 "wallpaper picture until the next theme is shown."});
    // How themes reach the screen on this desktop (slots 500-519).
    k.push_back({"THEMES_SHOWN", "s0", 500,
                 "The desktop program \"%1\" draws its own desktop over every window, so themes are shown "
                 "here as a still picture taken from the playing theme, set as this desktop's own wallpaper "
                 "under its icons."});
    // A picture for each screen (slots 520-539).
    k.push_back({"SCREENS", "eachscreen", 520, "A picture for each screen"});
    k.push_back({"SCREENS", "eachscreenhint", 521,
                 "Each screen shows a picture of its own from the current list, fitted to that screen; "
                 "a portrait screen takes the list's portrait pictures."});
    // Power and attention: the pauses, the theme tab's power options, the lock screen.
    k.push_back({"POWER", "paused", 540, "Theme paused: %1"});
    k.push_back({"POWER", "onbattery", 541, "on battery"});
    k.push_back({"POWER", "powersaver", 542, "power saver"});
    k.push_back({"POWER", "fullscreen", 543, "a full-screen window"});
    k.push_back({"POWER", "locked", 544, "the session is locked"});
    k.push_back({"POWER", "title", 545, "Power and attention"});
    k.push_back({"POWER", "pausebattery", 546, "Pause on battery"});
    k.push_back({"POWER", "pausesaver", 547, "Pause in power-saver mode"});
    k.push_back({"POWER", "pausefullscreen", 548, "Pause every screen while one shows a full-screen window"});
    k.push_back({"POWER", "framerate", 549, "Frames a second at most:"});
    k.push_back({"POWER", "framerateful", 550, "as the movie asks"});
    k.push_back({"POWER", "lockscreen", 551, "Show the current picture on the lock screen too"});
    k.push_back({"POWER", "locknotset", 552, "The lock screen of %1 did not take the picture: %2"});
    k.push_back({"POWER", "locknotrestored", 553, "The lock screen of %1 cannot be put back: %2"});
    // Odd files, folders and connections met on the way (slots 460-499).
    k.push_back({"ODD_INPUT", "t0", 460, "%1 Commands to the running Driftwall go through %2 instead."});
    k.push_back({"ODD_INPUT", "t1", 461,
                 "Driftwall runs, but it cannot take commands (driftwall --status, a second start): %1"});
    k.push_back({"ODD_INPUT", "t2", 462,
                 "The pictures of \"%1\" were not added: the list \"%2\" is no longer there."});
    k.push_back(
        {"ODD_INPUT", "t3", 463,
         "The list was renamed to \"%1\" during the import; the pictures of \"%2\" were added to it."});
    // The tray's everyday commands, the theme previews, the names read out for each control.
    k.push_back({"VIEWS", "trayNext", 570, ""});
    k.push_back({"VIEWS", "trayPause", 571, ""});
    k.push_back({"VIEWS", "trayThemes", 572, ""});
    k.push_back({"VIEWS", "trayLists", 573, ""});
    k.push_back({"VIEWS", "previewsMade", 574, ""});
    k.push_back({"VIEWS", "noPreview", 575, ""});
    k.push_back({"VIEWS", "sizeGrip", 576, ""});
    k.push_back({"VIEWS", "locale", 577, ""});
    k.push_back({"VIEWS", "okButton", 578, ""});
    // What the user is told about their own actions: no theme yet, a wrong movie, a question
    // before deleting for good, files left out, what could not be opened (slots 420-459).
    range(k, "USER_ACTIONS", "t", 0, 14, 420);
    // How far the builder has packed its package.
    k.push_back({"ODD_INPUT", "t4", 464, "Packing \"%1\": %2%"});
    // A live theme as Plasma's own wallpaper, or why not (slots 501-502).
    k.push_back({"THEMES_SHOWN", "s1", 501,
                 "The desktop program \"%1\" draws its own desktop over every window, so themes play here "
                 "as its own wallpaper \"Driftwall theme\", under its icons; your own wallpaper comes back "
                 "when Driftwall ends."});
    k.push_back({"THEMES_SHOWN", "s2", 502,
                 "Plasma did not show the wallpaper \"Driftwall theme\" (%1), so themes are shown here as a "
                 "still picture taken from the playing theme, set as the desktop's own wallpaper."});
    // Where the lock-screen setting has nothing to set (slots 555-556).
    k.push_back(
        {"POWER", "lockfollowsdesktop", 555,
         "The lock screen of %1 shows the desktop's wallpaper: it has no picture of its own to set."});
    k.push_back(
        {"POWER", "locknothing", 556, "This desktop has no lock screen whose picture Driftwall can set."});
    return k;
}

} // namespace

const std::vector<TLanguage::Key>& TLanguage::Keys() {
    static const std::vector<Key> keys = buildKeys();
    return keys;
}

TLanguage::TLanguage(const QString& path) {
    Load(path);
}

void TLanguage::Load(const QString& path) {
    // A name that differs only in letter case finds the file, as it would where names ignore case.
    // One that cannot be read as a language file (a FIFO, a device, too large) reads as missing.
    IniFile ini;
    try {
        ini = ReadLanguageFile(ResolvePathIgnoringCase(path));
    } catch (const Error&) {
    }
    LanguageName = ini.readString("LANGUAGE_NAME", "name");
    MainCaption = ini.readString("MAINFORM_CAPTION", "caption");
    for (const Key& k : Keys())
        LangText[k.slot] = ini.readString(k.section, k.key, QString::fromUtf8(k.def));
}

void ApplyLocale(const QString& locale) {
    static QTranslator* qt = nullptr;
    const QLocale chosen = locale.isEmpty() ? QLocale::system() : QLocale(locale);
    // An unknown name gives the C locale, which no language file means.
    const QLocale use = chosen.language() == QLocale::C ? QLocale::system() : chosen;
    QLocale::setDefault(use);
    if (!QCoreApplication::instance())
        return;
    if (qt) {
        QCoreApplication::removeTranslator(qt);
        delete qt;
        qt = nullptr;
    }
    auto next = std::make_unique<QTranslator>();
    if (next->load(use, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qt = next.release();
        QCoreApplication::installTranslator(qt);
    }
}

} // namespace dw
