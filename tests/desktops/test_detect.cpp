/*
 * Checks which desktop backend is chosen for a set of environment variables, and that the desktop
 * messages are complete in the language files. A table of made-up environments feeds the
 * parameterized detection test through a lookup function, so the variables of the real session
 * play no part. The same table then supplies the backend names that are compared with the
 * registered ones. The message test walks the slots from DtUnreachable to DtLastSlot for three
 * languages. It also replaces the text source, which is shared by the whole process, and sets it
 * back to null at the end.
 */
#include "platform/desktops/desktoptexts.h"
#include "platform/desktops/detect.h"
#include "platform/profile.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

using namespace dw;

namespace {

// `env` holds just the variables that are set; one that is absent reads as a null string. `name`
// serves both as failure text and, with its punctuation replaced, as the test's name.
struct DetectCase {
    const char* name;
    std::map<std::string, std::string> env;
    const char* backend;
};

// Rows with several variables fix the precedence: DISPLAY is also present in Wayland sessions
// through XWayland, so it must not decide while a Wayland sign is there, unless the session type
// says x11. Names have to stay distinct after the replacement of punctuation by '_', because gtest
// rejects duplicates.
const DetectCase kCases[] = {
    {"nothing", {}, "emulated"},
    {"forced wins over the session", {{"DRIFTWALL_DESKTOP", "X11"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, "x11"},
    {"forced emulated on a real session", {{"DRIFTWALL_DESKTOP", "emulated"}, {"DISPLAY", ":0"}}, "emulated"},
    {"blank forced is unset", {{"DRIFTWALL_DESKTOP", "  "}, {"DISPLAY", ":0"}}, "x11"},
    {"plain X11", {{"DISPLAY", ":0"}}, "x11"},
    {"X11 of a window manager we do not know",
     {{"DISPLAY", ":0"}, {"XDG_CURRENT_DESKTOP", "openbox"}},
     "x11"},
    {"GNOME", {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"DISPLAY", ":0"}}, "gnome"},
    {"Ubuntu's GNOME", {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}, {"WAYLAND_DISPLAY", "wayland-0"}}, "gnome"},
    {"Unity", {{"XDG_CURRENT_DESKTOP", "Unity"}}, "gnome"},
    {"Budgie", {{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}}, "gnome"},
    {"Pantheon", {{"XDG_CURRENT_DESKTOP", "Pantheon"}}, "gnome"},
    {"Cinnamon", {{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}}, "cinnamon"},
    {"MATE", {{"XDG_CURRENT_DESKTOP", "MATE"}}, "mate"},
    {"KDE", {{"XDG_CURRENT_DESKTOP", "KDE"}, {"XDG_SESSION_TYPE", "wayland"}}, "kde"},
    {"XFCE in lower case", {{"XDG_CURRENT_DESKTOP", "xfce"}}, "xfce"},
    {"sway by name", {{"XDG_CURRENT_DESKTOP", "sway"}, {"DISPLAY", ":1"}}, "sway"},
    {"sway by its socket", {{"SWAYSOCK", "/run/user/1/sway-ipc.sock"}, {"DISPLAY", ":1"}}, "sway"},
    {"XWayland is not an X11 session", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":1"}}, "sway"},
    {"Wayland display alone", {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}}, "sway"},
    {"an X11 session type wins over a stray Wayland display",
     {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}},
     "x11"},
    {"unknown entries then a known one", {{"XDG_CURRENT_DESKTOP", "Foo::KDE"}}, "kde"},
    {"blank variables count as unset", {{"DISPLAY", " "}, {"XDG_CURRENT_DESKTOP", ""}}, "emulated"},
};

class Detect : public ::testing::TestWithParam<DetectCase> {};

} // namespace

TEST_P(Detect, ChoosesTheBackendOfTheSession) {
    const DetectCase& c = GetParam();
    const DesktopChoice choice = DetectDesktop([&](const char* name) {
        const auto it = c.env.find(name);
        return it == c.env.end() ? QString() : QString::fromStdString(it->second);
    });
    EXPECT_EQ(choice.name.toStdString(), c.backend) << c.name << ": " << choice.reason.toStdString();
    // The default "emulated" choice must give a reason too.
    EXPECT_FALSE(choice.reason.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Sessions, Detect, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n;
    // gtest accepts letters, digits and underscores in these names, so "Ubuntu's GNOME" becomes
    // "Ubuntu_s_GNOME". The cast matters because isalnum is undefined for negative char values.
    for (char ch : std::string(info.param.name))
        n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

TEST(DetectDesktopNames, EveryDetectedBackendIsRegistered) {
    const auto builtin = BuiltinDesktopBackends();
    // "emulated" is let through here, as it need not be among the built-in backends.
    for (const DetectCase& c : kCases)
        EXPECT_TRUE(builtin.contains(c.backend) || QString(c.backend) == "emulated") << c.backend;
    // The fixed list keeps these seven names checked even if a row of the table is dropped.
    for (const char* n : {"x11", "gnome", "cinnamon", "mate", "kde", "xfce", "sway"})
        EXPECT_TRUE(builtin.contains(n)) << n;
}

TEST(DesktopTexts, EveryLanguageHasEachMessageWithItsPlaceholders) {
    // With no source set, DesktopText returns the built-in English, which is the reference for all
    // three files.
    SetDesktopTextSource(nullptr);
    const QRegularExpression placeholder("%\\d");
    for (const char* file : {"english", "deutsch", "russian"}) {
        const IniFile ini = IniFile::load(QString(DW_SOURCE_DIR) + "/data/Languages/" + file + ".lng");
        for (int slot = DtUnreachable; slot <= DtLastSlot; ++slot) {
            const QString english = DesktopText(slot);
            // Keys count from zero, so DtUnreachable is m0 and the slot after it m1.
            const QString text = ini.readString("DESKTOP_MESSAGES", QString("m%1").arg(slot - DtUnreachable));
            ASSERT_FALSE(english.isEmpty()) << slot;
            if (QString(file) == "english") {
                EXPECT_EQ(text, english) << slot;
            }
            QStringList want, got;
            for (const auto& m : placeholder.globalMatch(english))
                want << m.captured();
            for (const auto& m : placeholder.globalMatch(text))
                got << m.captured();
            // Sorting lets a translation change the word order: "%2 ... %1" matches "%1 ... %2",
            // while a missing or doubled placeholder still makes the lists differ.
            want.sort();
            got.sort();
            EXPECT_EQ(got, want) << file << " m" << slot - DtUnreachable << ": " << text.toStdString();
        }
    }
    // The language in use wins; a text it lacks falls back to English.
    SetDesktopTextSource(
        [](int slot) { return slot == DtNoBus ? QString("keine Sitzung (%1)") : QString(); });
    EXPECT_EQ(DesktopText(DtNoBus), QString("keine Sitzung (%1)"));
    EXPECT_EQ(DesktopText(DtRefused), QString("%1 refused the change: %2"));
    SetDesktopTextSource(nullptr);
}
