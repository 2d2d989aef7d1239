#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace dw {

class TChangeScheduler;

// What a start of the program asks for.
enum class Command { Start, Next, Pause, Resume, Toggle, Themes, Lists, Show, Quit, Status, Help, Version };

struct CommandLine {
    Command command = Command::Start;
    QString error; // set when the command line cannot be used; the usage text goes with it
};

// `arguments` as the process got them, the program's name first.
CommandLine ParseCommandLine(const QStringList& arguments);
QString UsageText();
QString VersionText();

// The word a command travels as to the running copy; a plain start asks for the window.
QByteArray CommandWord(Command command);
std::optional<Command> CommandFromWord(const QByteArray& word);

struct CommandReply {
    int exitCode = 0;
    QString text;
    bool endsProgram = false;
};

// Carries out the commands sent to the running copy, with the switches and choices of the scheduler.
class TRemoteControl {
public:
    struct Window {
        std::function<void()> show; // as a click on the tray icon
        std::function<void()> quit; // as the menu's Exit; may return before the program has ended
        std::function<bool()> shown;
        // LangText of the current language; an empty text falls back to the English one.
        std::function<QString(int slot)> text;
        // Why the theme on show is paused ("on battery"), empty while it plays.
        std::function<QString()> paused;
    };

    // The slots of the texts the commands answer with.
    enum TextSlot {
        TextChangingOn = 390,
        TextChangingOff,
        TextAlreadyOn,
        TextAlreadyOff,
        TextOffNothingChanged,
        TextNoThemes,
        TextNoLists,
        TextLast = TextNoLists
    };
    static const char* EnglishText(int slot);

    TRemoteControl(TChangeScheduler& scheduler, Window window);

    CommandReply run(Command command);
    CommandReply runWord(const QByteArray& word);
    // One line each: on/off, mode, current list and picture or theme, seconds to the next change.
    QString statusText();

private:
    CommandReply next();
    CommandReply switchTo(bool on);
    QString text(int slot) const;

    TChangeScheduler& scheduler_;
    Window window_;
};

} // namespace dw
