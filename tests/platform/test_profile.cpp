/*
 * Feeds INI text to the reader as bytes, asks for values by section and key, and checks the bytes
 * that come back after writes. The string and integer tests share one sample, so a line added to
 * it can change the lookups and counts in both. The tests after them build small files of their
 * own, for text decoding, for the place where a write lands and for input that a write refuses.
 * The last test works on a real file by path, where each call stands alone and a write must have
 * reached the disk before the next call reads.
 */
#include "platform/errors.h"
#include "platform/profile.h"
#include "tests/support/testenv.h"

using namespace dw;
using dw::test::EnvTest;

namespace {

// The repeated ThemeName and the repeated [Name] section are deliberate: the first of each must
// win. Dropping either would leave that rule untested.
const QByteArray kSample = "; a comment line\r\n"
                           "[Name]\r\n"
                           "ThemeName =  Sea at dusk  \r\n"
                           "ThemeName=second wins not\r\n"
                           "[files]\r\n"
                           "startup=\\index.htm\r\n"
                           "quoted=\"  spaced  \"\r\n"
                           "single='x'\r\n"
                           "mismatched=\"x'\r\n"
                           "lonequote=\"\r\n"
                           "empty=\r\n"
                           "\r\n"
                           "[Name]\r\n"
                           "Other=later section is never read\r\n"
                           "[Numbers]\r\n"
                           "dec=256\r\n"
                           "neg=-12\r\n"
                           "hex=$1F\r\n"
                           "hex2=0x10\r\n"
                           "bad=12abc\r\n"
                           "word=abc\r\n"
                           "blank=\r\n";

} // namespace

