#pragma once

#include <QString>

namespace dw::test {

// Writes a minimal current-form theme package: theme.cfg (name, style, start page) and index.htm.
void WriteThemePackage(const QString& path, const QString& name, int style = 0);

} // namespace dw::test
