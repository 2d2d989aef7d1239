#include "player/sameframes.h"

namespace dw {

// Ruffle draws its whole stage again on every frame of a movie, even when nothing on it changed; at
// a screen's size that is most of what a theme costs all day. Within one animation frame the calls on
// Ruffle's canvas (the one in its element's shadow tree) are held back and compared with that
// callback's calls of the frame before: the same calls with the same arguments on objects that did
// not change draw the same picture, which the canvas still shows, so they are dropped. At the first
// difference, or at anything the held calls depend on or that depends on them (a read of the
// context, a canvas or image as a source, a change to a path, gradient or pattern they use), the held
// calls are made in order and the rest of the frame draws as it comes. Anything that may have made the
// canvas differ from the last drawn frame unseen (drawing outside a frame, a resize, a lost context,
// a change to the shadow tree, the page hidden or frozen) lets the next frame draw in full.
const char* SameFramesScript() {
    return R"JS(
(function () {
  "use strict";
  if (!window.CanvasRenderingContext2D || !window.Path2D || !window.ShadowRoot) return;
  var C = CanvasRenderingContext2D.prototype;
  var rApply = Reflect.apply, rootOf = Node.prototype.getRootNode;
  var canvasOf = Object.getOwnPropertyDescriptor(C, "canvas").get;
  var fromMatrix = DOMMatrix.fromMatrix, isArray = Array.isArray, NativeSet = Set;
  var SR = ShadowRoot, HCanvas = HTMLCanvasElement, Bitmap = window.ImageBitmap,
      DMatrix = DOMMatrixReadOnly, SvgEl = SVGElement;
  var Mutable = [Path2D, CanvasGradient, CanvasPattern].concat(Bitmap ? [Bitmap] : []);
  var cells = ["m11", "m12", "m13", "m14", "m21", "m22", "m23", "m24",
               "m31", "m32", "m33", "m34", "m41", "m42", "m43", "m44"];

  var tracked = new WeakSet();   // canvases in a shadow tree: Ruffle's stages
  var versions = new WeakMap();  // path, gradient, pattern or canvas -> changes so far
  var observers = [];
  var epoch = 0;                 // bumped by whatever may change a stage unseen
  var last = new WeakMap();      // animation callback -> {ops, epoch} of its last frame that drew
  var frame = null;              // {ops, prev, holding, held, refs, attrs, epoch at its start}
  var counts = {drawn: 0, same: 0};
  var bump = function () { ++epoch; };

  // NaN for a canvas drawn by another kind of context: it never compares equal.
  function version(o) { var v = versions.get(o); return v === undefined ? 0 : v; }
  function changed(o) {
    if (frame && frame.holding && frame.refs.has(o)) release();
    versions.set(o, version(o) + 1);
  }

  function isTracked(canvas) {
    if (tracked.has(canvas)) return true;
    var root = rootOf.call(canvas);
    if (!(root instanceof SR)) return false;
    tracked.add(canvas);
    ++epoch;
    canvas.addEventListener("contextlost", bump);
    canvas.addEventListener("contextrestored", bump);
    if (!observers.some(function (o) { return o.root === root; })) {
      var mo = new MutationObserver(bump);
      mo.observe(root, {subtree: true, childList: true, attributes: true, characterData: true});
      observers.push({root: root, mo: mo});
    }
    return true;
  }

  // Makes the held calls, in order; the rest of the frame draws as it comes.
  function release() {
    var f = frame;
    if (!f || !f.holding) return;
    f.holding = false;
    for (var i = 0; i < f.held; ++i) {
      var op = f.ops[i];
      try { rApply(op.fn, op.self, op.args); } catch (e) {}
    }
    f.held = 0;
    f.refs.clear();
  }

  // The key of a call's arguments for comparing, and copies of them for making it later; null when
  // an argument may change unseen.
  function describe(args, key, copy, refs) {
    key.push(args.length);
    for (var i = 0; i < args.length; ++i) {
      var a = args[i], t = typeof a;
      if (a === null || (t !== "object" && t !== "function")) { key.push(a); copy.push(a); continue; }
      if (t === "function") return false;
      var mutable = false;
      for (var m = 0; m < Mutable.length; ++m) if (a instanceof Mutable[m]) mutable = true;
      if (mutable) {
        key.push(a, version(a)); copy.push(a); refs.push(a);
      } else if (a instanceof HCanvas) {
        if (tracked.has(a)) return false;
        key.push(a, version(a)); copy.push(a); refs.push(a);
      } else if (a instanceof DMatrix) {
        var mx = fromMatrix(a);
        key.push(mx.is2D);
        for (var k = 0; k < cells.length; ++k) key.push(mx[cells[k]]);
        copy.push(mx);
      } else if (Object.getPrototypeOf(a) === Object.prototype) {
        var names = Object.keys(a).sort(), plain = {};
        key.push(names.length);
        for (var n = 0; n < names.length; ++n) {
          var v = a[names[n]];
          if (v !== null && (typeof v === "object" || typeof v === "function")) return false;
          key.push(names[n], v);
          plain[names[n]] = v;
        }
        copy.push(plain);
      } else if (isArray(a)) {
        key.push(a.length);
        for (var j = 0; j < a.length; ++j) {
          if (a[j] !== null && typeof a[j] === "object") return false;
          key.push(a[j]);
        }
        copy.push(a.slice());
      } else {
        return false;
      }
    }
    return true;
  }

  function same(a, b) {
    if (!b || a.fn !== b.fn || a.self !== b.self || !b.key || a.key.length !== b.key.length) return false;
    for (var i = 0; i < a.key.length; ++i) if (a.key[i] !== b.key[i]) return false;
    return true;
  }

  // A call that draws or sets the state of a context (on `canvas`), or sets an attribute of an SVG
  // element (no canvas), which Ruffle's colour filters are.
  function call(fn, self, args, canvas) {
    var f = frame;
    if (canvas && !isTracked(canvas)) {
      versions.set(canvas, version(canvas) + 1);
      return rApply(fn, self, args);
    }
    if (!f) { ++epoch; return rApply(fn, self, args); }
    var op = {fn: fn, self: self, key: [], args: []}, refs = [];
    if (!describe(args, op.key, op.args, refs)) {
      release();
      op.key = null;
      f.ops.push(op);
      return rApply(fn, self, args);
    }
    f.ops.push(op);
    if (!canvas) f.attrs.push(self);
    if (f.holding) {
      if (same(op, f.prev[f.ops.length - 1])) {
        ++f.held;
        for (var r = 0; r < refs.length; ++r) f.refs.add(refs[r]);
        return undefined;
      }
      release();
    }
    return rApply(fn, self, op.args);
  }

  // A read of a context or of its canvas sees what the held calls would have drawn.
  function reading(fn) {
    return function () {
      if (frame && frame.holding) release();
      return rApply(fn, this, arguments);
    };
  }

  var reads = {getImageData: 1, getTransform: 1, getLineDash: 1, measureText: 1, isPointInPath: 1,
               isPointInStroke: 1, getContextAttributes: 1, isContextLost: 1, createPattern: 1,
               drawFocusIfNeeded: 1};
  var factories = {createLinearGradient: 1, createRadialGradient: 1, createConicGradient: 1,
                   createImageData: 1};
  Object.getOwnPropertyNames(C).forEach(function (name) {
    var d = Object.getOwnPropertyDescriptor(C, name);
    if (name === "constructor" || name === "canvas" || factories[name]) return;
    if (typeof d.value === "function") {
      var fn = d.value;
      d.value = reads[name] ? reading(fn) : function () { return call(fn, this, arguments, canvasOf.call(this)); };
    } else if (d.set) {
      var set = d.set, get = d.get;
      d.set = function (v) { call(set, this, [v], canvasOf.call(this)); };
      if (get) d.get = reading(get);
    } else {
      return;
    }
    Object.defineProperty(C, name, d);
  });

  Mutable.forEach(function (T) {
    Object.getOwnPropertyNames(T.prototype).forEach(function (name) {
      var d = Object.getOwnPropertyDescriptor(T.prototype, name);
      if (name === "constructor" || typeof d.value !== "function") return;
      var fn = d.value;
      d.value = function () { changed(this); return rApply(fn, this, arguments); };
      Object.defineProperty(T.prototype, name, d);
    });
  });

  // A canvas's size clears it; another kind of context draws where nothing here sees it.
  var H = HCanvas.prototype;
  ["width", "height"].forEach(function (name) {
    var d = Object.getOwnPropertyDescriptor(H, name), set = d.set;
    d.set = function (v) {
      changed(this);
      if (tracked.has(this)) { release(); ++epoch; }
      rApply(set, this, [v]);
    };
    Object.defineProperty(H, name, d);
  });
  ["toDataURL", "toBlob", "captureStream", "transferControlToOffscreen"].forEach(function (name) {
    if (typeof H[name] === "function") H[name] = reading(H[name]);
  });
  var getContext = H.getContext;
  H.getContext = function (type) {
    if (String(type) !== "2d") versions.set(this, NaN);
    return rApply(getContext, this, arguments);
  };

  // Ruffle colours pictures through an SVG filter whose matrix it sets as it draws: the attributes
  // of SVG elements are part of a frame.
  var E = Element.prototype;
  ["setAttribute", "setAttributeNS", "removeAttribute"].forEach(function (name) {
    var fn = E[name];
    E[name] = function () {
      if (this instanceof SvgEl) return call(fn, this, arguments, null);
      return rApply(fn, this, arguments);
    };
  });

  document.addEventListener("visibilitychange", bump);
  document.addEventListener("resume", bump);
  window.addEventListener("pageshow", bump);

  function finish(cb) {
    var f = frame;
    // Changes to the shadow tree within the frame other than the attributes it set itself.
    var foreign = false;
    observers.forEach(function (o) {
      o.mo.takeRecords().forEach(function (r) {
        if (r.type !== "attributes" || !(r.target instanceof SvgEl)) { foreign = true; return; }
        if (f.attrs.indexOf(r.target) >= 0) return;
        foreign = true;
      });
    });
    if (foreign) { release(); ++epoch; }
    if (!f.ops.length) return;
    if (f.holding && f.held === f.prev.length) {
      ++counts.same;
    } else {
      release();
      ++counts.drawn;
    }
    // What changed unseen within the frame may have come after some of its drawing: the canvas
    // need not show what its calls draw, so the next frame draws in full.
    if (epoch === f.epoch) last.set(cb, {ops: f.ops, epoch: epoch});
    else last.delete(cb);
  }

  var raf = window.requestAnimationFrame;
  window.requestAnimationFrame = function (cb) {
    if (typeof cb !== "function") return rApply(raf, window, arguments);
    return rApply(raf, window, [function (t) {
      var outer = frame, l = last.get(cb);
      var prev = l && l.epoch === epoch ? l.ops : null;
      frame = {ops: [], prev: prev, holding: !!prev, held: 0, refs: new NativeSet(), attrs: [], epoch: epoch};
      try {
        return cb(t);
      } finally {
        finish(cb);
        frame = outer;
      }
    }]);
  };

  Object.defineProperty(window, "driftwallFrames", {
    get: function () { return {drawn: counts.drawn, same: counts.same}; }
  });
})();
)JS";
}

} // namespace dw
