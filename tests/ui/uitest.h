#pragma once

#include "tests/support/packages.h"
#include "tests/support/testenv.h"

#include <QString>

namespace dw::test {

// Writes a language file whose every value is `prefix` + the slot number ("A|36"), so a test can
// tell which file and which slot a text came from. With `half`, only the even slots are written.
void WriteLanguage(const QString& path, const QString& name, const QString& prefix, bool half = false,
                   const QString& flag = QString());

// What every window test starts from: the program's folder in the test's home, an English language
// file of slot numbers ("E|36") as the current language, changing off (no start-up change) and a
// resolution agent. EndWindowEnvironment() removes the agent.
void StartWindowEnvironment(const TestEnv& env);
void EndWindowEnvironment();

// Answers the next question box from the keyboard, as a user would: Tab from the default No to
// the other button and Space for yes, Esc for no. `asked` gets the question's text.
void AnswerNextQuestion(bool yes, QString* asked = nullptr);

} // namespace dw::test
