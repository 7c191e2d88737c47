// SPDX-License-Identifier: GPL-2.0-or-later
// Stage packs in the page: a pack's .zip opened (its button or dropped on the page) is kept
// in the save folder's packs/ (IndexedDB, as the best score is), listed, played, and
// removed when asked. A page plays the pack named in its address (?pack=FILE); the game
// reads and checks it with the desktop's own reader (src/web_main.cpp) and says here how
// that went: a broken pack's faults are shown, each naming the pack and its file, and
// nothing plays; one just opened is not kept.
'use strict';
(function() {
  var $ = function(id) { return document.getElementById(id); };
  var B = window.Module.boppler;
  var FOLDER = '/save/packs';
  // pack.cpp reads no larger archive; a larger one is not stored to find that out.
  var LARGEST = 16 << 20;
  var OPENED = 'boppler.packOpened', LINE = 'boppler.packLine:';
  var group = $('packs'), list = $('pack-list'), picker = $('pack-file'), notice = $('notice');
  var params = new URLSearchParams(location.search);
  // The address names a kept pack by its file name alone (as plainName makes them): any
  // other text, a path among them, is no pack of this page's.
  var asked = params.get('pack') || '';
  B.packFile = /^[A-Za-z0-9_-][A-Za-z0-9._-]*\.zip$/.test(asked) ? asked : '';

  var say = function(text) {
    notice.textContent = text;
    notice.hidden = !text;
  };
  var ready = false, onReady = [];
  var whenReady = function(step) {
    if (ready) step();
    else onReady.push(step);
  };
  // Called by pre.js once the save folder is read in from storage.
  B.onSaveLoaded = function() {
    ready = true;
    onReady.splice(0).forEach(function(step) { step(); });
  };
  var store = function(then) {
    FS.syncfs(false, function(error) {
      if (error) B.storageFailed(error);
      if (then) then();
    });
  };
  var kept = function() {
    try {
      return FS.readdir(FOLDER).filter(function(name) { return /^[^.].*\.zip$/.test(name); }).sort();
    } catch (e) {
      return [];
    }
  };

  // The page again, on a pack or (for '') on the game's own stages.
  var go = function(file) {
    var url = new URL(location.href);
    if (file) url.searchParams.set('pack', file);
    else url.searchParams.delete('pack');
    url.hash = '';
    location.assign(url.href);
  };
  // A file name that the save folder and the address both keep as it is.
  var plainName = function(name) {
    var base = String(name).replace(/\.zip$/i, '').replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^[.-]+/, '');
    return (base || 'pack').slice(0, 60) + '.zip';
  };

  B.openPack = function(file) {
    if (!file) return;
    if (file.size > LARGEST) return say('The stage pack ' + file.name + ' cannot be read: larger than 16 MiB.');
    say('Opening the stage pack ' + file.name + '…');
    file.arrayBuffer().then(function(bytes) {
      whenReady(function() {
        var name = plainName(file.name);
        try {
          try { FS.mkdir(FOLDER); } catch (e) {}
          FS.writeFile(FOLDER + '/' + name, new Uint8Array(bytes));
        } catch (e) {
          return say('The stage pack ' + file.name + ' cannot be kept in this browser.');
        }
        try { sessionStorage.setItem(OPENED, name); } catch (e) {}
        store(function() { go(name); });
      });
    }, function() { say('The file ' + file.name + ' cannot be read.'); });
  };

  var remove = function(file) {
    whenReady(function() {
      try { FS.unlink(FOLDER + '/' + file); } catch (e) {}
      try { localStorage.removeItem(LINE + file); } catch (e) {}
      store(function() {
        if (file === B.packFile) go('');
        else show();
      });
    });
  };

  // Called by the game as it takes the page's pack: played (`file` is where it is kept now,
  // `text` its line as --packs gives it), or refused (`text` its faults, a line each).
  B.packTold = function(played, file, text) {
    var opened = null;
    try {
      opened = sessionStorage.getItem(OPENED);
      sessionStorage.removeItem(OPENED);
    } catch (e) {}
    if (played) {
      if (file !== B.packFile) {
        var url = new URL(location.href);
        url.searchParams.set('pack', file);
        history.replaceState(history.state, '', url.href);
        B.packFile = file;
      }
      try { localStorage.setItem(LINE + file, text); } catch (e) {}
      store(show);
      return;
    }
    B.packRefused = text;
    if (B.onLoaded) B.onLoaded();
    say('This stage pack cannot be played:\n' + text.trim());
    var name = B.packFile;
    B.packFile = '';
    if (opened === name) {
      try { FS.unlink(FOLDER + '/' + name); } catch (e) {}
      store(show);
    } else {
      show();
    }
    B.showActions([['Play the game', function() { go(''); }], ['Open a pack', function() { picker.click(); }]], true);
  };

  var button = function(text, label, action) {
    var b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    if (label) b.setAttribute('aria-label', label);
    b.addEventListener('click', action);
    return b;
  };
  // The kept packs, each to play or remove, and the way back to the game's own stages.
  var show = function() {
    list.textContent = '';
    var files = kept();
    if (B.packFile) list.appendChild(button('Main game', 'Play the game’s own stages', function() { go(''); }));
    files.forEach(function(file) {
      var name = file.replace(/\.zip$/, ''), line = null;
      try { line = localStorage.getItem(LINE + file); } catch (e) {}
      var row = document.createElement('div');
      row.className = 'pack';
      var play = button(name, 'Play the stage pack ' + name, function() { go(file); });
      play.setAttribute('aria-pressed', String(file === B.packFile));
      if (line) play.title = line;
      row.appendChild(play);
      row.appendChild(button('✕', 'Remove the stage pack ' + name, function() { remove(file); }));
      list.appendChild(row);
    });
    list.hidden = !list.firstChild;
    if (B.fit) B.fit();
  };
  whenReady(show);

  $('open-pack').addEventListener('click', function() { picker.click(); });
  picker.addEventListener('change', function() {
    B.openPack(picker.files[0]);
    picker.value = '';
  });
  group.hidden = false;
})();
