/*
 * Builds a page script that keeps Ruffle's audio contexts suspended until something fetched may
 * make a sound. The script replaces window.fetch and window.AudioContext: a fetched answer is
 * cloned, unpacked and walked tag by tag, and the page gets the answer only after the verdict.
 * Both replacements share the map of held contexts and the flag loud, which is set once and not
 * cleared. While held, a context reports the state Ruffle last asked for, so Ruffle sees nothing
 * unusual. A doubtful verdict wakes the held contexts, each waited for at most one second.
 */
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
// run before the answer reaches anyone. Where the reading cannot vouch for silence (a damaged or
// very large movie), the audio runs as it always did.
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
  var Inflate = window.DecompressionStream, NativeBlob = Blob, NativeError = Error, later = window.setTimeout;
  var Limit = 128 * 1024 * 1024; // bytes read of one movie, packed and unpacked
  var LzmaWork = 3000; // milliseconds of unpacking one LZMA movie, which the page does itself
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
  function isMovie(parts) { var s = signature(parts); return s === "FWS" || s === "CWS" || s === "ZWS"; }
  function u32(d, i) { return (d[i] | (d[i + 1] << 8) | (d[i + 2] << 16)) + d[i + 3] * 16777216; }

  // Reads past the end are faults of the reading itself, never of the movie: they must not pass unseen.
  function at(d, i) {
    if (i >= d.length) throw new RangeError("read past the end of the movie");
    return d[i];
  }
  // Whether the tags from `pos` to `end` may sound; anything that does not add up may. Of a movie
  // still being unpacked, `d` may hold less: then the offset of the first tag not yet all there.
  function timelineMaySound(d, pos, end, top) {
    while (pos < end) {
      var start = pos;
      if (end - pos < 2) return true;
      if (d.length - pos < 2) return start;
      var head = at(d, pos) | (at(d, pos + 1) << 8), code = head >> 6, len = head & 63;
      pos += 2;
      if (len === 63) {
        if (end - pos < 4) return true;
        if (d.length - pos < 4) return start;
        len = (at(d, pos) | (at(d, pos + 1) << 8) | (at(d, pos + 2) << 16)) + at(d, pos + 3) * 16777216;
        pos += 4;
      }
      if (len > end - pos) return true;
      if (code === 0) return false;
      if (Sounds[code] === 1) return true;
      // A movie clip's own timeline; clips do not hold clips.
      if (code === 39) {
        if (!top || len < 4) return true;
        if (d.length - pos < len) return start;
        if (timelineMaySound(d, pos + 4, pos + len, false)) return true;
      }
      pos += len;
    }
    return false;
  }
  // The stage's rectangle, the rate and the frame count: where the tags of `d` begin, a movie after
  // its first eight bytes.
  function firstTag(d) { return Math.ceil((5 + 4 * (at(d, 0) >> 3)) / 8) + 4; }
  // `d`: a movie after its first eight bytes, unpacked.
  function movieMaySound(d) {
    try {
      if (d.length < 1) return true;
      var pos = firstTag(d);
      return pos > d.length || timelineMaySound(d, pos, d.length, true);
    } catch (e) {
      ++status.faults;
      return true;
    }
  }

  // Whether an LZMA movie ("ZWS") may sound, read as it is unpacked; the page has no LZMA of its
  // own. After the signature, the version and the unpacked length come the packed length (not
  // needed), five bytes of properties and the stream. The tags are walked as they come, so the
  // reading ends where the answer is known. A stream read to its end counts only if it ends where
  // the movie's length says, with its end mark or with nothing left in its coder: one that goes on
  // might hold more for a player that reads on, and one that went wrong seldom ends just there.
  function lzmaMaySound(bytes) {
    if (bytes.length < 17) return NativePromise.resolve(true);
    var size = u32(bytes, 4) - 8, p = bytes[12];
    if (size < 0 || size > Limit || p >= 225) return NativePromise.resolve(true);
    var lc = p % 9, lp = Math.floor(p / 9) % 5, pb = Math.floor(p / 45);
    var dict = Math.max(u32(bytes, 13), 4096), inPos = 17, Short = {};
    function probs(n) { return new Uint16Array(n).fill(1024); }
    var isMatch = probs(192), isRep = probs(12), isRepG0 = probs(12), isRepG1 = probs(12), isRepG2 = probs(12);
    var isRep0Long = probs(192), literal = probs(0x300 << (lc + lp)), slots = probs(256), special = probs(115);
    var align = probs(16), matchLen = probs(514), repLen = probs(514);
    var out = new Uint8Array(Math.min(size, 65536)), pos = 0, state = 0, rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
    // The coder's range and code, unsigned 32-bit numbers.
    var rc = new Uint32Array([0xFFFFFFFF, 0]), begun = false;

    function next() {
      if (inPos >= bytes.length) throw Short;
      return bytes[inPos++];
    }
    function bit(pr, i) {
      var v = pr[i];
      if (v === undefined) throw new RangeError("no such probability");
      var range = rc[0], code = rc[1], bound = (range >>> 11) * v, b = 0;
      if (code < bound) { range = bound; pr[i] = v + ((2048 - v) >> 5); }
      else { code -= bound; range -= bound; pr[i] = v - (v >> 5); b = 1; }
      if (range < 16777216) { range *= 256; code = code * 256 + next(); }
      rc[0] = range;
      rc[1] = code;
      return b;
    }
    function direct(n) {
      var v = 0, range = rc[0], code = rc[1];
      for (; n > 0; --n) {
        range = range >>> 1;
        var b = code >= range ? 1 : 0;
        code -= range * b;
        v = v * 2 + b;
        if (range < 16777216) { range *= 256; code = code * 256 + next(); }
      }
      rc[0] = range;
      rc[1] = code;
      return v;
    }
    function tree(pr, base, n) {
      var m = 1;
      for (var i = 0; i < n; ++i) m = m * 2 + bit(pr, base + m);
      return m - (1 << n);
    }
    function reverse(pr, base, n) {
      var m = 1, v = 0;
      for (var i = 0; i < n; ++i) { var b = bit(pr, base + m); m = m * 2 + b; v |= b << i; }
      return v;
    }
    function length(pr, ps) {
      if (bit(pr, 0) === 0) return tree(pr, 2 + ps * 8, 3);
      if (bit(pr, 1) === 0) return 8 + tree(pr, 130 + ps * 8, 3);
      return 16 + tree(pr, 258, 8);
    }
    function distance(len) {
      var slot = tree(slots, Math.min(len, 3) * 64, 6);
      if (slot < 4) return slot;
      var n = (slot >> 1) - 1, d = (2 | (slot & 1)) * Math.pow(2, n);
      if (slot < 14) return d + reverse(special, d - slot, n);
      return d + direct(n - 4) * 16 + reverse(align, 0, 4);
    }
    function room(n) {
      if (n <= out.length) return;
      var more = new Uint8Array(Math.min(size, Math.max(n, out.length * 2)));
      more.set(out);
      out = more;
    }
    // The rest of a literal's bits with the coder in locals: most of the work where a stream packs little.
    function plain(base, sym) {
      var range = rc[0], code = rc[1];
      while (sym < 256) {
        var i = base + sym, v = literal[i], bound = (range >>> 11) * v;
        if (code < bound) { range = bound; literal[i] = v + ((2048 - v) >> 5); sym = sym * 2; }
        else { code -= bound; range -= bound; literal[i] = v - (v >> 5); sym = sym * 2 + 1; }
        if (range < 16777216) { range *= 256; code = code * 256 + next(); }
      }
      rc[0] = range;
      rc[1] = code;
      return sym;
    }
    function endMark() {
      var ps = pos & ((1 << pb) - 1);
      return bit(isMatch, (state << 4) + ps) === 1 && bit(isRep, state) === 0 &&
             distance(length(matchLen, ps)) === 0xFFFFFFFF;
    }
    // Symbols until `steps` of them or `until` bytes: true when the movie is all there, false when
    // there is more to come, null when the stream is not one to vouch for.
    function some(steps, until) {
      if (!begun) {
        begun = true;
        if (next() !== 0) return null;
        for (var i = 0, code = 0; i < 4; ++i) code = code * 256 + next();
        if (code >= rc[0]) return null;
        rc[1] = code;
      }
      var pbMask = (1 << pb) - 1, lpMask = (1 << lp) - 1;
      while (pos < size) {
        if (--steps < 0 || pos >= until) return false;
        var ps = pos & pbMask, len = 0;
        if (bit(isMatch, (state << 4) + ps) === 0) {
          var prev = pos > 0 ? out[pos - 1] : 0;
          var base = 0x300 * (((pos & lpMask) << lc) + (prev >> (8 - lc))), sym = 1;
          if (state >= 7) {
            // Right after a match, the byte it would have gone on with steers the first bits.
            var mb = out[pos - rep0 - 1];
            do {
              var mbit = (mb >> 7) & 1;
              mb <<= 1;
              var b = bit(literal, base + ((1 + mbit) << 8) + sym);
              sym = sym * 2 + b;
              if (b !== mbit) break;
            } while (sym < 256);
          }
          if (sym < 256) sym = plain(base, sym);
          room(pos + 1);
          out[pos++] = sym - 256;
          state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
          continue;
        }
        if (bit(isRep, state) === 0) {
          rep3 = rep2;
          rep2 = rep1;
          rep1 = rep0;
          len = length(matchLen, ps);
          state = state < 7 ? 7 : 10;
          rep0 = distance(len);
        } else {
          if (pos === 0) return null;
          if (bit(isRepG0, state) === 0) {
            if (bit(isRep0Long, (state << 4) + ps) === 0) {
              state = state < 7 ? 9 : 11;
              room(pos + 1);
              out[pos] = out[pos - rep0 - 1];
              ++pos;
              continue;
            }
          } else {
            var d = rep1;
            if (bit(isRepG1, state) === 1) {
              if (bit(isRepG2, state) === 0) d = rep2;
              else { d = rep3; rep3 = rep2; }
              rep2 = rep1;
            }
            rep1 = rep0;
            rep0 = d;
          }
          len = length(repLen, ps);
          state = state < 7 ? 8 : 11;
        }
        len += 2;
        // An end mark before the end, a distance before the start or past the dictionary, a match
        // past the length: none of them a stream that every decoder reads alike.
        if (rep0 >= pos || rep0 >= dict || len > size - pos) return null;
        room(pos + len);
        for (var from = pos - rep0 - 1; len > 0; --len) out[pos++] = out[from++];
      }
      return rc[1] === 0 || endMark() ? true : null;
    }

    // The walk of the top-level tags so far: true or false once known, else where it goes on.
    var walked = -1;
    function walk() {
      var d = out.subarray(0, pos);
      if (walked < 0) {
        if (pos < 1) return walked;
        var first = firstTag(d);
        if (first > size) return true;
        if (pos < first) return walked;
        walked = first;
      }
      var r = timelineMaySound(d, walked, size, true);
      if (r === true || r === false) return r;
      return (walked = r);
    }

    // In slices, so that a large movie leaves the page's own scripts their turns, and for so long at
    // most: past that it plays as it always did.
    var spent = 0;
    return new NativePromise(function (done, fail) {
      (function slice() {
        var t = performance.now(), r = null, found;
        try {
          r = some(1 << 18, pos + (1 << 20));
          if (r !== null) found = walk();
        } catch (e) {
          if (e !== Short) return fail(e);
          r = null;
        }
        spent += performance.now() - t;
        if (r === null) return done(true);
        if (found === true || found === false) return done(found);
        if (r === true || spent > LzmaWork) return done(true);
        rApply(later, window, [slice, 0]);
      })();
    });
  }

  // Whether what was fetched may sound; a movie Ruffle can read is read for it, anything else may,
  // and so may what cannot be read to its end.
  function maySound(response) {
    var reader = null;
    try { reader = response.clone().body.getReader(); } catch (e) { return NativePromise.resolve(true); }
    return collect(reader, Limit, isMovie).then(function (bytes) {
      if (!bytes || bytes.length < 8) return true;
      var body = bytes.subarray(8);
      var sig = signature([bytes]);
      if (sig === "FWS") return movieMaySound(body);
      if (sig === "ZWS") {
        return lzmaMaySound(bytes).catch(function () {
          ++status.faults;
          return true;
        });
      }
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

// The script must run in the page before Ruffle takes hold of fetch or AudioContext, because it
// only affects later uses of the two names. ruffleUrl has two uses: fetches whose address begins
// with it pass through unread, and a context is held only if the stack trace of its creation
// contains it. It must be an absolute URL; with one that does not parse, the script returns before
// it replaces anything, and the audio runs as usual. A page reads the outcome from driftwallAudio,
// whose verdict goes from "none" to "silent" or "sound" and stays at "sound" once there.
QString QuietAudioScript(const QString& ruffleUrl) {
    // As a JSON string: the one element of a JSON array.
    const QString quoted =
        QString::fromUtf8(QJsonDocument(QJsonArray{ruffleUrl}).toJson(QJsonDocument::Compact));
    // Cuts the array's brackets off and leaves a quoted string: a"b becomes ["a\"b"] and then
    // "a\"b". The JSON escapes keep a quote or a backslash in the URL from ending the literal in
    // the script. This needs the compact form, as the indented one puts line breaks and spaces
    // inside the brackets, and cutting one character at each end would leave a bracket behind.
    // arg() replaces each %1 it finds, so the script may hold no other: a remainder by a number
    // that starts with 1 needs a space after its percent sign.
    return QString::fromUtf8(kQuietAudio).arg(quoted.mid(1).chopped(1));
}

} // namespace dw
