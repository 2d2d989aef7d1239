#pragma once

#include <QString>

namespace dw {

// A page script that keeps Ruffle's audio still for a page whose movies make no sound. Ruffle's
// audio contexts start held; each movie the page fetches is read before Ruffle gets it, and the
// first one that may sound (or anything else fetched, or a movie handed to Ruffle unseen) lets them
// run before Ruffle has a frame of it. The page's own audio contexts are left alone. `ruffleUrl` is
// the URL of Ruffle's folder, ending in a slash; what Ruffle fetches from there is its own.
//
// It must run before Ruffle's scripts. The page reads what it found from `window.driftwallAudio`:
// `verdict` ("none" until a movie was read, "silent", or "sound" once the audio runs), `last` (what
// the last fetch was found to be) and `faults` (movies whose reading failed in itself; they count as
// sound).
QString QuietAudioScript(const QString& ruffleUrl);

} // namespace dw
