/*
 * Turns a command line into one command, names it as a word for the running copy, and there
 * carries it out and answers with an exit code and text. One table of options feeds the parser,
 * the help text and the words, so the three agree. On the sending side ParseCommandLine gives a
 * command and CommandWord its word; on the receiving side runWord maps the word back and run does
 * the work. The work goes through the scheduler and the window's hooks, and the answers are read
 * from shared globals such as Options, cadvTheme and cImg, so a reply reflects their values at
 * that moment.
 */
#include "scheduler/remotecontrol.h"

#include "core/options.h"
#include "core/rowmodel.h"
#include "imagelists/wallpaper.h"
#include "platform/errors.h"
#include "platform/htmlhost.h"
#include "platform/system.h"
#include "scheduler/scheduler.h"
#include "themes/advThemesUnit.h"

#include <QCommandLineParser>

namespace dw {

namespace {

// One row per option. Start has no row, since it is what a command line without options means.
struct CommandOption {
    Command command;
    // The first name is the key: the parser is asked for it, and for a remote command it is also
    // the word sent. Further names are only other spellings on the command line.
    QStringList names;
    const char* description;
    // False keeps a command out of both word lookups, so it can be neither sent nor accepted as a
    // word.
    bool remote;
};

// The order here is the order of the help text. A new remote command needs a first name no other
// row has, for CommandFromWord takes the first match, and a case in run().
const CommandOption kOptions[] = {
    {Command::Next, {"next"}, "Change now, as the change timer would: the next picture or theme.", true},
    {Command::Pause,
     {"pause"},
     "Switch changing off (the wallpaper of the program's start comes back).",
     true},
    {Command::Resume, {"resume"}, "Switch changing on.", true},
    {Command::Toggle, {"toggle"}, "Switch changing on when it is off, off when it is on.", true},
    {Command::Themes, {"themes"}, "Switch changing on with themes (as the tray menu's theme mode).", true},
    {Command::Lists, {"lists"}, "Switch changing on with image lists (as the tray menu's list mode).", true},
    {Command::Show, {"show"}, "Show the window (starts Driftwall when it does not run).", true},
    {Command::Quit, {"quit"}, "End the running copy: wallpaper put back, settings saved.", true},
    {Command::Status,
     {"status"},
     "Print on/off, mode, current list and picture or theme, next change.",
     true},
    {Command::Help, {"h", "help"}, "Print this help.", false},
    {Command::Version, {"v", "version"}, "Print the version.", false},
};

QString yesNo(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    for (const CommandOption& o : kOptions)
        parser.addOption(QCommandLineOption(o.names, QString::fromLatin1(o.description)));
    CommandLine cl;
    if (!parser.parse(arguments.isEmpty() ? QStringList{"driftwall"} : arguments)) {
        cl.error = parser.errorText();
        return cl;
    }
    if (!parser.positionalArguments().isEmpty()) {
        cl.error = QString("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
        return cl;
    }
    int given = 0;
    // Counts options, not spellings: "-h --help" is one row and counts 1, while "--pause --next"
    // counts 2 and is refused.
    for (const CommandOption& o : kOptions)
        if (parser.isSet(o.names.constFirst())) {
            cl.command = o.command;
            ++given;
        }
    // The loop has left the last matching row's command behind, so it is set back to Start along
    // with the error.
    if (given > 1) {
        cl.command = Command::Start;
        cl.error = QStringLiteral("Give one option at a time.");
    }
    return cl;
}

// Built from the table: a one-letter name gets one dash, a longer one two. The names are padded to
// 16 characters, so "-h, --help", which has 10, is followed by 6 blanks and the descriptions line
// up.
QString UsageText() {
    QString t = QStringLiteral(
        "Usage: driftwall [option]\n"
        "Driftwall changes the desktop wallpaper: pictures of image lists, or Flash themes.\n"
        "Without an option it starts and lives in the tray; when it runs already, its window comes\n"
        "forward. An option is sent to the running copy.\n\nOptions:\n");
    for (const CommandOption& o : kOptions) {
        QStringList names;
        for (const QString& n : o.names)
            names << (n.size() == 1 ? "-" + n : "--" + n);
        t += QString("  %1%2\n").arg(names.join(", "), -16).arg(QString::fromLatin1(o.description));
    }
    t += QStringLiteral("\nExit status: 0 done, 1 not done (no running copy, or the copy could not do it),\n"
                        "2 a wrong command line.\n");
    return t;
}

QString VersionText() {
    return QStringLiteral("Driftwall " DRIFTWALL_VERSION "\n");
}

// Start is sent as "show", which is how a second start brings the running copy's window forward.
// Help and Version give an empty word.
QByteArray CommandWord(Command command) {
    for (const CommandOption& o : kOptions)
        if (o.command == command && o.remote)
            return o.names.constFirst().toLatin1();
    return command == Command::Start ? QByteArray("show") : QByteArray();
}

// The match is exact, case included. "show" comes back as Show, never as Start; "h" and "version"
// are not found, as their rows are not remote.
std::optional<Command> CommandFromWord(const QByteArray& word) {
    for (const CommandOption& o : kOptions)
        if (o.remote && o.names.constFirst().toLatin1() == word)
            return o.command;
    return std::nullopt;
}

TRemoteControl::TRemoteControl(TChangeScheduler& scheduler, Window window)
    : scheduler_(scheduler), window_(std::move(window)) {}

// An unknown word answers with code 2 and is echoed only up to 40 bytes, so a long input cannot
// swell the reply.
CommandReply TRemoteControl::runWord(const QByteArray& word) {
    const std::optional<Command> c = CommandFromWord(word);
    if (!c)
        return {2, QString("Unknown command '%1'.\n").arg(QString::fromLatin1(word.left(40))), false};
    return run(*c);
}

// The codes are those UsageText lists. The reply's last field is true for Quit alone. Exceptions
// from the scheduler or the hooks that are an Error or a std::exception become code 1 with their
// text instead of reaching the caller.
CommandReply TRemoteControl::run(Command command) {
    try {
        switch (command) {
        case Command::Next:
            return next();
        case Command::Pause:
            return switchTo(false);
        case Command::Resume:
            return switchTo(true);
        // Asks for the opposite of the present state, so switchTo never takes its "already" branch
        // here.
        case Command::Toggle:
            return switchTo(!Options.Enabled);
        case Command::Themes:
            scheduler_.SwitchOnThemeMode();
            return {0, text(TextChangingOn), false};
        case Command::Lists:
            scheduler_.SwitchOnImageListMode();
            return {0, text(TextChangingOn), false};
        case Command::Start:
        case Command::Show:
            // A hook may be unset, so it is tested before the call; the command still answers 0
            // without it.
            if (window_.show)
                window_.show();
            return {0, QString(), false};
        case Command::Quit:
            if (window_.quit)
                window_.quit();
            return {0, QString(), true};
        case Command::Status:
            return {0, statusText(), false};
        case Command::Help:
        case Command::Version:
            break;
        }
    } catch (const Error& e) {
        return {1, e.text() + '\n', false};
    } catch (const std::exception& e) {
        return {1, QString::fromLocal8Bit(e.what()) + '\n', false};
    }
    // Reached by Help and Version, which break out of the switch.
    return {2, QStringLiteral("This command is not for the running copy.\n"), false};
}

const char* TRemoteControl::EnglishText(int slot) {
    switch (slot) {
    case TextChangingOn:
        return "Changing is on.";
    case TextChangingOff:
        return "Changing is off.";
    case TextAlreadyOn:
        return "Changing is on already.";
    case TextAlreadyOff:
        return "Changing is off already.";
    case TextOffNothingChanged:
        return "Changing is off; nothing was changed (--resume switches it on).";
    case TextNoThemes:
        return "There are no themes to change to.";
    case TextNoLists:
        return "There are no image lists to change to.";
    default:
        return "";
    }
}

// The window's wording comes first; an unset hook or an empty answer falls back to English. The
// line end is added here, so the texts themselves carry none.
QString TRemoteControl::text(int slot) const {
    const QString t = window_.text ? window_.text(slot) : QString();
    return (t.isEmpty() ? QString::fromUtf8(EnglishText(slot)) : t) + '\n';
}

// The state is compared first because the click below flips it: without the test, "resume" while
// changing is on would switch it off.
CommandReply TRemoteControl::switchTo(bool on) {
    if (Options.Enabled == on)
        return {0, text(on ? TextAlreadyOn : TextAlreadyOff), false};
    // The on/off button: switching off puts back the desktop of the program's start.
    scheduler_.tbbOnOffClick();
    // Options.Enabled is read again, so the text names the state the click left rather than the
    // one asked for.
    return {0, text(Options.Enabled ? TextChangingOn : TextChangingOff), false};
}

// Refusals come before anything is chosen, so with changing off or nothing to choose from, the
// current theme or picture and the timers stay as they were. The timer is restarted before the
// choice is applied: if applying throws, run() answers 1 and the new interval is already running.
CommandReply TRemoteControl::next() {
    if (!Options.Enabled)
        return {1, text(TextOffNothingChanged), false};
    if (Options.state == ThemeMode) {
        if (scheduler_.themes().count() == 0)
            return {1, text(TextNoThemes), false};
        scheduler_.ChooseNextTheme();
        // The next timer change comes a whole interval after this one.
        scheduler_.themeTimer().restart();
        ActivateTheme(cadvTheme);
        return {0, "theme: " + cadvTheme + '\n', false};
    }
    if (scheduler_.lists().count() == 0)
        return {1, text(TextNoLists), false};
    scheduler_.ChooseNextPicture();
    scheduler_.pictureTimer().restart();
    SetWallpaperFromPicture(cImg);
    return {0, "picture: " + cImg + '\n', false};
}

// One "name: value" line per fact. Lines that depend on a hook, a host or a non-empty value are
// left out when there is none, so a reader must go by the names and not by position.
QString TRemoteControl::statusText() {
    const bool themes = Options.state == ThemeMode;
    QString t = "changing: " + yesNo(Options.Enabled) + '\n';
    t += QString("mode: %1\n").arg(themes ? "themes" : "image lists");
    if (themes) {
        t += "theme: " + cadvTheme + '\n';
        // The theme chosen is not always the one playing: its page may have stopped.
        if (const HtmlWallpaperHost* host = CurrentHtmlWallpaperHost()) {
            const QString shown = host->shownText();
            if (!shown.isEmpty())
                t += "shown: " + shown + '\n';
        }
        if (const HtmlWallpaperHost* host = CurrentHtmlWallpaperHost(); host && !host->shownAs().isEmpty())
            t += "theme shown: " + host->shownAs() + '\n';
        if (const QString why = window_.paused ? window_.paused() : QString(); !why.isEmpty())
            t += "paused: " + why + '\n';
    } else {
        t += "list: " + cIList + '\n';
        t += "picture: " + cImg + '\n';
        if (Options.ilEachScreen == 1) {
            const QVector<ScreenArea> screens = ScreenAreas();
            for (int k = 0; k < screens.size(); ++k) {
                const ScreenArea& s = screens[k];
                // A single screen shows cImg, as does a screen without a picture of its own.
                const QString picture =
                    k == 0 || screens.size() == 1 ? cImg : cScreenImgs.value(s.name, cImg);
                // Gives, for instance, "screen DP-1 (1920x1080, primary): " and the picture; other
                // screens have no ", primary".
                t += QString("screen %1 (%2x%3%4): %5\n")
                         .arg(s.name)
                         .arg(s.rect.width())
                         .arg(s.rect.height())
                         .arg(s.primary ? ", primary" : "", picture);
            }
        }
    }
    // A tick that would change nothing is no change.
    const bool byTimer =
        Options.Enabled &&
        (themes ? Options.advChType == 2 && scheduler_.themes().count() >= 2 : Options.ilChType == 2);
    // Only the current mode's timer counts. A negative remaining time is reported as no change to
    // come.
    const std::int64_t ms =
        themes ? scheduler_.themeTimer().remainingTime() : scheduler_.pictureTimer().remainingTime();
    // Rounds milliseconds to the nearest second: 1499 gives 1, 1500 gives 2, and anything under
    // 500 gives 0.
    if (byTimer && ms >= 0)
        t += QString("next change in: %1 s\n").arg((ms + 500) / 1000);
    else
        t += QStringLiteral("next change in: none\n");
    if (window_.shown)
        t += QString("window: %1\n").arg(window_.shown() ? "shown" : "hidden");
    return t;
}

} // namespace dw