TEST(Profile, ReadsWithTheWindowsRules) {
    const IniFile ini = IniFile::fromBytes(kSample);
    struct Case {
        const char *section, *key, *expected;
    } cases[] = {
        {"NAME", "themename", "Sea at dusk"}, // names without regard to case, blanks trimmed
        {"Files", "STARTUP", "\\index.htm"},
        {"files", "quoted", "  spaced  "}, // one pair of quotes stripped, inside kept
        {"files", "single", "x"},
        {"files", "mismatched", "\"x'"}, // quotes that do not match stay
        {"files", "lonequote", "\""},
        {"files", "empty", ""},
        {"Name", "Other", "<default>"}, // only the first section of a name counts
        {"Missing", "x", "<default>"},
        {"files", "missing", "<default>"},
    };
    // The default is a text that no sample value holds, so a missing key can be told from the key
    // that is present but empty.
    for (const Case& c : cases)
        EXPECT_EQ(ini.readString(c.section, c.key, "<default>"), QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    EXPECT_TRUE(ini.hasValue("files", "empty"));
    EXPECT_TRUE(ini.sectionHasKeys("numbers"));
    EXPECT_FALSE(ini.sectionHasKeys("nothing"));
    // The six are startup, quoted, single, mismatched, lonequote and empty, so a key with nothing
    // after its equals sign still counts.
    EXPECT_EQ(ini.keys("Files").size(), 6);
}

TEST(Profile, ReadsIntegers) {
    const IniFile ini = IniFile::fromBytes(kSample);
    struct Case {
        const char* key;
        qint64 expected;
    } cases[] = {{"dec", 256}, {"neg", -12}, {"hex", 31},  {"hex2", 16},
                 {"bad", 7},   {"word", 7},  {"blank", 7}, {"none", 7}};
    // The default 7 is no valid value in the sample, so a 7 means the fallback was taken. Text
    // that is a number only in part falls back as a whole: 12abc gives 7, not 12. Both hex forms
    // are read: $1F is 16 + 15 = 31 and 0x10 is 16.
    for (const Case& c : cases)
        EXPECT_EQ(ini.readInteger("Numbers", c.key, 7), c.expected) << c.key;
}

TEST(Profile, DecodesUtf8AndFallsBackToWindows1252) {
    const IniFile utf =
        IniFile::fromBytes("[L]\nname=\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9\n");
    EXPECT_EQ(utf.readString("L", "name"), QString::fromUtf8("Русский"));
    // The byte E7 followed by a plain letter is not valid UTF-8, so the text is read as
    // Windows-1252, where E7 is ç and 80 is €. The literal is split after \xE7 because the escape
    // would otherwise take the following a as one more hex digit.
    const IniFile ansi = IniFile::fromBytes("[L]\nname=Fran\xE7"
                                            "ais \x80\n");
    EXPECT_EQ(ansi.readString("L", "name"), QString::fromUtf8("Français €"));
    // The raw bytes come back undecoded, whichever encoding was chosen for the string.
    EXPECT_EQ(ansi.readBytes("L", "name"), QByteArray("Fran\xE7"
                                                      "ais \x80"));
}

TEST(Profile, WritesKeepEveryOtherLine) {
    IniFile ini = IniFile::fromBytes("; keep me\n[Style]\nother=1\n\n[Files]\nFlashMovie=a.swf\ncss=c.css\n");
    ini.writeString("style", "index", "0");          // a new key goes after the section's last key
    ini.writeString("FILES", "flashmovie", "b.swf"); // an existing key keeps its spelling
    ini.writeString("Files", "startup", "\\velliq.htm");
    ini.writeString("New", "k", "v"); // a new section goes at the end
    // The input has bare line feeds and the output has CRLF on each line. The index line lands
    // before the blank line that ends [Style], not after it.
    EXPECT_EQ(ini.toBytes(),
              QByteArray("; keep me\r\n[Style]\r\nother=1\r\nindex=0\r\n\r\n[Files]\r\n"
                         "FlashMovie=b.swf\r\ncss=c.css\r\nstartup=\\velliq.htm\r\n[New]\r\nk=v\r\n"));
}

TEST(Profile, WritesRefuseLineBreaksAndKeepTheByteOrderMark) {
    const QByteArray before = "[Name]\r\nThemeName=Dunes\r\n";
    // Each text holds a carriage return or a line feed, and a lone one of either must be refused
    // too. Written out, it would begin a new line, which the next read would take for a section or
    // key of its own.
    for (const char* value : {"a\r[Files]", "a\nstartup=/etc/passwd", "\r\n", "a\r\nx=1"}) {
        IniFile ini = IniFile::fromBytes(before);
        EXPECT_THROW(ini.writeString("Name", "ThemeName", value), Error) << value;
        EXPECT_THROW(ini.writeString("Name", value, "x"), Error) << value;
        EXPECT_THROW(ini.writeString(value, "k", "x"), Error) << value;
        // A refused write must leave no trace, so the three failed calls together change nothing.
        EXPECT_EQ(ini.toBytes(), before) << value;
    }

    // One mark is read past and written back; a second one belongs to the first line and stays,
    // so a save never changes what the file says.
    for (const QByteArray& marks : {QByteArray("\xEF\xBB\xBF"), QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF")}) {
        // With two marks the second stands in front of [Name], so that line is no section header
        // and ThemeName belongs to no section. The lookup then gives an empty string, both before
        // and after the save.
        const QByteArray file = marks + "[Name]\r\nThemeName=Dunes\r\n";
        IniFile ini = IniFile::fromBytes(file);
        const bool oneMark = marks.size() == 3;
        EXPECT_EQ(ini.readString("Name", "ThemeName"), oneMark ? QString("Dunes") : QString());
        ini.writeString("Other", "k", "v");
        const IniFile again = IniFile::fromBytes(ini.toBytes());
        // The new section goes at the end, so the whole old file, marks included, must still be
        // the beginning of the new one.
        EXPECT_TRUE(ini.toBytes().startsWith(file));
        EXPECT_EQ(again.readString("Name", "ThemeName"), oneMark ? QString("Dunes") : QString());
        EXPECT_EQ(again.readString("Other", "k"), QString("v"));
    }
}

TEST_F(EnvTest, ProfileFunctionsOnFiles) {
    const QString file = env.path("theme.cfg");
    EXPECT_EQ(GetPrivateProfileString("Name", "ThemeName", "No name", file), QString("No name")); // no file
    WritePrivateProfileString("Name", "ThemeName", "Dunes", file);
    WritePrivateProfileString("Style", "index", "3", file);
    EXPECT_EQ(GetPrivateProfileString("name", "themename", "", file), QString("Dunes"));
    EXPECT_EQ(GetPrivateProfileInt("STYLE", "INDEX", 0, file), 3);
    // The first write creates the file, and sections stand in the order they were written.
    EXPECT_EQ(env.read("theme.cfg"), QByteArray("[Name]\r\nThemeName=Dunes\r\n[Style]\r\nindex=3\r\n"));
}
