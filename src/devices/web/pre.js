// SPDX-License-Identifier: GPL-2.0-or-later
// The browser device's JavaScript half, run inside the game's module before it starts:
// the save folder in IndexedDB (or in memory, where the browser will not keep it), the
// page's key events queued for the game and the gamepad read for it, whether the player is
// away, the canvas picture, the speaker in Web Audio and the test hook.
(function() {
  'use strict';
  var B = Module.boppler = Module.boppler || {};
  var params = new URLSearchParams(location.search);
  var testMode = params.has('test');

  // Under test, ?storage=throw stands in for a browser whose IndexedDB is denied: every open
  // throws, as with storage blocked (a test's own driver may not reach into the page sooner).
  function fakeStorage(how) {
    if (how !== 'throw') return;
    var denied = function() { throw new DOMException('The operation is insecure.', 'SecurityError'); };
    Object.defineProperty(window, 'indexedDB', {configurable: true, value: {open: denied}});
  }

  // --- The save folder ----------------------------------------------------------------
  // /save lives in IndexedDB. It is read in before the game starts. A page that may not use
  // IndexedDB (denied, missing, or failing to open) plays on a save folder in memory: the
  // best score lasts the session, and the page says it cannot be kept.
  B.storageError = null;
  B.syncedAt = 0;
  // The browser's locks on the save folder's files, shared by every page of the site
  // (library.js takes them): by lock file descriptor, what lets each go.
  B.heldLocks = {};
  B.lockWaiting = false;
  B.lockName = function(path) { return 'boppler ' + path; };
  // Called by library.js's store and by the loading below when storage fails: the first
  // failure is shown on the page, none ends the game.
  B.storageFailed = function(error) {
    var name = (error && error.name) || String(error);
    console.warn('boppler: the best score cannot be kept in this browser: ' + name);
    if (B.storageError) return;
    B.storageError = {name: name};
    if (B.onStorageFailed) B.onStorageFailed(name === 'QuotaExceededError' ? 'full' : 'denied');
  };
  if (testMode) fakeStorage(params.get('storage'));
  var saveReady = null;
  B.saveLoaded = new Promise(function(resolve) { saveReady = resolve; });
  Module.preRun = Module.preRun || [];
  Module.preRun.push(function() {
    FS.mkdir('/save');
    addRunDependency('boppler-save');
    // A store that never answers (some private windows) counts as one that failed.
    var settled = false;
    var late = setTimeout(function() { settle({name: 'TimeoutError'}); }, 10000);
    var settle = function(error) {
      if (settled) return;
      settled = true;
      clearTimeout(late);
      if (error) {
        B.storageFailed(error);
        // In memory from here on: nothing tries the broken store again.
        try { FS.unmount('/save'); } catch (e) {}
        FS.mount(MEMFS, {}, '/save');
      } else {
        restoreJournal();
      }
      B.syncedAt = Date.now();
      removeRunDependency('boppler-save');
      saveReady();
      if (B.onSaveLoaded) B.onSaveLoaded();
    };
    var idb = null;
    try { idb = window.indexedDB; } catch (e) {}
    if (!idb) return settle({name: 'NotSupportedError'});
    try {
      FS.mount(IDBFS, {}, '/save');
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
          // A pack's best score in a folder that the store never got.
          FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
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

  // Every file and folder in the save folder (a stage pack's best score is in
  // scores/NAME/), dot files left out, each folder before what it holds: path and stat.
  var savedFiles = function(folder) {
    var out = [];
    FS.readdir(folder).forEach(function(name) {
      if (name[0] === '.') return;
      var path = folder + '/' + name, stat = FS.stat(path);
      if (FS.isDir(stat.mode)) out = out.concat([{path: path, stat: stat}], savedFiles(path));
      else if (FS.isFile(stat.mode)) out.push({path: path, stat: stat});
    });
    return out;
  };

  // Stores the files written since the last sync in one transaction, without waiting:
  // for a page that is going away.
  B.storeNow = function(mount) {
    try {
      savedFiles(mount.mountpoint).forEach(function(file) {
        if (FS.isFile(file.stat.mode) && file.stat.mtime.getTime() >= B.syncedAt) journal(file.path);
      });
    } catch (e) {}
    try {
      var db = IDBFS.dbs[mount.mountpoint];
      if (!db) return;
      var tx = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
      var store = tx.objectStore(IDBFS.DB_STORE_NAME);
      savedFiles(mount.mountpoint).forEach(function(file) {
        if (file.stat.mtime.getTime() < B.syncedAt) return;
        IDBFS.loadLocalEntry(file.path, function(error, entry) {
          if (!error) IDBFS.storeRemoteEntry(store, file.path, entry, function() {});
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
  // `keys` is the run's recording, `packed` its bytes as a link holds them (web/runs.js
  // makes the link), kept apart from the result that the test hook hands out.
  B.ended = function(status, tones, errors, keys, packed) {
    B.packed = packed;
    B.result = {status: status, tones: tones, errors: errors, keys: keys};
    S.stop();
    S.rest();
    if (errors) console.error(errors.trim());
    if (B.onEnded) B.onEnded(B.result);
    endedWith(B.result);
  };

  // Closing the tab (or leaving the page) during play saves the best score as Q in play
  // does: the sleeping game is woken at once and runs its quit to the end before the
  // handler returns. A page the browser keeps for Back is only away until it is shown again.
  addEventListener('pagehide', function(e) {
    if (B.result) return;
    if (e.persisted) return awayFor('kept', true);
    B.quitRequested = true;
    B.hiding = true;
    try {
      if (B.wakeGame) B.wakeGame();
    } finally {
      B.hiding = false;
    }
  });
  addEventListener('pageshow', function(e) {
    if (e.persisted) awayFor('kept', false);
  });

  // --- Away -----------------------------------------------------------------------------
  // The game waits, clock and all, while the page is hidden, frozen by the browser or kept
  // for Back, and (unless the page says otherwise) while another window has the keyboard.
  // The device reads B.away at every wait; `since` is when it last changed.
  if (B.freezeWhenAway === undefined) B.freezeWhenAway = true;
  B.away = {now: false, since: 0};
  var awayReasons = {};
  var awayFor = function(reason, on) {
    if (on) awayReasons[reason] = true;
    else delete awayReasons[reason];
    var now = Object.keys(awayReasons).length > 0;
    if (now === B.away.now) return;
    B.away = {now: now, since: performance.now()};
    if (now) {
      if (S) S.rest();
    } else if (B.wakeGame) {
      B.wakeGame();  // on from the same tick at once, not at the next look
    }
    if (B.onAway) B.onAway(now);
  };
  awayFor('hidden', document.hidden);
  document.addEventListener('visibilitychange', function() { awayFor('hidden', document.hidden); });
  document.addEventListener('freeze', function() { awayFor('frozen', true); });
  document.addEventListener('resume', function() { awayFor('frozen', false); });
  addEventListener('blur', function() { if (B.freezeWhenAway) awayFor('unfocused', true); });
  // Any sign of the player is a return: the focus, a click or tap, a key.
  var back = function() { awayFor('unfocused', false); };
  addEventListener('focus', back);
  addEventListener('pointerdown', back, true);
  addEventListener('keydown', back, true);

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
    // A game resting through a still screen hears the key at once.
    if (down && B.idle && B.wakeGame) B.wakeGame();
  };
  B.releaseAll = function() { events.push([3, '', 0, performance.now()]); };
  // Keys pressed while nothing listened (after the game, before a watch) are not the next
  // device's to hear.
  B.dropEvents = function() { events.length = 0; };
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
  // Tab is the page's: it moves the focus between the game and the buttons.
  var NAMED = {Enter: '\r', Escape: '\x1b', Backspace: '\b'};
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
  // The keys a focused control of the page answers to stay with it: Enter and Space press a
  // button, the arrows and Home, End and the page keys move the volume slider.
  var forControl = function(e) {
    var t = e.target;
    if (!t || !t.tagName || t === Module.canvas) return false;
    if (t.tagName === 'INPUT') return /^(Arrow|Home$|End$|Page)/.test(e.key);
    if (t.tagName === 'BUTTON' || t.tagName === 'A') return e.key === 'Enter' || e.key === ' ';
    return false;
  };
  addEventListener('keydown', function(e) {
    if (B.onGesture) B.onGesture();
    var text = gameText(e);
    if (text === null || forControl(e)) return;
    e.preventDefault();
    if (e.repeat) return;  // the game keeps the PC keyboard's own repeat
    B.pushKey(true, text, e.code || e.key, e.timeStamp);
  }, true);
  addEventListener('keyup', function(e) {
    if (gameText(e) === null || forControl(e)) return;
    e.preventDefault();
    B.pushKey(false, '', e.code || e.key, e.timeStamp);
  }, true);
  // The key-up goes elsewhere once the page loses the focus; stop the repeat now.
  addEventListener('blur', B.releaseAll);
  document.addEventListener('visibilitychange', function() {
    if (document.hidden) B.releaseAll();
  });

  // The first gamepad, as the device reads it at every wait (web_pad): bit n of the result
  // is the standard layout's button n, the left stick goes to the two doubles. Browsers
  // show a pad only once it has been used on the page, which the event says (page.js
  // listens from the start: a pad may be pressed while the game still loads).
  B.readPad = function(xPtr, yPtr) {
    if (!B.padSeen || !navigator.getGamepads) return -1;
    var pads = navigator.getGamepads();
    for (var i = 0; i < pads.length; ++i) {
      var pad = pads[i];
      if (!pad || pad.connected === false) continue;
      var bits = 0;
      for (var n = 0; n < pad.buttons.length && n < 31; ++n) {
        var b = pad.buttons[n];
        if (b && (b.pressed || b.value > 0.5)) bits |= 1 << n;
      }
      HEAPF64[xPtr >> 3] = pad.axes[0] || 0;
      HEAPF64[yPtr >> 3] = pad.axes[1] || 0;
      return bits;
    }
    HEAPF64[xPtr >> 3] = HEAPF64[yPtr >> 3] = 0;
    return 0;
  };

  // The screen the game shows (web_device.h's WebScreen), for the page's touch buttons.
  B.screen = 0;
  B.screensSeen = [];
  B.setScreen = function(screen) {
    B.screen = screen;
    if (testMode && B.screensSeen[B.screensSeen.length - 1] !== screen) B.screensSeen.push(screen);
    if (B.onScreen) B.onScreen(screen);
  };

  // --- The picture ----------------------------------------------------------------------
  var image = null, context = null, lastBorder = -1;
  // The rows of the rectangle (x, y, width, height) come over, and only the rectangle is
  // put on the canvas.
  B.present = function(ptr, x, y, width, height, border) {
    var canvas = Module.canvas;
    if (!canvas) return;
    if (!context) {
      // Every frame comes over as pixels, so the canvas is best kept in plain memory:
      // willReadFrequently asks for that. A canvas the browser keeps on the GPU gains
      // nothing from whole frames of pixels, and WebKit's (Skia on the GPU) has been seen
      // to kill its web process after some minutes of them.
      context = canvas.getContext('2d', {alpha: false, willReadFrequently: true});
      image = context.createImageData(320, 200);
    }
    var row = 320 * 4;
    image.data.set(HEAPU8.subarray(ptr + y * row, ptr + (y + height) * row), y * row);
    context.putImageData(image, 0, 0, x, y, width, height);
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
  var S = B.speaker = {ctx: null, master: null, volume: 0.6, muted: false, anchor: null, live: new Set(),
                       resting: false, idle: null, started: 0};
  // Silence costs an audio thread too: the context rests once nothing has sounded for a
  // while, while away and after the game, and the next tone wakes it.
  var IDLE_MS = 2000;
  S.gain = function() { return S.muted ? 0 : S.volume * S.volume; };
  S.resume = function() {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    if (!S.ctx) {
      // Tones are placed ahead on the audio clock, so the longer buffer of 'playback' only
      // sounds them some tens of milliseconds later, and keeps the audio thread far idler.
      S.ctx = new Context({latencyHint: 'playback'});
      S.master = S.ctx.createGain();
      S.master.gain.value = S.gain();
      S.master.connect(S.ctx.destination);
    }
    if (S.ctx.state !== 'running' && !S.start()) return;
    S.resting = false;
    S.restWhenIdle();
  };
  // A context the browser will not start (no sound device, or sound not allowed yet) keeps
  // some browsers' audio threads busy all the same: one still not running a moment after
  // it was asked to rests, and is asked again at most every RETRY_MS. False while waiting.
  var START_MS = 1000, RETRY_MS = 10000;
  S.refusedAt = -Infinity;
  S.start = function() {
    if (performance.now() - S.refusedAt < RETRY_MS) return false;
    S.resting = false;
    S.ctx.resume().catch(function() {});
    clearTimeout(S.starting);
    S.starting = setTimeout(function() {
      if (S.ctx.state === 'running') return;
      S.refusedAt = performance.now();
      S.rest();
    }, START_MS);
    return true;
  };
  S.rest = function() {
    clearTimeout(S.idle);
    S.idle = null;
    if (!S.ctx || S.ctx.state === 'closed') return;
    S.resting = true;
    // Also when a resume is still on its way: the suspend then comes after it.
    S.ctx.suspend().catch(function() {});
  };
  S.restWhenIdle = function() {
    clearTimeout(S.idle);
    S.idle = S.live.size ? null : setTimeout(S.rest, IDLE_MS);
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
    S.started++;
    var ctx = S.ctx;
    if (!ctx || hertz > HIGHEST || !(seconds > 0)) return;
    if (ctx.state !== 'running') {
      // Refused until a gesture; only a context that rests is woken here.
      if (!S.resting || !S.start()) return;
    }
    clearTimeout(S.idle);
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
      S.restWhenIdle();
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
    S.restWhenIdle();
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
      // The virtual clock at the game's last wait (PIT units), the tones the game has
      // started, whether it is away and the screen it shows.
      clock: function() { return B.clockPit || 0; },
      tonesStarted: function() { return S.started; },
      away: function() { return B.away.now; },
      screen: function() { return B.screen; },
      screensSeen: function() { return B.screensSeen; },
      // Every error the page met (page.js keeps them).
      errors: function() { return window.bopplerErrors || []; },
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
