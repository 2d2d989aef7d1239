/*
 * Sets up and clears the global state that window tests share, and answers their modal question
 * boxes. StartWindowEnvironment() writes a language file, scans it into the catalogue and creates
 * the agent, which EndWindowEnvironment() must delete after the window is gone.
 */
#include "tests/ui/uitest.h"

#include "core/languages.h"
#include "core/options.h"
#include "core/resolutionagent.h"
#include "ui/language.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace dw::test {

void WriteLanguage(const QString& path, const QString& name, const QString& prefix, bool half,
                   const QString& flag) {
    QMap<QString, QStringList> sections;
    sections["LANGUAGE_NAME"] << "name=" + name;
    sections["MAINFORM_CAPTION"] << "caption=" + prefix + "caption";
    if (!flag.isEmpty())
        sections["COUNTRY_FLAG"] << "filename=" + flag;
    for (const TLanguage::Key& k : TLanguage::Keys()) {
        if (half && k.slot % 2 == 1)
            continue;
        // With prefix "E|", the key of slot 63 gets the value E|63.
        sections[k.section] << k.key + "=" + prefix + QString::number(k.slot);
    }
    QByteArray out;
    for (auto it = sections.begin(); it != sections.end(); ++it) {
        out += "[" + it.key().toUtf8() + "]\r\n";
        for (const QString& line : it.value())
            out += line.toUtf8() + "\r\n";
    }
    QFile f(path);
    // A short write counts as a failure too, so no test runs on a truncated file.
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
        throw std::runtime_error("cannot write language file");
}

void StartWindowEnvironment(const TestEnv& env) {
    ProgramDir = env.home();
    EnsureDataFolders();
    const QString languages = env.home() + "/Languages";
    WriteLanguage(languages + "/english.lng", "English", "E|");
    Options.LanguageCatalogue.clear();
    ScanLanguages(languages, Options.LanguageCatalogue);
    Options.LanguageFileName = languages + "/english.lng";
    Options.Enabled = false;
    RAgent = new TRAgent();
}

void EndWindowEnvironment() {
    delete RAgent;
    RAgent = nullptr;
}

void AnswerNextQuestion(bool yes, QString* asked) {
    // Call this before the action that asks: the timer fires inside the box's own event loop. If
    // no box is open by then, nothing is pressed and `asked` stays untouched.
    QTimer::singleShot(0, [yes, asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (asked)
            *asked = box->text();
        if (!yes) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        QTest::keyClick(box->focusWidget(), Qt::Key_Tab);
        // The focus is read again, because Tab has just moved it to the other button.
        QTest::keyClick(box->focusWidget(), Qt::Key_Space);
    });
}

} // namespace dw::test
