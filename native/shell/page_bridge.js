// Injected into every document of window "main" before its own scripts: window.__ZOZIZ__, the
// transport of the command channel. The page library (interface/foundation/platform) builds on it.
(function () {
  'use strict';
  if (window.__ZOZIZ__) return;
  var pending = new Map();
  var nextCall = 1;
  var callbacks = new Map();
  var nextCallback = 1;
  var bridge = null;
  var queue = [];

  function bytesFromBase64(text) {
    var bin = atob(text);
    var out = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }

  // Long strings travel beside the channel as UTF-8, never escaped (a string the channel carries
  // is wrapped in JSON twice more). From this many characters on:
  var LONG_FROM = 65536;
  // Per call: the long strings of its arguments and how far the shell has taken them, until it
  // has taken them all.
  var longArgs = new Map();
  // UTF-16 units the shell takes at a time.
  var PIECE = 1 << 22;

  function isLong(v) {
    return typeof v === 'string' && v.length >= LONG_FROM;
  }

  function isPlain(v) {
    if (v === null || typeof v !== 'object') return false;
    if (Array.isArray(v)) return true;
    var proto = Object.getPrototypeOf(v);
    return proto === Object.prototype || proto === null;
  }

  // The arguments with their long strings (one or two steps deep: an SQL call's values, a
  // request's body) replaced by null, the strings and their paths; null when there are none.
  // Only the objects on a string's way are copied; the caller's arguments stay as they are.
  // Long arrays (a print job's bytes) are not looked into: a call's strings sit in short ones.
  var LOOK_INTO = 4096;
  function liftLongStrings(args) {
    if (!isPlain(args) || Array.isArray(args)) return null;
    var paths = [];
    var strings = [];
    function within(value, path, depth) {
      var copy = null;
      var keys = Array.isArray(value) ? null : Object.keys(value);
      var n = keys ? keys.length : value.length;
      for (var i = 0; i < n; i++) {
        var key = keys ? keys[i] : i;
        var v = value[key];
        var replaced;
        if (isLong(v)) {
          paths.push(path.concat([key]));
          strings.push(v);
          replaced = null;
        } else if (depth > 1 && isPlain(v) && !(Array.isArray(v) && v.length > LOOK_INTO)) {
          replaced = within(v, path.concat([key]), depth - 1);
          if (replaced === v) continue;
        } else {
          continue;
        }
        if (!copy) copy = keys ? Object.assign({}, value) : value.slice();
        copy[key] = replaced;
      }
      return copy || value;
    }
    var skeleton = within(args, [], 2);
    return strings.length ? { args: skeleton, paths: paths, strings: strings } : null;
  }

  function placeAt(value, path, text) {
    if (path.length === 0) return text;
    var holder = value;
    for (var i = 0; i < path.length - 1; i++) holder = holder === null || typeof holder !== 'object' ? undefined : holder[path[i]];
    var last = path[path.length - 1];
    if (holder === null || typeof holder !== 'object' || holder[last] !== null) throw new Error('the answer could not be read (a long string has no place)');
    holder[last] = text;
    return value;
  }

  // A large answer waits in the shell under a ticket: one body, its JSON and then its long
  // strings, read as one text (decoded by the engine as it arrives); the channel said how long
  // each part is, in UTF-16 units, and where the strings go.
  function readParked(payload, call) {
    var parked;
    try {
      parked = JSON.parse(payload);
    } catch (e) {
      call.reject(e);
      return;
    }
    var xhr = new XMLHttpRequest();
    xhr.open('GET', 'zoziz://app/.answer/' + parked.ticket);
    xhr.responseType = 'text';
    xhr.onload = function () {
      if (xhr.status !== 200 && xhr.status !== 0) {
        call.reject(new Error('the answer could not be read (' + xhr.status + ')'));
        return;
      }
      var value;
      try {
        var body = xhr.responseText;
        var texts = [];
        var at = 0;
        parked.lengths.forEach(function (n) {
          if (at + n > body.length) throw new Error('the answer could not be read (it is cut short)');
          texts.push(body.slice(at, at + n));
          at += n;
        });
        if (at !== body.length || texts.length !== parked.paths.length + 1) throw new Error('the answer could not be read (its parts do not match)');
        value = JSON.parse(texts[0]);
        parked.paths.forEach(function (path, i) {
          value = placeAt(value, path, texts[i + 1]);
        });
      } catch (e) {
        call.reject(e);
        return;
      }
      call.resolve(value);
    };
    xhr.onerror = function () {
      call.reject(new Error('the answer could not be read'));
    };
    xhr.send();
  }

  function send(c) {
    if (c.long) bridge.invokeWithLongStrings(c.id, c.name, c.text, c.paths);
    else bridge.invoke(c.id, c.name, c.text);
  }

  function connect(attempt) {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      if (attempt < 1000) setTimeout(function () { connect(attempt + 1); }, attempt < 50 ? 0 : 10);
      return;
    }
    var webChannel = new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.zoziz;
      // form: 0 JSON text, 1 base64 bytes, 2 the ticket of a parked answer.
      bridge.answered.connect(function (id, ok, payload, form) {
        var call = pending.get(id);
        longArgs.delete(id);
        if (!call) return;
        pending.delete(id);
        if (!ok) call.reject(new Error(payload));
        else if (form === 2) readParked(payload, call);
        else call.resolve(form === 1 ? bytesFromBase64(payload) : JSON.parse(payload));
      });
      bridge.emitted.connect(function (handler, payload) {
        var fn = callbacks.get(handler);
        if (fn) fn(JSON.parse(payload));
      });
      var waiting = queue;
      queue = [];
      waiting.forEach(send);
    });
    // The channel's transport outlives a reload: a response owed to the document before this one
    // can arrive here, under a number this document never used, and would throw in the channel.
    var handleResponse = webChannel.handleResponse;
    webChannel.handleResponse = function (message) {
      if (!message || !Object.prototype.hasOwnProperty.call(webChannel.execCallbacks, message.id)) return;
      handleResponse(message);
    };
  }

  var api = {
    invoke: function (name, args) {
      return new Promise(function (resolve, reject) {
        var id = nextCall++;
        var lifted = liftLongStrings(args);
        var c = { id: id, name: String(name), long: !!lifted };
        if (lifted) {
          c.text = JSON.stringify(lifted.args);
          c.paths = JSON.stringify(lifted.paths);
          longArgs.set(id, { strings: lifted.strings, index: 0, at: 0 });
        } else {
          c.text = args === undefined || args === null ? '' : JSON.stringify(args);
        }
        pending.set(id, { resolve: resolve, reject: reject });
        if (bridge) send(c);
        else queue.push(c);
      });
    },
    // Run by the shell (never by the page) to take a call's long strings, a piece at a time:
    // the engine turns what is taken into UTF-8 in one task of the page's thread, which for a
    // whole catalogue would hold the page for a second. As strings: the engine writes them out
    // far faster than the page's TextEncoder. [string's index, piece, whether it was the last];
    // null once all are taken or for a call that has none.
    takeLongStringPiece: function (id) {
      var taking = longArgs.get(id);
      if (!taking) return null;
      var text = taking.strings[taking.index];
      var end = Math.min(text.length, taking.at + PIECE);
      // A surrogate pair stays whole: half of one would be written out as a replacement.
      if (end < text.length && end > taking.at + 1) {
        var unit = text.charCodeAt(end - 1);
        if (unit >= 0xd800 && unit <= 0xdbff) end -= 1;
      }
      var piece = [taking.index, text.slice(taking.at, end), false];
      taking.at = end;
      if (end === text.length) {
        taking.index += 1;
        taking.at = 0;
      }
      if (taking.index === taking.strings.length) {
        longArgs.delete(id);
        piece[2] = true;
      }
      return piece;
    },
    transformCallback: function (fn) {
      var id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback: function (id) {
      callbacks.delete(id);
    },
  };
  Object.defineProperty(window, '__ZOZIZ__', { value: Object.freeze(api), writable: false, configurable: false });
  connect(0);
})();
