/*
 * Turns a ThemeBuild into a .vlq theme package and does the arithmetic for the movie frame in the
 * builder page's preview. BuildTheme drives the build: it checks the names, makes a staging
 * folder, copies the media into its Files subfolder, writes the generated files beside them and
 * calls PackTheme, which reads them back and adds theme.cfg straight from memory. StageFolder
 * removes the staging folder on every way out. The preview functions at the end are plain
 * calculations that share no state with the build.
 */
#include "themes/builder.h"

#include "core/lifecycle.h"
#include "core/options.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/system.h"
#include "themes/advThemesUnit.h"
#include "themes/archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QVector>
#include <QtEndian>

#include <algorithm>

#include <sys/stat.h>

namespace dw {

namespace {

QByteArray bytes(const QString& s) {
    return s.toUtf8();
}

// A value as the profile reader gives it back unchanged: blanks and quotes at its ends would be
// taken off, so such a value is written inside one pair of quotes (the reader strips one pair).
QByteArray profileValue(const QByteArray& v) {
    auto edge = [](char c) {
        return c == ' ' || c == '\t' || c == '"' || c == '\'';
    };
    // The emptiness test has to come first, because front() and back() need at least one
    // character. As an example, 'Tis is written as "'Tis", and Sea without blanks or quotes at its
    // ends stays bare.
    return !v.isEmpty() && (edge(v.front()) || edge(v.back())) ? '"' + v + '"' : v;
}

// One line of what the user typed; line breaks would start lines of the file's own.
QByteArray oneLine(QString s) {
    // The CR LF pair is replaced first so that it yields one blank, not two. A break at the very
    // end becomes a trailing blank, which profileValue then protects with quotes.
    s.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
    return profileValue(bytes(s));
}

// Puts the separator between the pieces and none after the last. The flag, rather than a test for
// empty output, keeps the separator right even when the first piece is empty.
QByteArray joined(std::initializer_list<QByteArray> lines, const QByteArray& separator) {
    QByteArray out;
    bool first = true;
    for (const QByteArray& l : lines) {
        if (!first)
            out += separator;
        out += l;
        first = false;
    }
    return out;
}

void crlf(QByteArray& out, const QByteArray& line) {
    out += line;
    out += "\r\n";
}

QString filesFolder(const QString& stage) {
    return stage + "/Files";
}

// stat follows symbolic links, so a link to a regular file passes; an empty path or one that
// cannot be examined gives false.
bool isRegularFile(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The longest name one folder entry may have, in bytes.
constexpr qsizetype MaxFileNameBytes = 255;

// Removes the staging folder whatever way the build ends.
class StageFolder {
public:
    explicit StageFolder(QString path) : path_(std::move(path)) {}
    // rmdir removes nothing but an empty folder, so the contents have to go first.
    ~StageFolder() {
        DeleteFolderTree(path_);
        QDir().rmdir(path_);
    }
    // A copy would delete the folder when it went out of scope, while the build was still using
    // it.
    StageFolder(const StageFolder&) = delete;
    StageFolder& operator=(const StageFolder&) = delete;
    const QString& path() const { return path_; }

private:
    QString path_;
};

} // namespace

QString ThemeColourText(int red, int green, int blue) {
    // Only the low eight bits of each part count, which keeps the text at two digits a part: 255,
    // 128, 0 gives #FF8000, and 256 would give 00.
    return QString::asprintf("#%02X%02X%02X", red & 0xff, green & 0xff, blue & 0xff);
}

// The lines are parted by a lone CR, and just the end of the sheet has CR LF. The odd runs of
// blanks belong to the exact output, so tidying them changes the generated file.
QByteArray ThemeStyleSheet(const QString& colour) {
    const QByteArray sp8(8, ' ');
    return joined({"body{",
                   "\tbackground-color: " + bytes(colour) + ";",
                   "\tbackground-position: center;",
                   "\tbackground-repeat: no-repeat;",
                   "\tborder: 0px;",
                   sp8 + "margin-top :0px;",
                   sp8 + "margin-left :0px;",
                   QByteArray(7, ' ') + "margin-right:0px;",
                   sp8 + "margin-bottom:0px;",
                   "}",
                   "img{",
                   "position: absolute;\tleft: 0;",
                   "\tright: 0;",
                   "}",
                   "object{",
                   "position: absolute;\tborder: 0px;",
                   "",
                   sp8 + "margin-top :0px;",
                   sp8 + "margin-left :0px;" + QByteArray(2, ' '),
                   sp8 + "margin-right:0px;" + QByteArray(5, ' '),
                   sp8 + "margin-bottom:0px;" + QByteArray(7, ' '),
                   "}"},
                  "\r") +
           "\r\n";
}

// The script finds the screen size once when it loads; its two functions then turn percentages
// into pixels while the page is being written. On a screen 1920 wide, WriteWH(50, ...) writes
// WIDTH as 960.
QByteArray ResolutionScript() {
    const QByteArray i14(14, ' ');
    const QByteArray i16(16, ' ');
    QByteArray out;
    crlf(out, "var height=0;");
    crlf(out, i14 + "var width=0;");
    crlf(out, i14 + "if (self.screen)");
    crlf(out, i14 + "{width = screen.width;");
    crlf(out, i14 + "height = screen.height;");
    crlf(out, i14 + "}else");
    crlf(out, i14 + "if (self.java)");
    crlf(out, i14 + "{" + i16);
    crlf(out, i16 + "var jkit = java.awt.Toolkit.getDefaultToolkit();");
    crlf(out, i16 + "var scrsize = jkit.getScreenSize();");
    crlf(out, i16 + "width = scrsize.width;");
    crlf(out, i16 + "height = scrsize.height; }");
    crlf(out, i16 + "function WriteWH(PW, PH){");
    crlf(out, i16 + "var w = PW/100*width;");
    crlf(out, i16 + "var h = PH/100*height;  ");
    crlf(out, i16 + "document.writeln(\"WIDTH=\",w,\" HEIGHT=\",h);");
    crlf(out, i16 + "return true;");
    crlf(out, i16 + "}");
    crlf(out, i16 + "function WriteLT(PL, PT){");
    crlf(out, i16 + "var l = PL/100*width;");
    crlf(out, i16 + "var t = PT/100*height;  ");
    crlf(out, i16 + "document.writeln(\" style='left:\",l,\";top:\",t,\";' \");");
    crlf(out, i16 + "return true;");
    crlf(out, i16 + "}");
    return out;
}

QByteArray ThemeStartPage(const ThemeBuild& build) {
    QByteArray out;
    crlf(out, "<html>");
    crlf(out, "<head>");
    crlf(out, "<SCRIPT language=JavaScript src=\"resol.js\"> </SCRIPT>");
    crlf(out, "<style>");
    crlf(out, "@import url(\"css.css\");");
    // The colour also stands in css.css. This rule follows the import and so takes precedence over
    // the sheet's body rule, which means both have to be given the same colour.
    crlf(out, "body{background-color:" + bytes(build.colour) + ";}");
    crlf(out, "</style>");
    crlf(out, "</head>");
    crlf(out, "<body>");
    // The file name alone is used because PackTheme stores the picture beside index.htm, without
    // folders.
    if (!build.picture.isEmpty())
        crlf(out, "<img src=\"" + bytes(ExtractFileName(build.picture)) + "\" width=100% height=100%>");
    // A throwaway theme that carries the frame's size, quality and colour to WriteMovieMarkup;
    // position and file name are passed separately.
    tTheme theme;
    theme.Name = "js";
    theme.Flash.WidthPercent = build.widthPercent;
    theme.Flash.HeightPercent = build.heightPercent;
    theme.Flash.Quality = build.quality;
    theme.Flash.BgColor = build.colour;
    WriteMovieMarkup(out, theme, ExtractFileName(build.movie), build.leftPercent, build.topPercent);
    crlf(out, "</body>");
    crlf(out, "</html>");
    return out;
}

QByteArray ThemeCfgText(const ThemeBuild& build) {
    // A description of several lines keeps its line breaks; readers take its first line. A later
    // line that would read as a section header is marked with a backslash, so that nothing the user
    // typed can start a section of its own (a second [Files] would hide the start page).
    QString description = build.description;
    // All three kinds of line break become '\n' before the split. Even an empty description splits
    // into one empty line, so first() below is always valid.
    description.replace("\r\n", "\n").replace('\r', '\n');
    const QStringList lines = description.split('\n');
    QByteArray text = profileValue(bytes(lines.first()));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = bytes(lines[i]);
        // Blanks are trimmed for the test only; the line itself keeps them. The description "Sea",
        // then "[Files]", comes out as Description=Sea followed by \[Files].
        text += "\r\n" + (line.trimmed().startsWith('[') ? '\\' + line : line);
    }
    return joined({"[Name]", "ThemeName=" + oneLine(build.name), "[Author]",
                   "ThemeAuthor=" + oneLine(build.author), "[Style]", "index=0", "[Description]",
                   "Description=" + text, "[Files]", "startup=\\index.htm"},
                  "\r\n");
}

// Like the two writers below, it works in the Files folder, which BuildTheme creates before
// calling them.
void WriteThemeStyleSheet(const QString& stage, const ThemeBuild& build) {
    WriteFileAtomic(filesFolder(stage) + "/css.css", ThemeStyleSheet(build.colour));
}

void WriteResolutionScript(const QString& stage) {
    WriteFileAtomic(filesFolder(stage) + "/resol.js", ResolutionScript());
}

void WriteThemeStartPage(const QString& stage, const ThemeBuild& build) {
    WriteFileAtomic(filesFolder(stage) + "/index.htm", ThemeStartPage(build));
}

// The media are looked up in the staging folder by file name alone, so they must have been copied
// there first; the paths in the build are not read again.
bool PackTheme(const QString& stage, const ThemeBuild& build, const QString& target,
               const BuildMonitor& monitor) {
    const QString files = filesFolder(stage);
    QVector<ArchiveMember> members;
    auto add = [&](const QString& name, const QByteArray& data) {
        members.push_back({name, data, 0});
    };
    auto addFile = [&](const QString& name) {
        add(name, ReadWholeFile(files + '/' + name));
    };
    addFile("index.htm");
    add("theme.cfg", ThemeCfgText(build));
    addFile(ExtractFileName(build.movie));
    if (!build.picture.isEmpty())
        addFile(ExtractFileName(build.picture));
    addFile("resol.js");
    addFile("css.css");
    const QByteArray archive = BuildArchive(members, monitor.progress, monitor.stop);
    // A stopped BuildArchive returns an empty array, which must not replace the target. Since that
    // result is not examined here, stop has to go on answering true once it has done so.
    if (monitor.stop && monitor.stop())
        return false;
    WriteFileAtomic(target, archive);
    return true;
}

// The first rule that fails decides the answer, so a name made of blanks or tabs is Empty although
// a tab is also a control character.
ThemeNameProblem CheckThemeName(const QString& name) {
    if (name.trimmed().isEmpty())
        return ThemeNameProblem::Empty;
    if (name.startsWith('.') || name.contains('/'))
        return ThemeNameProblem::NotAFileName;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return ThemeNameProblem::NotAFileName;
    // The limit applies to the encoded bytes with the extension: 251 ASCII letters plus ".vlq"
    // make 255 and pass, 252 do not. Letters outside ASCII can take several bytes each.
    if (QFile::encodeName(name + ".vlq").size() > MaxFileNameBytes)
        return ThemeNameProblem::TooLong;
    return ThemeNameProblem::None;
}

bool ThemeMediaNamesClash(const ThemeBuild& build) {
    QStringList taken{"index.htm", "theme.cfg", "resol.js", "css.css"};
    QStringList media{ExtractFileName(build.movie)};
    if (!build.picture.isEmpty())
        media << ExtractFileName(build.picture);
    for (const QString& m : media) {
        for (const QString& t : taken)
            if (m.compare(t, Qt::CaseInsensitive) == 0)
                return true;
        // The movie's name joins the list before the picture is compared, so /a/Clip.swf and
        // /b/clip.SWF clash.
        taken << m;
    }
    return false;
}

// The name goes into the path unchecked, so it should have passed CheckThemeName, as BuildTheme
// makes sure.
QString ThemePackagePath(const QString& name) {
    return ProgramDir + "/advThemes/" + name + ".vlq";
}

// A file that cannot be opened leaves the header empty and is reported by the same route as one
// without a signature. The image test runs only when the signature is not a movie's.
MovieCheck CheckFlashMovie(const QString& path) {
    QFile f(path);
    QByteArray head;
    if (f.open(QIODevice::ReadOnly))
        head = f.read(8);
    const QByteArray signature = head.left(3);
    if (signature != "FWS" && signature != "CWS" && signature != "ZWS") {
        const QByteArray format = QImageReader::imageFormat(path);
        if (!format.isEmpty())
            return {MovieCheck::Picture, QString::fromLatin1(format).toUpper()};
        return {MovieCheck::NoSignature, {}};
    }
    // The version, then the length of the whole movie as it plays (uncompressed), at least the
    // header's own 8 bytes.
    const quint32 length = head.size() == 8 ? qFromLittleEndian<quint32>(head.constData() + 4) : 0;
    const int version = head.size() > 3 ? quint8(head[3]) : 0;
    // A file cut off within its first 8 bytes has length 0 from above and fails here. A header of
    // FWS, 6, then the bytes 10 27 00 00 (hexadecimal) passes as version 6 with length 10000.
    if (version < 1 || version > 60 || length < 8)
        return {MovieCheck::DamagedHeader, {}};
    return {};
}

BuildResult BuildTheme(const ThemeBuild& build, const BuildMonitor& monitor) {
    // Both checks run before anything touches the disk. They also protect the staging step, where
    // media sharing a name with each other or with a generated file would overwrite one another.
    if (CheckThemeName(build.name) != ThemeNameProblem::None)
        raise(QString("The theme name \"%1\" cannot be the file name of a theme package.").arg(build.name));
    if (ThemeMediaNamesClash(build))
        raise("The movie and the background picture need file names of their own, other than index.htm, "
              "theme.cfg, resol.js and css.css.");
    const QString workDir = ThemeWorkDir();
    ForceDirectories(workDir);
    // From here on, each return and each exception removes the staging folder through this
    // object's destructor.
    const StageFolder stage(CreateTickFolder(workDir, 100));
    ForceDirectories(filesFolder(stage.path()));

    // Tested before the copy so that a missing movie is a result the caller can act on, not an
    // exception.
    if (!isRegularFile(build.movie))
        return BuildResult::MovieMissing;
    CopyFileReplacing(build.movie, filesFolder(stage.path()) + '/' + ExtractFileName(build.movie));
    if (!build.picture.isEmpty()) {
        if (!isRegularFile(build.picture))
            return BuildResult::PictureMissing;
        CopyFileReplacing(build.picture, filesFolder(stage.path()) + '/' + ExtractFileName(build.picture));
    }
    WriteThemeStyleSheet(stage.path(), build);
    WriteResolutionScript(stage.path());
    WriteThemeStartPage(stage.path(), build);
    // The copies take a small share of the time; the compression nearly all of it.
    constexpr double copied = 0.05;
    if (monitor.progress)
        monitor.progress(copied);
    if (monitor.stop && monitor.stop())
        return BuildResult::Stopped;
    BuildMonitor packing = monitor;
    // Packing progress is squeezed into the part left after the copies: 0 becomes 0.05, 0.5
    // becomes 0.525 and 1 stays 1. Without a progress function it stays empty, because the wrapper
    // would call an empty function.
    if (monitor.progress)
        packing.progress = [&](double done) {
            monitor.progress(copied + (1 - copied) * done);
        };
    if (!PackTheme(stage.path(), build, ThemePackagePath(build.name), packing))
        return BuildResult::Stopped;
    return BuildResult::Built;
}

int ClampThemePercent(int value) {
    return std::clamp(value, 1, 100);
}

int FrameLength(int percent, int areaLength) {
    // Widening to long double before multiplying avoids integer overflow and keeps the half for
    // the rounding: 50 percent of 221 is 110.5, which gives 110.
    return int(RoundHalfEven((long double)percent * areaLength / 100));
}

int DraggedFrameEdge(int pointer, int areaLength, int frameLength) {
    if (pointer < 0)
        return 0;
    // With an area of 221 and a frame of 110, a pointer at 200 is held at 111. A pointer exactly
    // at 111 is not caught and gives 112, a pixel further, which FrameEdgePercent later limits.
    if (pointer > areaLength - frameLength)
        return areaLength - frameLength;
    return pointer + 1;
}

int FrameEdgeOnScreen(int edge, int areaLength, int screenLength) {
    // An area without length would mean dividing by zero, so the edge is put at 0. Otherwise the
    // edge scales in proportion: 50 of 200 on a screen of 1920 gives 480.
    if (areaLength <= 0)
        return 0;
    return int(RoundHalfEven((long double)screenLength * edge / areaLength));
}

double FrameEdgePercent(int edge, int areaLength, int framePercent) {
    if (areaLength <= 0)
        return 0;
    // The inner max keeps the upper bound from falling below 0 for a frame over 100 percent, since
    // std::clamp needs its bounds in order. Edge 111 of 221 is about 50.2 percent and becomes 50
    // for a frame of 50.
    return std::clamp(100.0 * edge / areaLength, 0.0, std::max(0.0, 100.0 - framePercent));
}

// Going through the limited percentage keeps the frame on the screen: edge 111 of 221 with a 50
// percent frame gives 960 of 1920, where the overload without framePercent gives 964.
int FrameEdgeOnScreen(int edge, int areaLength, int screenLength, int framePercent) {
    return int(
        RoundHalfEven((long double)screenLength * FrameEdgePercent(edge, areaLength, framePercent) / 100));
}

} // namespace dw
