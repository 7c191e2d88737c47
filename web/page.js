// SPDX-License-Identifier: GPL-2.0-or-later
// The page around the game: where the picture and the controls go, the buttons, touch
// steering and the touch buttons of each screen, the notices and the end. load.js brings
// the game in; the game's own half of the browser device comes with boppler.js (pre.js in
// the source).
'use strict';
(function() {
  var $ = function(id) { return document.getElementById(id); };
  var canvas = $('screen'), stage = $('stage'), controls = $('controls'), pad = $('pad');
  var hint = $('hint'), notice = $('notice'), endedNote = $('ended'), actions = $('actions');
  var muteButton = $('mute'), volume = $('volume'), sharpButton = $('sharp'), fullscreenButton = $('fullscreen');
  var testMode = new URLSearchParams(location.search).has('test');
  // Under test, every error the page meets is kept for the test to read, in any browser.
  if (testMode) {
    var seen = window.bopplerErrors = [];
    addEventListener('error', function(e) { seen.push(String(e.message || e)); });
    addEventListener('unhandledrejection', function(e) { seen.push(String(e.reason)); });
    var consoleError = console.error;
    console.error = function() {
      seen.push(Array.prototype.join.call(arguments, ' '));
      return consoleError.apply(console, arguments);
    };
  }

  // --- Settings kept by the browser ------------------------------------------------------
  // ?freeze-when-away=false (or true) is kept like the rest: whether the game waits while
  // another window has the keyboard, as the desktop's setting of that name.
  var settings = {muted: false, volume: 0.6, sharp: false, freezeWhenAway: true};
  try {
    Object.assign(settings, JSON.parse(localStorage.getItem('boppler.page') || '{}'));
  } catch (e) {}
  var keep = function() {
    try { localStorage.setItem('boppler.page', JSON.stringify(settings)); } catch (e) {}
  };
  var freeze = new URLSearchParams(location.search).get('freeze-when-away');
  if (freeze === 'true' || freeze === 'false') {
    settings.freezeWhenAway = freeze === 'true';
    keep();
  }

  var B = {freezeWhenAway: settings.freezeWhenAway, padSeen: false};
  window.Module = {canvas: canvas, boppler: B};

  // --- Gamepads -----------------------------------------------------------------------------
  // The device reads the gamepads once one has been seen. A browser looks for pads, with a
  // thread of its own polling them, while the page listens: so until it has seen one, the
  // page listens only on the screens that wait for an answer (the title, a cleared stage,
  // game over), where a player with a pad starts with A, and not in play, paused, away or
  // after the end.
  var padSeen = function() {
    B.padSeen = true;
    listenForPads(true);
  };
  var listening = false;
  var listenForPads = function(wanted) {
    wanted = wanted || B.padSeen;
    if (wanted === listening) return;
    listening = wanted;
    if (wanted) addEventListener('gamepadconnected', padSeen);
    else removeEventListener('gamepadconnected', padSeen);
  };
  var ANSWERS = {2: true, 4: true, 5: true};  // web_device.h's WebScreen
  var followPads = function() {
    listenForPads(!B.result && !(B.away && B.away.now) && ANSWERS[B.screen] === true);
  };
  listenForPads(true);

  // --- Where things go --------------------------------------------------------------------
  // The picture takes what the controls leave: beside it on a page wider than 4:3 (the pad
  // on the left, the buttons on the right), below it on a taller one. Nothing covers it.
  var touchSeen = false;
  // The buttons of the end and of the replay viewer are for every pointer, not touch alone.
  var actionsForAll = false;
  var coarse = window.matchMedia && window.matchMedia('(pointer: coarse)');
  var touchy = function() { return touchSeen || !!(coarse && coarse.matches); };
  var GAP = 12;
  var fit = function() {
    var w = document.documentElement.clientWidth || innerWidth;
    var h = document.documentElement.clientHeight || innerHeight;
    var touch = touchy();
    var wide = w / h > 4 / 3;
    document.body.classList.toggle('touch', touch);
    document.body.classList.toggle('wide', wide);
    document.body.classList.toggle('tall', !wide);
    pad.hidden = !touch;
    actions.hidden = !(touch || actionsForAll) || !actions.firstChild;
    var area = {left: 0, top: 0, width: w, height: h};
    if (wide) {
      var left = touch ? pad.offsetWidth + 2 * GAP : 0, right = controls.offsetWidth + 2 * GAP;
      // Centred on the page when that leaves both columns free, else between them.
      var side = Math.max(left, right);
      if (Math.min(w - 2 * side, h * 4 / 3) >= Math.min(w - left - right, h * 4 / 3)) left = right = side;
      area = {left: left, top: 0, width: w - left - right, height: h};
    } else {
      var strip = Math.max(touch ? pad.offsetHeight : 0, controls.offsetHeight) + 2 * GAP;
      area = {left: 0, top: 0, width: w, height: Math.max(h - strip, 50)};
    }
    var width;
    if (settings.sharp) {
      var ratio = window.devicePixelRatio || 1;
      var k = Math.max(1, Math.floor(Math.min(area.width * ratio / 320, area.height * ratio / 240)));
      width = 320 * k / ratio;
    } else {
      width = Math.max(80, Math.min(area.width, area.height * 4 / 3));
    }
    stage.style.left = area.left + 'px';
    stage.style.top = area.top + 'px';
    stage.style.width = area.width + 'px';
    stage.style.height = area.height + 'px';
    canvas.style.width = width + 'px';
    canvas.style.height = width * 3 / 4 + 'px';
  };
  addEventListener('resize', fit);
  if (coarse && coarse.addEventListener) coarse.addEventListener('change', fit);

  // --- Sound: browsers start it only after a gesture. ---------------------------------------
  // Only some events count as the gesture (a touch counts when it ends); sound asked for
  // before one would only be refused.
  var gestured = false;
  B.onGesture = function() {
    if (navigator.userActivation && !navigator.userActivation.isActive) return;
    if (B.speaker) B.speaker.resume();
    if (!gestured) {
      gestured = true;
      hint.hidden = true;
    }
  };
  ['pointerdown', 'pointerup', 'touchend', 'click'].forEach(function(type) {
    addEventListener(type, B.onGesture, {capture: true, passive: true});
  });
  var showSound = function() {
    muteButton.textContent = settings.muted ? 'Sound off' : 'Sound on';
    muteButton.setAttribute('aria-pressed', String(!settings.muted));
    volume.value = Math.round(settings.volume * 100);
    if (B.speaker) {
      B.speaker.setMuted(settings.muted);
      B.speaker.setVolume(settings.volume);
    }
  };
  muteButton.addEventListener('click', function() {
    settings.muted = !settings.muted;
    keep();
    showSound();
  });
  volume.addEventListener('input', function() {
    settings.volume = volume.value / 100;
    if (settings.volume > 0) settings.muted = false;
    keep();
    showSound();
  });
  sharpButton.addEventListener('click', function() {
    settings.sharp = !settings.sharp;
    sharpButton.setAttribute('aria-pressed', String(settings.sharp));
    keep();
    fit();
  });
  sharpButton.setAttribute('aria-pressed', String(settings.sharp));
  fullscreenButton.addEventListener('click', function() {
    var root = document.documentElement;
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (root.requestFullscreen) {
      root.requestFullscreen().then(function() {
        // A phone turns to the picture's shape where the browser lets a page ask.
        if (touchy() && screen.orientation && screen.orientation.lock) return screen.orientation.lock('landscape');
      }).catch(function() {});
    }
  });
  var showFullscreen = function() {
    fullscreenButton.setAttribute('aria-pressed', String(!!document.fullscreenElement));
  };
  document.addEventListener('fullscreenchange', showFullscreen);
  showFullscreen();
  if (!document.documentElement.requestFullscreen) fullscreenButton.hidden = true;

  // --- The focus -------------------------------------------------------------------------
  // Tab and Shift+Tab go round the game and the page's controls, each with a visible ring;
  // a control used by keyboard keeps the focus, one clicked or tapped hands it back to the
  // game so that the arrows steer again.
  var backToGame = function(e) {
    if (e.detail !== 0 || e.pointerType) canvas.focus({preventScroll: true});
  };
  addEventListener('keydown', function(e) {
    if (e.key === 'Tab') document.body.classList.add('tabbing');
  }, true);
  addEventListener('pointerdown', function() { document.body.classList.remove('tabbing'); }, true);
  controls.addEventListener('click', function(e) {
    if (e.target.closest('button')) backToGame(e);
  });
  volume.addEventListener('pointerup', function() { canvas.focus({preventScroll: true}); });

  // --- Keys from the page's own controls ----------------------------------------------------
  var press = function(text, code) {
    if (!B.pushKey) return;
    B.pushKey(true, text, code);
    B.pushKey(false, '', code);
  };
  var arrow = function(name) { return B.arrows ? B.arrows[name] : ''; };

  // --- Touch: a swipe anywhere steers, a tap is the space bar, and the pad and buttons. ----
  var onControl = function(target) { return !!(target && target.closest && target.closest('button, input, a')); };
  var touchStart = null;
  var SWIPE = 24;  // CSS pixels
  var sawTouch = function() {
    if (touchSeen) return;
    touchSeen = true;
    fit();
  };
  document.addEventListener('touchstart', function(e) {
    sawTouch();
    // Two fingers are a zoom, which the browser keeps.
    touchStart = e.touches.length === 1 && !onControl(e.target)
      ? {x: e.touches[0].clientX, y: e.touches[0].clientY} : null;
  }, {passive: true});
  document.addEventListener('touchmove', function(e) {
    if (touchStart && e.touches.length === 1 && e.cancelable) e.preventDefault();
  }, {passive: false});
  document.addEventListener('touchend', function(e) {
    if (!touchStart || !e.changedTouches.length || e.touches.length) return;
    if (e.cancelable) e.preventDefault();  // no click, no double-tap zoom after a swipe
    var dx = e.changedTouches[0].clientX - touchStart.x, dy = e.changedTouches[0].clientY - touchStart.y;
    touchStart = null;
    if (Math.max(Math.abs(dx), Math.abs(dy)) < SWIPE) {
      press(' ', 'Tap');
    } else if (Math.abs(dx) > Math.abs(dy)) {
      press(arrow(dx > 0 ? 'ArrowRight' : 'ArrowLeft'), 'Swipe');
    } else {
      press(arrow(dy > 0 ? 'ArrowDown' : 'ArrowUp'), 'Swipe');
    }
  }, {passive: false});
  document.addEventListener('touchcancel', function() { touchStart = null; });
  addEventListener('pointerdown', function(e) { if (e.pointerType === 'touch') sawTouch(); }, true);
  pad.querySelectorAll('button').forEach(function(b) {
    b.addEventListener('pointerdown', function(e) {
      e.preventDefault();
      press(arrow(b.dataset.key), 'Pad');
    });
    // Enter or Space on a focused pad button steers as well.
    b.addEventListener('click', function(e) {
      if (e.detail === 0) press(arrow(b.dataset.key), 'Pad');
    });
  });

  // The buttons each screen answers to (the numbers are web_device.h's WebScreen).
  var SCREENS = {
    1: [['Pause', 'p'], ['Faster', '-'], ['Slower', '+'], ['Quit', 'Q']],
    2: [['Start', ' ']],
    3: [['Resume', 'p']],
    4: [['Go on', ' ']],
    5: [['Restart', ' '], ['Retry stage', 'C'], ['Quit', 'Q']],
    // The replay viewer's keys, as --watch has them.
    6: [['Pause', ' '], ['Slower', function() { press(arrow('ArrowLeft'), 'Button'); }],
        ['Faster', function() { press(arrow('ArrowRight'), 'Button'); }], ['Back 10 s', ','], ['On 10 s', '.'], ['Stop', 'Q']],
  };
  var showActions = function(list, forAll) {
    actionsForAll = !!forAll;
    var focused = actions.contains(document.activeElement);
    actions.textContent = '';
    list.forEach(function(item) {
      var b = document.createElement('button');
      b.type = 'button';
      b.textContent = item[0];
      b.addEventListener('click', function() {
        if (typeof item[1] === 'function') item[1]();
        else press(item[1], 'Button');
      });
      actions.appendChild(b);
    });
    if (focused && actions.firstChild) actions.firstChild.focus();
    fit();
  };
  B.showActions = showActions;
  B.fit = fit;
  B.onScreen = function(screen) {
    showActions(SCREENS[screen] || [], screen === 6);
    followPads();
  };
  B.onAway = followPads;

  // --- Notices ----------------------------------------------------------------------------
  B.onStorageFailed = function(why) {
    notice.textContent = why === 'full'
      ? 'This browser’s storage is full: your best score is kept only until the page closes.'
      : 'This browser does not let the page save: your best score is kept only until it closes.';
    notice.hidden = false;
    fit();
  };

  // --- Loading and the end ----------------------------------------------------------------
  B.onPresent = function() {
    if (B.loaded) return;
    B.loaded = true;
    if (B.onLoaded) B.onLoaded();
    showSound();
    if (!gestured) hint.hidden = false;
    fit();
  };
  var playAgain = function() { location.reload(); };
  B.playAgain = playAgain;
  B.onEnded = function() {
    followPads();
    // Watch, Share and the rest (runs.js), under test too: the test shares runs.
    var offered = (B.runActions ? B.runActions() : []).concat([['Play again', playAgain]]);
    if (testMode) return showActions(offered, true);
    endedNote.hidden = false;
    showActions(offered, true);
    var again = function(e) {
      if (B.watching) return;
      if (e.type === 'keydown' && (e.ctrlKey || e.metaKey || e.altKey || e.key === 'Tab' || onControl(e.target))) return;
      playAgain();
    };
    setTimeout(function() {
      addEventListener('keydown', again);
      canvas.addEventListener('pointerdown', again);
    }, 500);
  };
  Module.printErr = function(text) { console.warn(text); };

  showSound();
  fit();
  canvas.focus({preventScroll: true});
})();
