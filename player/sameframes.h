#pragma once

namespace dw {

// A page script that keeps Ruffle from drawing a frame the same as the one its canvas already shows.
// It must run before any of the page's own scripts. The page reads what it did from
// `window.driftwallFrames` ({drawn, same}: frames drawn and frames found the same and left alone).
const char* SameFramesScript();

} // namespace dw
