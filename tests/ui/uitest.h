#pragma once

#include "tests/support/packages.h"
#include "tests/support/testenv.h"

#include <QString>

namespace dw::test {

// Writes a language file whose every value is `prefix` + the slot number ("A|36"), so a test can
// tell which file and which slot a text came from. With `half`, only the even slots are written.
void WriteLanguage(const QString& path, const QString& name, const QString& prefix, bool half = false,
                   const QString& flag = QString());

} // namespace dw::test
