// SPDX-License-Identifier: GPL-2.0-or-later
// Brings the game in: the data and the WebAssembly downloaded with a progress bar, then
// boppler.js started on them; and the service worker that keeps the page for offline play.
// Every way loading can fail ends in a short message with a Retry button, never a wait.
'use strict';
(function() {
  var B = Module.boppler;
  var box = document.getElementById('loading'), text = document.getElementById('loading-text');
  var bar = document.getElementById('progress'), retry = document.getElementById('retry');
  var build = document.body.dataset.build || '';
  // The files' sizes as built: a compressed download's headers give only its packed length.
  var sizes = {};
  (document.body.dataset.sizes || '').split(' ').forEach(function(item) {
    var pair = item.split('=');
    if (pair.length === 2) sizes[pair[0]] = Number(pair[1]) || 0;
  });
  var versioned = function(name) { return build && build.charAt(0) !== '@' ? name + '?v=' + build : name; };
  // A download that brings nothing new for this long has stalled.
  var STALL_MS = 30000;
  var failed = false;

  var fail = function(message) {
    if (failed) return;
    failed = true;
    box.hidden = false;
    bar.hidden = true;
    text.textContent = message;
    retry.hidden = false;
    retry.focus();
  };
  retry.addEventListener('click', function() { location.reload(); });
  B.fail = fail;
  B.onLoaded = function() { box.hidden = true; };
  // The game's own fatal end is its report on the screen; this is emscripten's, for a fault
  // in the program itself.
  Module.onAbort = function(what) {
    console.error('boppler stopped: ' + what);
    fail('BOPPLER stopped because of a fault in the game (the browser’s console says more). Retry starts it again.');
  };

  var received = {};
  var showProgress = function() {
    var got = 0, all = 0;
    for (var name in sizes) {
      all += sizes[name];
      got += Math.min(received[name] || 0, sizes[name]);
    }
    if (all) bar.value = got / all;
  };

  // One file as an ArrayBuffer, counted into the bar as it arrives.
  var download = function(name) {
    var controller = window.AbortController ? new AbortController() : null;
    var stall = null;
    var watch = function() {
      clearTimeout(stall);
      stall = setTimeout(function() { if (controller) controller.abort(); }, STALL_MS);
    };
    watch();
    return fetch(versioned(name), {credentials: 'same-origin', signal: controller && controller.signal}).then(function(response) {
      if (!response.ok) {
        throw new Error(response.status === 404
          ? 'The server has no ' + name + ': this copy of the page is incomplete.'
          : 'The server would not give ' + name + ' (HTTP ' + response.status + ').');
      }
      if (!response.body || !response.body.getReader) return response.arrayBuffer();
      var reader = response.body.getReader(), parts = [], length = 0;
      var next = function() {
        return reader.read().then(function(step) {
          watch();
          if (step.done) return;
          parts.push(step.value);
          length += step.value.length;
          received[name] = length;
          showProgress();
          return next();
        });
      };
      return next().then(function() {
        var whole = new Uint8Array(length), at = 0;
        parts.forEach(function(part) { whole.set(part, at); at += part.length; });
        return whole.buffer;
      });
    }).then(function(buffer) {
      clearTimeout(stall);
      received[name] = sizes[name] || buffer.byteLength;
      showProgress();
      return buffer;
    }, function(error) {
      clearTimeout(stall);
      if (error && error.name === 'AbortError') throw new Error('The download of ' + name + ' stopped: the network or the server went quiet.');
      if (error instanceof TypeError) throw new Error('BOPPLER could not be downloaded: the network or the server did not answer.');
      throw error;
    });
  };

  var start = function() {
    if (location.protocol === 'file:') {
      return fail('This page was opened as a file, and browsers start games only from a web server: ' +
                  'run tools/web.sh, or put this folder on any web server.');
    }
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      return fail('This browser cannot run WebAssembly, which BOPPLER needs: a current Firefox, Chrome, Edge or Safari can.');
    }
    if (typeof fetch !== 'function') return fail('This browser is too old for BOPPLER: a current Firefox, Chrome, Edge or Safari plays it.');
    Promise.all([download('boppler.data'), download('boppler.wasm')]).then(function(files) {
      if (failed) return;
      var data = files[0], wasm = files[1];
      Module.locateFile = function(path) { return versioned(path); };
      Module.getPreloadedPackage = function() { return data; };
      Module.instantiateWasm = function(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then(function(made) { receive(made.instance); }, function(error) {
          fail('This browser could not start BOPPLER’s WebAssembly (' + ((error && error.message) || error) + ').');
        });
        return {};
      };
      var script = document.createElement('script');
      script.src = versioned('boppler.js');
      script.onload = function() {
        received['boppler.js'] = sizes['boppler.js'] || 0;
        showProgress();
      };
      script.onerror = function() { fail('The server has no boppler.js, or it could not be downloaded.'); };
      document.body.appendChild(script);
    }).catch(function(error) {
      fail((error && error.message) || String(error));
    });
  };

  // The service worker keeps this build's files, so that the next visit plays offline. It
  // needs a secure page (https, or this machine); elsewhere the page plays without it.
  var keepForOffline = function() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('sw.js').catch(function(error) {
      console.warn('boppler: no offline copy: ' + error);
    });
  };

  start();
  if (document.readyState === 'complete') keepForOffline();
  else addEventListener('load', keepForOffline);
})();
