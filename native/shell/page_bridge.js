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

  // A large answer waits in the shell under a ticket: read as one request body, parsed once.
  function readParked(ticket, call) {
    var xhr = new XMLHttpRequest();
    xhr.open('GET', 'zoziz://app/.answer/' + ticket);
    xhr.responseType = 'text';
    xhr.onload = function () {
      if (xhr.status !== 200 && xhr.status !== 0) {
        call.reject(new Error('the answer could not be read (' + xhr.status + ')'));
        return;
      }
      var value;
      try {
        value = JSON.parse(xhr.responseText);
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
      waiting.forEach(function (c) { bridge.invoke(c[0], c[1], c[2]); });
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
        pending.set(id, { resolve: resolve, reject: reject });
        var text = args === undefined || args === null ? '' : JSON.stringify(args);
        if (bridge) bridge.invoke(id, String(name), text);
        else queue.push([id, String(name), text]);
      });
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
