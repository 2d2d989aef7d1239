#include "player/quietaudio.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace dw {

namespace {

// Ruffle mixes its sound in small buffers, each asked for when the last one ends: some 43 wake-ups
// a second all day, even for a movie without a sound, as long as its audio context runs. A movie
// can only sound from what it holds (a sound, a stream block, an imported asset, or ActionScript 3,
// which can make sound of its own) or from what it fetches later (another movie, a sound, a video),
// so its bytes are read before Ruffle gets them, and whatever else the page fetches lets the audio
// run before the answer reaches anyone. Where the reading cannot vouch for silence (an LZMA body,
// a damaged or very large movie), the audio runs as it always did.
const char* const kQuietAudio = R"JS(
(function () {
  "use strict";
  var Native = window.AudioContext, Base = window.BaseAudioContext;
  if (typeof Native !== "function" || typeof Base !== "function" || typeof window.fetch !== "function") return;
  var ruffleBase = "";
  try { ruffleBase = new URL(%1).href; } catch (e) { return; }
  var rApply = Reflect.apply, nativeFetch = window.fetch, NativeMap = Map, NativePromise = Promise;
  var stateOf = Object.getOwnPropertyDescriptor(Base.prototype, "state").get;
  var resume = Native.prototype.resume, suspend = Native.prototype.suspend, close = Native.prototype.close;
  var Inflate = window.DecompressionStream, NativeBlob = Blob, NativeError = Error;
  var Limit = 128 * 1024 * 1024; // bytes read of one movie, packed and unpacked
  // Tags that may sound: DefineSound, StartSound, DefineButtonSound, SoundStreamBlock,
  // ImportAssets, ImportAssets2, DoABC, DoABC2, StartSound2. A stream head without blocks is silent.
  var Sounds = {14: 1, 15: 1, 17: 1, 19: 1, 57: 1, 71: 1, 72: 1, 82: 1, 89: 1};
  var noop = function () {};

  var held = new NativeMap(); // Ruffle's audio contexts -> the state Ruffle last asked for
  var loud = false, silentMovies = 0, shownMovies = 0;
  var status = {verdict: "none", last: "none", faults: 0};

  function running(p) {
    // A device that never answers must not hold the movie back for good.
    return NativePromise.race([p.catch(noop), new NativePromise(function (done) { setTimeout(done, 1000); })]);
  }
  function wake() {
    if (!loud) { loud = true; status.verdict = "sound"; }
    var all = [];
    held.forEach(function (wanted, ctx) { if (wanted === "running") all.push(running(rApply(resume, ctx, []))); });
    return NativePromise.all(all);
  }

  function fromRuffle() {
    try { return String(new NativeError().stack).indexOf(ruffleBase) >= 0; } catch (e) { return false; }
  }
  class QuietAudioContext extends Native {
    constructor() {
      super(...arguments);
      if (!loud && fromRuffle()) {
        // Ruffle would have found it running, and still does.
        held.set(this, "running");
        rApply(suspend, this, []).catch(noop);
      }
    }
    get state() {
      var real = rApply(stateOf, this, []);
      return loud || real === "closed" || !held.has(this) ? real : held.get(this);
    }
    resume() {
      if (held.has(this)) {
        held.set(this, "running");
        if (!loud) return NativePromise.resolve();
      }
      return rApply(resume, this, arguments);
    }
    suspend() {
      if (held.has(this)) held.set(this, "suspended");
      return rApply(suspend, this, arguments);
    }
    close() {
      held.delete(this);
      return rApply(close, this, arguments);
    }
  }
  window.AudioContext = QuietAudioContext;

  // The bytes of a stream, or null past `limit` or when `keep` refuses its first three bytes.
  function collect(reader, limit, keep) {
    var parts = [], size = 0;
    function next() {
      return reader.read().then(function (r) {
        if (r.done) {
          var all = new Uint8Array(size), at = 0;
          for (var i = 0; i < parts.length; ++i) { all.set(parts[i], at); at += parts[i].length; }
          return all;
        }
        var chunk = r.value instanceof Uint8Array ? r.value : new Uint8Array(r.value);
        var before = size;
        size += chunk.length;
        parts.push(chunk);
        if (size > limit || (keep && before < 3 && size >= 3 && !keep(parts))) {
          reader.cancel().catch(noop);
          return null;
        }
        return next();
      });
    }
    return next();
  }
  function byteAt(parts, i) {
    for (var p = 0; p < parts.length; ++p) {
      if (i < parts[p].length) return parts[p][i];
      i -= parts[p].length;
    }
    return -1;
  }
  function signature(parts) {
    return String.fromCharCode(byteAt(parts, 0), byteAt(parts, 1), byteAt(parts, 2));
  }
  function isMovie(parts) { var s = signature(parts); return s === "FWS" || s === "CWS"; }

  // Reads past the end are faults of the reading itself, never of the movie: they must not pass unseen.
  function at(d, i) {
    if (i >= d.length) throw new RangeError("read past the end of the movie");
    return d[i];
  }
  // Whether the tags from `pos` to `end` may sound; anything that does not add up may.
  function timelineMaySound(d, pos, end, top) {
    while (pos < end) {
      if (end - pos < 2) return true;
      var head = at(d, pos) | (at(d, pos + 1) << 8), code = head >> 6, len = head & 63;
      pos += 2;
      if (len === 63) {
        if (end - pos < 4) return true;
        len = (at(d, pos) | (at(d, pos + 1) << 8) | (at(d, pos + 2) << 16)) + at(d, pos + 3) * 16777216;
        pos += 4;
      }
      if (len > end - pos) return true;
      if (code === 0) return false;
      if (Sounds[code] === 1) return true;
      // A movie clip's own timeline; clips do not hold clips.
      if (code === 39 && (!top || len < 4 || timelineMaySound(d, pos + 4, pos + len, false))) return true;
      pos += len;
    }
    return false;
  }
  // `d`: a movie after its first eight bytes, unpacked.
  function movieMaySound(d) {
    try {
      if (d.length < 1) return true;
      var pos = Math.ceil((5 + 4 * (at(d, 0) >> 3)) / 8) + 4; // the stage's rectangle, the rate, the frames
      return pos > d.length || timelineMaySound(d, pos, d.length, true);
    } catch (e) {
      ++status.faults;
      return true;
    }
  }

  // Whether what was fetched may sound; a movie Ruffle can read is read for it, anything else may,
  // and so may what cannot be read to its end.
  function maySound(response) {
    var reader = null;
    try { reader = response.clone().body.getReader(); } catch (e) { return NativePromise.resolve(true); }
    return collect(reader, Limit, isMovie).then(function (bytes) {
      if (!bytes || bytes.length < 8) return true;
      var body = bytes.subarray(8);
      if (signature([bytes]) === "FWS") return movieMaySound(body);
      if (typeof Inflate !== "function") return true;
      var unpacked = new NativeBlob([body]).stream().pipeThrough(new Inflate("deflate")).getReader();
      return collect(unpacked, Limit, null).then(function (d) { return !d || movieMaySound(d); });
    }).catch(function () { return true; });
  }

  function urlOf(input) {
    try { return new URL(input instanceof Request ? input.url : String(input), document.baseURI).href; }
    catch (e) { return ""; }
  }
  window.fetch = function fetch(input) {
    var answer = rApply(nativeFetch, this == null ? window : this, arguments);
    if (urlOf(input).indexOf(ruffleBase) === 0) return answer;
    return answer.then(function (response) {
      return maySound(response).then(function (sound) {
        status.last = sound ? "sound" : "silent";
        if (sound) return wake();
        ++silentMovies;
        if (!loud) status.verdict = "silent";
      }).then(function () { return response; });
    });
  };

  // A movie that Ruffle was handed as bytes came by no fetch: unread, it may sound.
  document.addEventListener("loadedmetadata", function (e) {
    var t = e.target;
    if (t && typeof t.localName === "string" && t.localName.indexOf("ruffle-") === 0 && ++shownMovies > silentMovies)
      wake();
  }, true);

  Object.defineProperty(window, "driftwallAudio", {
    get: function () { return {verdict: status.verdict, last: status.last, faults: status.faults}; }
  });
})();
)JS";

} // namespace

QString QuietAudioScript(const QString& ruffleUrl) {
    // As a JSON string: the one element of a JSON array.
    const QString quoted =
        QString::fromUtf8(QJsonDocument(QJsonArray{ruffleUrl}).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(kQuietAudio).arg(quoted.mid(1).chopped(1));
}

} // namespace dw
