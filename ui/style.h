#pragma once

class QApplication;

namespace dw {

// The program's look: one calm palette and a few strips that frame the pages.
void ApplyDriftwallStyle(QApplication& app);

} // namespace dw
