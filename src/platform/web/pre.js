// SPDX-License-Identifier: GPL-2.0-or-later
// The browser device's JavaScript half, run inside the game's module before it starts:
// the save folder in IndexedDB, the keyboard and touch events queued for the game, the
// canvas picture, the speaker in Web Audio and the test hook.
(function() {
  'use strict';
  var B = Module.boppler = Module.boppler || {};
  var params = new URLSearchParams(location.search);
  var testMode = params.has('test');

  // --- The save folder ----------------------------------------------------------------
  // /save lives in IndexedDB. It is read in before the game starts; a page that may not
  // use IndexedDB still plays, and its first save is reported as the game reports a
  // folder it may not write to.
  B.storageError = null;
  B.syncedAt = 0;
  // The browser's locks on the save folder's files, shared by every page of the site
  // (library.js takes them): by lock file descriptor, what lets each go.
  B.heldLocks = {};
  B.lockWaiting = false;
  B.lockName = function(path) { return 'boppler ' + path; };
  var saveReady = null;
  B.saveLoaded = new Promise(function(resolve) { saveReady = resolve; });
  Module.preRun = Module.preRun || [];
  Module.preRun.push(function() {
    FS.mkdir('/save');
    FS.mount(IDBFS, {}, '/save');
    addRunDependency('boppler-save');
    var settle = function(error) {
      if (error) {
        B.storageError = {name: 'SecurityError'};
        console.warn('boppler: the best score cannot be kept in this browser: ' + (error.name || error));
      }
      if (!error) restoreJournal();
      B.syncedAt = Date.now();
      removeRunDependency('boppler-save');
      saveReady();
    };
    try {
      if (typeof indexedDB === 'undefined' || !indexedDB) throw {name: 'SecurityError'};
      FS.syncfs(true, settle);
    } catch (e) {
      settle(e);
    }
  });

  // A closing page's IndexedDB store may be dropped with the page, so the files it
  // wrote also go to localStorage, whose writes are done when setItem returns. The next
  // page takes a journalled file that is newer than the stored one, and drops the journal
  // once the store holds it.
  var JOURNAL = 'boppler.journal:';
  var journal = function(path) {
    try {
      var bytes = FS.readFile(path);
      var text = '';
      for (var i = 0; i < bytes.length; ++i) text += String.fromCharCode(bytes[i]);
      localStorage.setItem(JOURNAL + path, JSON.stringify({time: FS.stat(path).mtime.getTime(), data: text}));
    } catch (e) {}
  };
  var restoreJournal = function() {
    var taken = [];
    try {
      for (var i = 0; i < localStorage.length; ++i) {
        var key = localStorage.key(i);
        if (key.indexOf(JOURNAL) !== 0) continue;
        var path = key.slice(JOURNAL.length), entry = JSON.parse(localStorage.getItem(key));
        var stored = null;
        try { stored = FS.stat(path).mtime.getTime(); } catch (e) {}
        if (stored === null || stored < entry.time) {
          var bytes = new Uint8Array(entry.data.length);
          for (var j = 0; j < bytes.length; ++j) bytes[j] = entry.data.charCodeAt(j);
          FS.writeFile(path, bytes);
          FS.utime(path, entry.time, entry.time);
        }
        taken.push(key);
      }
    } catch (e) {
      return;
    }
    if (!taken.length) return;
    FS.syncfs(false, function(error) {
      if (!error) taken.forEach(function(key) { localStorage.removeItem(key); });
    });
  };

  // Stores the files written since the last sync in one transaction, without waiting:
  // for a page that is going away.
  B.storeNow = function(mount) {
    try {
      FS.readdir(mount.mountpoint).forEach(function(name) {
        var path = mount.mountpoint + '/' + name;
        var stat = FS.stat(path);
        if (name[0] !== '.' && FS.isFile(stat.mode) && stat.mtime.getTime() >= B.syncedAt) journal(path);
      });
    } catch (e) {}
    try {
      var db = IDBFS.dbs[mount.mountpoint];
      if (!db) return;
      var tx = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
      var store = tx.objectStore(IDBFS.DB_STORE_NAME);
      FS.readdir(mount.mountpoint).forEach(function(name) {
        if (name[0] === '.') return;
        var path = mount.mountpoint + '/' + name;
        var stat = FS.stat(path);
        if (!FS.isFile(stat.mode) || stat.mtime.getTime() < B.syncedAt) return;
        IDBFS.loadLocalEntry(path, function(error, entry) {
          if (!error) IDBFS.storeRemoteEntry(store, path, entry, function() {});
        });
      });
      if (tx.commit) tx.commit();
    } catch (e) {
      console.warn('boppler: could not store the best score: ' + e);
    }
  };

  // --- Starting and ending --------------------------------------------------------------
  var startWith = null;
  var started = new Promise(function(resolve) { startWith = resolve; });
  B.testOptions = {};
  B.whenStarted = function() {
    if (!testMode) return Promise.resolve(0);
    return started.then(function() { return 1; });
  };
  B.testOption = function(name, fallback) {
    var v = B.testOptions[name];
    return v === undefined || v === null ? fallback : v;
  };
  B.quitRequested = false;
  B.hiding = false;
  B.wakeGame = null;
  B.result = null;
  var endedWith = null;
  var ended = new Promise(function(resolve) { endedWith = resolve; });
  B.ended = function(status, tones, errors, keys) {
    B.result = {status: status, tones: tones, errors: errors, keys: keys};
    if (errors) console.error(errors.trim());
    if (B.onEnded) B.onEnded(B.result);
    endedWith(B.result);
  };

  // Closing the tab (or leaving the page) during play saves the best score as Q in play
  // does: the sleeping game is woken at once and runs its quit to the end before the
  // handler returns.
  addEventListener('pagehide', function() {
    if (B.result) return;
    B.quitRequested = true;
    B.hiding = true;
    try {
      if (B.wakeGame) B.wakeGame();
    } finally {
      B.hiding = false;
    }
  });

  // --- Input ----------------------------------------------------------------------------
  // Events wait here until the game looks: [kind, text, id, time]. Kind 1 is a key down
  // (with what it types, maybe nothing), 2 a key up, 3 every key let go.
  var events = [];
  var ids = new Map();
  var idOf = function(code) {
    if (!ids.has(code)) ids.set(code, ids.size + 1);
    return ids.get(code);
  };
  B.pushKey = function(down, text, code, time) {
    events.push([down ? 1 : 2, text, idOf(code), time === undefined ? performance.now() : time]);
  };
  B.releaseAll = function() { events.push([3, '', 0, performance.now()]); };
  B.nextEvent = function(keyPtr, lengthPtr, idPtr, atPtr) {
    var e = events.shift();
    if (!e) return 0;
    var text = e[1];
    for (var i = 0; i < text.length && i < 2; ++i) HEAPU8[keyPtr + i] = text.charCodeAt(i);
    HEAP32[lengthPtr >> 2] = Math.min(text.length, 2);
    HEAP32[idPtr >> 2] = e[2];
    HEAPF64[atPtr >> 3] = e[3];
    return e[0];
  };

  var NUL = String.fromCharCode(0);
  var ARROWS = {ArrowUp: NUL + 'H', ArrowDown: NUL + 'P', ArrowLeft: NUL + 'K', ArrowRight: NUL + 'M'};
  // The keypad's arrows steer whether NumLock is on or off.
  var KEYPAD = {Numpad8: NUL + 'H', Numpad2: NUL + 'P', Numpad4: NUL + 'K', Numpad6: NUL + 'M'};
  var NAMED = {Enter: '\r', Escape: '\x1b', Backspace: '\b', Tab: '\t'};
  B.arrows = ARROWS;

  // What a key types for the game; null for a key the browser keeps (its shortcuts, the
  // function keys, the modifiers).
  var gameText = function(e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return null;
    if (KEYPAD[e.code]) return KEYPAD[e.code];
    if (ARROWS[e.key]) return ARROWS[e.key];
    if (NAMED[e.key] !== undefined) return NAMED[e.key];
    if (e.key && e.key.length === 1) {
      var c = e.key.charCodeAt(0);
      return c >= 0x20 && c <= 0x7e ? e.key : '';
    }
    return null;
  };
  addEventListener('keydown', function(e) {
    if (B.onGesture) B.onGesture();
    var text = gameText(e);
    if (text === null) return;
    e.preventDefault();
    if (e.repeat) return;  // the game keeps the PC keyboard's own repeat
    B.pushKey(true, text, e.code || e.key, e.timeStamp);
  }, true);
  addEventListener('keyup', function(e) {
    if (gameText(e) === null) return;
    e.preventDefault();
    B.pushKey(false, '', e.code || e.key, e.timeStamp);
  }, true);
  // The key-up goes elsewhere once the page loses the focus; stop the repeat now.
  addEventListener('blur', B.releaseAll);
  document.addEventListener('visibilitychange', function() {
    if (document.hidden) B.releaseAll();
  });

  // --- The picture ----------------------------------------------------------------------
  var image = null, context = null, lastBorder = -1;
  B.present = function(ptr, border) {
    var canvas = Module.canvas;
    if (!canvas) return;
    if (!context) {
      context = canvas.getContext('2d', {alpha: false});
      image = context.createImageData(320, 200);
    }
    image.data.set(HEAPU8.subarray(ptr, ptr + 320 * 200 * 4));
    context.putImageData(image, 0, 0);
    if (border !== lastBorder) {
      // The letterbox takes the screen's colour 0, as a monitor's border does.
      lastBorder = border;
      document.body.style.backgroundColor = '#' + (0x1000000 + border).toString(16).slice(1);
    }
    if (B.onPresent) B.onPresent();
  };

  // --- The speaker ----------------------------------------------------------------------
  // Each tone is a square-wave oscillator (the browser's own is band-limited) scheduled
  // on the audio clock at its place on the game's clock, a little behind real time so
  // that a tone queued when due still keeps the rhythm of those before it.
  var LEAD = 0.03, RESYNC = 0.04, LEVEL = 0.12, RAMP = 0.001, HIGHEST = 20000;
  var S = B.speaker = {ctx: null, master: null, volume: 0.6, muted: false, anchor: null, live: new Set()};
  S.gain = function() { return S.muted ? 0 : S.volume * S.volume; };
  S.resume = function() {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    if (!S.ctx) {
      S.ctx = new Context({latencyHint: 'interactive'});
      S.master = S.ctx.createGain();
      S.master.gain.value = S.gain();
      S.master.connect(S.ctx.destination);
    }
    if (S.ctx.state !== 'running') S.ctx.resume();
  };
  S.setVolume = function(v) {
    S.volume = Math.max(0, Math.min(1, v));
    if (S.master) S.master.gain.setTargetAtTime(S.gain(), S.ctx.currentTime, 0.01);
  };
  S.setMuted = function(m) {
    S.muted = !!m;
    if (S.master) S.master.gain.setTargetAtTime(S.gain(), S.ctx.currentTime, 0.01);
  };
  S.play = function(startMs, hertz, seconds) {
    var ctx = S.ctx;
    if (!ctx || ctx.state !== 'running' || hertz > HIGHEST || !(seconds > 0)) return;
    var wanted = ctx.currentTime + LEAD - performance.now() / 1000;
    if (S.anchor === null || Math.abs(wanted - S.anchor) > RESYNC) S.anchor = wanted;
    var when = startMs / 1000 + S.anchor;
    if (when < ctx.currentTime) when = ctx.currentTime;
    var end = when + seconds;
    var osc = ctx.createOscillator();
    var level = ctx.createGain();
    osc.type = 'square';
    osc.frequency.value = hertz;
    level.gain.setValueAtTime(0, when);
    level.gain.linearRampToValueAtTime(LEVEL, when + Math.min(RAMP, seconds / 2));
    level.gain.setValueAtTime(LEVEL, Math.max(when + seconds / 2, end - RAMP));
    level.gain.linearRampToValueAtTime(0, end);
    osc.connect(level);
    level.connect(S.master);
    osc.onended = function() {
      S.live.delete(osc);
      level.disconnect();
    };
    S.live.add(osc);
    osc.start(when);
    osc.stop(end + 0.005);
  };
  S.stop = function() {
    S.live.forEach(function(osc) {
      try { osc.stop(); } catch (e) {}
    });
    S.live.clear();
  };

  // --- The test hook ----------------------------------------------------------------------
  // Only with ?test: the test starts the game with a clock, a run limit and keys at fixed
  // ticks, and reads back how it ended.
  if (testMode) {
    window.bopplerTest = {
      start: function(options) {
        B.testOptions = options || {};
        B.testStorageFailure = B.testOptions.storageFailure || null;
        startWith();
        return true;
      },
      ended: function() { return ended; },
      result: function() { return B.result; },
      audioState: function() { return S.ctx ? S.ctx.state : 'none'; },
      // Holds the lock that the game takes to save the save folder's file `name`, as
      // another page would (resolves once held), and lets it go; and whether the game
      // is waiting for it.
      holdLock: function(name) {
        return new Promise(function(held) {
          navigator.locks.request(B.lockName('/save/' + name), function() {
            held(true);
            return new Promise(function(release) { B.testRelease = release; });
          });
        });
      },
      releaseLock: function() {
        if (B.testRelease) B.testRelease();
        B.testRelease = null;
        return true;
      },
      waitingForLock: function() { return B.lockWaiting; },
      // A file of the save folder as the page found it in storage (or has written since).
      savedFile: function(name) {
        return B.saveLoaded.then(function() {
          try { return FS.readFile('/save/' + name, {encoding: 'utf8'}); } catch (e) { return null; }
        });
      },
    };
  }
})();
