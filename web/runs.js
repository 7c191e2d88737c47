// SPDX-License-Identifier: GPL-2.0-or-later
// Runs on the page: after a game its Watch and Share buttons, links that hold a whole run
// in the address's fragment (which a browser never sends to a server), recordings saved
// as files and taken back by dropping them on the page or opening them, and the replay
// viewer's line and buttons. The bytes of a link are the desktop program's (--link,
// docs/RECORDINGS.md): the game packs a run and unpacks it (web_main.cpp), this side only
// squeezes them with the browser's own raw DEFLATE and writes them in base64url.
'use strict';
(function() {
  var $ = function(id) { return document.getElementById(id); };
  var B = window.Module.boppler;
  var canvas = $('screen'), notice = $('notice'), line = $('replay'), endedNote = $('ended');
  var share = $('share'), shareLink = $('share-link'), shareFile = $('share-file'), picker = $('open-run');
  var MARK = '#run=';
  var LARGEST = 8 << 20;  // unpacked; no recording packs into more
  var KEPT = 'boppler.watch';  // a run given while the page was busy, for the reloaded page

  // --- Links ------------------------------------------------------------------------------
  var ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
  var toBase64url = function(bytes) {
    var out = '', bits = 0, held = 0;
    for (var i = 0; i < bytes.length; ++i) {
      bits = (bits << 8 | bytes[i]) & 0xffff;
      held += 8;
      while (held >= 6) {
        held -= 6;
        out += ALPHABET.charAt(bits >> held & 63);
      }
    }
    if (held > 0) out += ALPHABET.charAt(bits << (6 - held) & 63);
    return out;
  };
  // Refuses padding, any other character and stray bits after the last byte.
  var fromBase64url = function(text) {
    var out = new Uint8Array(Math.floor(text.length * 6 / 8)), at = 0, bits = 0, held = 0;
    for (var i = 0; i < text.length; ++i) {
      var v = ALPHABET.indexOf(text.charAt(i));
      if (v < 0) throw new Error('the link’s fragment is not base64url');
      bits = (bits << 6 | v) & 0xffff;
      held += 6;
      if (held >= 8) {
        held -= 8;
        out[at++] = bits >> held & 255;
      }
    }
    if (held >= 6 || (bits & ((1 << held) - 1)) !== 0) throw new Error('the link’s fragment is not base64url');
    return out.subarray(0, at);
  };
  var streamed = function(bytes, transform, limit) {
    var reader = new Blob([bytes]).stream().pipeThrough(transform).getReader(), parts = [], length = 0;
    var next = function() {
      return reader.read().then(function(step) {
        if (step.done) {
          var whole = new Uint8Array(length), at = 0;
          parts.forEach(function(part) { whole.set(part, at); at += part.length; });
          return whole;
        }
        length += step.value.length;
        if (length > limit) {
          reader.cancel().catch(function() {});
          throw new Error('the link unpacks into more than a recording can be');
        }
        parts.push(step.value);
        return next();
      });
    };
    return next();
  };
  var canSqueeze = typeof CompressionStream === 'function' && typeof DecompressionStream === 'function';
  B.linkOf = function(packed) {
    return streamed(packed, new CompressionStream('deflate-raw'), Infinity).then(function(squeezed) {
      return location.origin + location.pathname + MARK + toBase64url(squeezed);
    });
  };
  // A link's packed run, as the game reads it (kind 2).
  var runOfLink = function(link) {
    if (!canSqueeze) return Promise.reject(new Error('this browser cannot unpack links (it has no DecompressionStream)'));
    var data = link.slice(link.indexOf(MARK) + MARK.length).split(/[\s&]/)[0];
    var squeezed;
    try {
      squeezed = fromBase64url(data);
    } catch (e) {
      return Promise.reject(e);
    }
    return streamed(squeezed, new DecompressionStream('deflate-raw'), LARGEST).then(function(bytes) {
      return {kind: 2, bytes: bytes};
    }, function(error) {
      throw new Error(/more than/.test(error && error.message) ? error.message : 'the link is cut short or damaged');
    });
  };
  // A file's text: a recording (kind 1), or a link on one line.
  var runOfText = function(text) {
    var trimmed = text.trim();
    if (trimmed.indexOf(MARK) >= 0 && trimmed.indexOf('\n') < 0 && trimmed.charAt(0) !== '#') return runOfLink(trimmed);
    return Promise.resolve({kind: 1, bytes: new TextEncoder().encode(text)});
  };

  // --- The game's side: the runs it is given ------------------------------------------------
  var waiting = null, last = null, anyway = null;
  B.watching = false;
  B.watchInfo = {state: 'none', verified: false, verdict: '', line: ''};
  var say = function(text) {
    notice.textContent = text;
    notice.hidden = !text;
  };
  // Nothing may be drawn for a run that is refused: the loading box goes all the same.
  var shown = function() { if (B.onLoaded) B.onLoaded(); };
  var handOver = function(run) {
    last = run;
    if (B.dropEvents) B.dropEvents();
    share.hidden = true;
    endedNote.hidden = true;
    say('Checking the run…');
  };
  var refused = function(why) {
    shown();
    B.watchInfo = {state: 'refused', verified: false, verdict: why, line: ''};
    say('This run cannot be watched: ' + why + '.');
    B.showActions([['Open a run', openFile], ['Play', play]], true);
  };
  // Called by the game for its first run (as the page opens: a link, or a run given to the
  // page before it reloaded; null to play) and after each game or watch (waits for one).
  B.nextRun = function(first) {
    if (!first) return new Promise(function(resolve) { waiting = resolve; });
    var kept = null;
    try {
      kept = sessionStorage.getItem(KEPT);
      sessionStorage.removeItem(KEPT);
    } catch (e) {}
    var run = kept !== null ? runOfText(kept) : location.hash.indexOf(MARK) === 0 ? runOfLink(location.href) : null;
    if (!run) return Promise.resolve(null);
    return run.then(function(r) {
      handOver(r);
      return r;
    }, function(error) {
      refused(error.message);
      return new Promise(function(resolve) { waiting = resolve; });
    });
  };
  // A run to watch from the viewer: at once when the game waits for one, else (in play, or
  // watching) on the page reloaded with it.
  var give = function(text) {
    if (!waiting) {
      try {
        sessionStorage.setItem(KEPT, text);
        location.reload();
      } catch (e) {
        say('Quit the game first, then open the run again.');
      }
      return;
    }
    runOfText(text).then(function(run) {
      var w = waiting;
      waiting = null;
      handOver(run);
      w(run);
    }, function(error) { refused(error.message); });
  };
  var watchAgain = function() {
    if (!waiting || !last) return;
    var w = waiting;
    waiting = null;
    handOver(last);
    w(last);
  };
  var play = function() {
    try { sessionStorage.removeItem(KEPT); } catch (e) {}
    if (location.hash) location.href = location.pathname + location.search;
    else location.reload();
  };

  // What the game made of the run (web_main.cpp's web_watch_told).
  B.watchTold = function(state, verified, text) {
    if (state === 1) return refused(text);
    if (state === 2) {
      shown();
      B.watchInfo = {state: 'judged', verified: verified, verdict: text, line: ''};
      if (verified) return say('Watching a run that checks out on this page: ' + text.replace(/^verified: /, '') + '.');
      say(/differ/.test(text)
        ? 'This run was played on other data files than this page’s, so it would play a different game here (' + text + ').'
        : 'This run does not check out on this page (' + text + ').');
      B.showActions([['Watch anyway', function() { if (anyway) anyway(true); }], ['Play', play]], true);
      return;
    }
    if (state === 3) {
      B.watching = true;
      B.watchInfo.state = 'watching';
      return;
    }
    B.watching = false;
    B.watchInfo.state = 'stopped';
    B.setStatus('');
    if (B.speaker) {
      B.speaker.stop();
      B.speaker.rest();
    }
    B.showActions([['Watch again', watchAgain], ['Open a run', openFile], ['Play', play]], true);
  };
  B.watchAnyway = function() { return new Promise(function(resolve) { anyway = resolve; }); };

  // The viewer's line over the picture, never in it: the picture stays the game's.
  B.setStatus = function(text) {
    B.watchInfo.line = text;
    line.textContent = text;
    line.hidden = !text;
    if (text) line.style.fontSize = Math.max(8, canvas.clientWidth / 40) + 'px';
  };

  // --- After a game: watch it, share it, save it -----------------------------------------------
  var fileName = function() {
    var d = new Date(), two = function(n) { return (n < 10 ? '0' : '') + n; };
    return 'boppler-' + d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' + two(d.getHours()) + two(d.getMinutes()) + '.keys';
  };
  var shareRun = function() {
    if (!B.result) return;
    if (shareFile.href) URL.revokeObjectURL(shareFile.href);
    shareFile.href = URL.createObjectURL(new Blob([B.result.keys], {type: 'text/plain'}));
    shareFile.download = fileName();
    share.hidden = false;
    if (!B.packed || !B.packed.length || !canSqueeze) {
      shareLink.value = '';
      shareLink.hidden = true;
      return say('This run cannot be put in a link in this browser; save the recording instead.');
    }
    B.linkOf(B.packed).then(function(link) {
      shareLink.hidden = false;
      shareLink.value = link;
      var copied = function() { say('The link to this run is copied (' + link.length + ' characters); the run is in the link itself.'); };
      var copyByHand = function() {
        say('Copy the link to this run (' + link.length + ' characters) from the box below.');
        shareLink.focus();
        shareLink.select();
      };
      if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(link).then(copied, copyByHand);
      else copyByHand();
    });
  };
  shareLink.addEventListener('focus', function() { shareLink.select(); });
  B.runActions = function() {
    return [['Watch', function() { give(B.result.keys); }], ['Share', shareRun], ['Open a run', openFile]];
  };

  // --- Recordings from files, links in the address ---------------------------------------------
  var takeFile = function(file) {
    if (!file) return;
    // A stage pack dropped on the page is opened as one (packs.js).
    if (/\.zip$/i.test(file.name) && B.openPack) return B.openPack(file);
    file.text().then(give, function() { say('That file cannot be read.'); });
  };
  var openFile = function() { picker.click(); };
  picker.addEventListener('change', function() {
    takeFile(picker.files[0]);
    picker.value = '';
  });
  var carriesFiles = function(e) {
    return e.dataTransfer && Array.prototype.indexOf.call(e.dataTransfer.types || [], 'Files') >= 0;
  };
  document.addEventListener('dragover', function(e) {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('drop', function(e) {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    takeFile(e.dataTransfer.files[0]);
  });
  // A link pasted into this page's address: only its fragment changed.
  addEventListener('hashchange', function() {
    if (location.hash.indexOf(MARK) === 0) give(location.href);
  });
})();
