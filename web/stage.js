// SPDX-License-Identifier: GPL-2.0-or-later
// A stage's 640 cells as both pages pass them around: the stage editor (editor.js) and the
// game page, which plays a stage the editor hands over. Cells are a string of 640 codes
// '0' to '4' (open, wall, dot, hidden wall, hidden dot), column by column from the top of
// column 1, the order of the stage file. In a link's fragment two cells make one
// base64url character, so a whole stage is 320 characters.
'use strict';
var BopplerStage = (function() {
  var COLUMNS = 32, ROWS = 20, CELLS = COLUMNS * ROWS;
  var DIGITS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

  // The stage file as the game's own are written: one line of 20 codes for each column,
  // comma-separated, each line ending in CR LF.
  var fileText = function(cells) {
    var lines = [];
    for (var c = 0; c < COLUMNS; ++c) lines.push(cells.slice(c * ROWS, (c + 1) * ROWS).split('').join(',') + '\r\n');
    return lines.join('');
  };
  var pack = function(cells) {
    var out = '';
    for (var i = 0; i < CELLS; i += 2) out += DIGITS.charAt(Number(cells[i]) * 5 + Number(cells[i + 1]));
    return out;
  };
  // The cells of a packed stage, or null for text that is none.
  var unpack = function(text) {
    if (typeof text !== 'string' || text.length !== CELLS / 2) return null;
    var out = '';
    for (var i = 0; i < text.length; ++i) {
      var v = DIGITS.indexOf(text.charAt(i));
      if (v < 0 || v >= 25) return null;
      out += String(Math.floor(v / 5)) + String(v % 5);
    }
    return out;
  };
  // An empty stage inside its outer wall.
  var walledIn = function() {
    var out = '';
    for (var c = 1; c <= COLUMNS; ++c)
      for (var r = 1; r <= ROWS; ++r) out += c === 1 || c === COLUMNS || r === 1 || r === ROWS ? '1' : '0';
    return out;
  };
  // The packed stage after `mark` ("#play=" or "#stage=") in a fragment, as cells; or null.
  var fromFragment = function(hash, mark) {
    if (!hash || hash.indexOf(mark) !== 0) return null;
    return unpack(hash.slice(mark.length).split('&')[0]);
  };
  return {COLUMNS: COLUMNS, ROWS: ROWS, CELLS: CELLS, fileText: fileText, pack: pack, unpack: unpack,
          walledIn: walledIn, fromFragment: fromFragment};
})();

// On the game page (after page.js, before load.js): a link to the editor among the page's
// buttons, and a stage the editor's Play handed over in the fragment is what the game
// plays, the link then leading back to the editor with it.
(function() {
  if (!window.Module || !Module.boppler || !document.getElementById('bar')) return;
  var link = document.createElement('a');
  link.id = 'edit';
  link.className = 'button';
  link.href = 'editor.html';
  link.textContent = 'Stage editor';
  var cells = BopplerStage.fromFragment(location.hash, '#play=');
  if (cells) {
    Module.boppler.playStage = BopplerStage.fileText(cells);
    link.href = 'editor.html#stage=' + BopplerStage.pack(cells);
    link.textContent = 'Back to the editor';
  }
  document.getElementById('bar').appendChild(link);
})();
