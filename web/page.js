// SPDX-License-Identifier: GPL-2.0-or-later
// The page around the game: the picture's size, the buttons, touch steering and the end.
// The game's own half of the browser device comes with boppler.js (pre.js in the source).
'use strict';
(function() {
  var canvas = document.getElementById('screen');
  var status = document.getElementById('status');
  var hint = document.getElementById('hint');
  var endedNote = document.getElementById('ended');
  var muteButton = document.getElementById('mute');
  var volume = document.getElementById('volume');
  var sharpButton = document.getElementById('sharp');
  var fullscreenButton = document.getElementById('fullscreen');
  var dpad = document.getElementById('dpad');

  var settings = {muted: false, volume: 0.6, sharp: false};
  try {
    Object.assign(settings, JSON.parse(localStorage.getItem('boppler.page') || '{}'));
  } catch (e) {}
  var keep = function() {
    try { localStorage.setItem('boppler.page', JSON.stringify(settings)); } catch (e) {}
  };

  var B = {};
  window.Module = {canvas: canvas, boppler: B};

  // --- The picture's size: 4:3 letterboxed in the page, or whole multiples of 320 x 240.
  var fit = function() {
    var w = window.innerWidth, h = window.innerHeight, width;
    if (settings.sharp) {
      var ratio = window.devicePixelRatio || 1;
      var k = Math.max(1, Math.floor(Math.min(w * ratio / 320, h * ratio / 240)));
      width = 320 * k / ratio;
    } else {
      width = Math.min(w, h * 4 / 3);
    }
    canvas.style.width = width + 'px';
    canvas.style.height = width * 3 / 4 + 'px';
  };
  addEventListener('resize', fit);
  fit();

  // --- Sound: browsers start it only after a gesture.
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
      root.requestFullscreen().catch(function() {});
    }
  });
  // The buttons never keep the keyboard: arrows and space belong to the game.
  document.querySelectorAll('#bar button').forEach(function(b) {
    b.addEventListener('click', function() { b.blur(); canvas.focus(); });
  });
  volume.addEventListener('change', function() { volume.blur(); canvas.focus(); });

  // --- Touch: a swipe steers, a tap is the space bar, the d-pad steers too.
  var press = function(text, code) {
    if (!B.pushKey) return;
    B.pushKey(true, text, code);
    B.pushKey(false, '', code);
  };
  var arrow = function(name) { return B.arrows ? B.arrows[name] : ''; };
  var touchStart = null;
  var SWIPE = 24;  // CSS pixels
  canvas.addEventListener('touchstart', function(e) {
    if (e.touches.length === 1) touchStart = {x: e.touches[0].clientX, y: e.touches[0].clientY};
    e.preventDefault();
  }, {passive: false});
  canvas.addEventListener('touchend', function(e) {
    e.preventDefault();
    if (!touchStart || !e.changedTouches.length) return;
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
  dpad.querySelectorAll('button').forEach(function(b) {
    b.addEventListener('pointerdown', function(e) {
      e.preventDefault();
      press(arrow(b.dataset.key), 'Pad');
    });
  });
  var coarse = window.matchMedia && window.matchMedia('(pointer: coarse)');
  var showPad = function() { dpad.hidden = !(coarse && coarse.matches); };
  if (coarse && coarse.addEventListener) coarse.addEventListener('change', showPad);
  showPad();

  // --- Loading and the end.
  B.onPresent = function() {
    if (!status.hidden) {
      status.hidden = true;
      showSound();
      if (!gestured) hint.hidden = false;
    }
  };
  B.onEnded = function(result) {
    if (location.search.indexOf('test') >= 0) return;
    endedNote.hidden = false;
    var again = function(e) {
      if (e.type === 'keydown' && (e.ctrlKey || e.metaKey || e.altKey)) return;
      location.reload();
    };
    setTimeout(function() {
      addEventListener('keydown', again);
      canvas.addEventListener('pointerdown', again);
    }, 500);
  };
  Module.printErr = function(text) { console.warn(text); };
  Module.onAbort = function(what) {
    status.hidden = false;
    status.textContent = 'BOPPLER stopped: ' + what;
  };
  canvas.focus();
})();
