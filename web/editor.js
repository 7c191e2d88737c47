// SPDX-License-Identifier: GPL-2.0-or-later
// The stage editor (editor.html). The game's module is loaded by load.js as on the game
// page, but not started: its exported functions (src/web_editor.cpp) read stage files as
// the game does, check a stage with the game's checker and give the game's pictures.
// Everything the player does here is kept in localStorage at once, the undo history too,
// so that a reload, Play and the way back lose nothing.
'use strict';
(function() {
  var $ = function(id) { return document.getElementById(id); };
  var S = BopplerStage, COLUMNS = S.COLUMNS, ROWS = S.ROWS;
  // The maze is drawn from small pictures of pixels, in plain memory (willReadFrequently
  // asks for that): WebKit's canvas on the GPU (Skia) has been seen to kill its web process
  // within seconds of such drawing.
  var canvas = $('maze'), ctx = canvas.getContext('2d', {willReadFrequently: true});
  var SCALE = canvas.width / (COLUMNS * 10), CELL = 10 * SCALE;
  var KINDS = ['Open floor', 'Wall', 'Dot', 'Hidden wall', 'Hidden dot'];
  var PLAYER = {c: 2, r: 19}, CHASER = {c: 31, r: 19};
  var KEEP = 'boppler.editor';
  var HISTORY = 200;  // undo steps kept
  var testMode = new URLSearchParams(location.search).has('test');

  // --- The module: the game's, not started -----------------------------------------------
  var B = {};
  var module = null;
  window.Module = {boppler: B, noInitialRun: true, onRuntimeInitialized: function() {
    module = window.Module;
    if (B.onLoaded) B.onLoaded();
    ready();
  }};
  // The game's half of the page (pre.js) listens for keys at the window to play with
  // them; here the editor's listeners, added first, have them and pass them on to no one.
  var call = function(name, types, args) { return module ? module.ccall(name, 'string', types, args) : ''; };

  // --- What is kept ----------------------------------------------------------------------
  var st = {stages: null, slot: 1, wall: 1, kind: 1, tool: 'paint', filled: false, cursor: {c: 2, r: 2},
            undo: [], redo: [], pack: {name: 'My stages', author: '', version: '1', description: ''}};
  var storageOk = true;
  var keep = function() {
    try {
      localStorage.setItem(KEEP, JSON.stringify(st));
      storageOk = true;
    } catch (e) {
      storageOk = false;
      if (st.stages) cannotKeep();
    }
  };
  var cannotKeep = function() {
    $('notice').textContent = 'This browser does not let the page keep the stage: save it before you close the page.';
    $('notice').hidden = false;
  };
  try {
    var kept = JSON.parse(localStorage.getItem(KEEP) || 'null');
    if (kept && Array.isArray(kept.stages) && kept.stages.length === 9) Object.assign(st, kept);
    else st.stages = null;
  } catch (e) {
    storageOk = false;
  }

  var cells = function() { return st.stages[st.slot]; };
  var index = function(c, r) { return (c - 1) * ROWS + (r - 1); };
  var at = function(text, c, r) { return Number(text.charAt(index(c, r))); };
  var inside = function(c, r) { return c >= 1 && c <= COLUMNS && r >= 1 && r <= ROWS; };

  // One change of the stage on show, undoable. `next` is the whole stage after it.
  var change = function(next, slot) {
    if (slot === undefined) slot = st.slot;
    if (next === st.stages[slot]) return;
    st.undo.push({slot: slot, cells: st.stages[slot]});
    if (st.undo.length > HISTORY) st.undo.shift();
    st.redo = [];
    st.stages[slot] = next;
    st.slot = slot;
    changed();
  };
  var step = function(from, to) {
    var entry = from.pop();
    if (!entry) return;
    to.push({slot: entry.slot, cells: st.stages[entry.slot]});
    st.stages[entry.slot] = entry.cells;
    st.slot = entry.slot;
    changed();
  };
  var undo = function() { step(st.undo, st.redo); };
  var redo = function() { step(st.redo, st.undo); };

  // --- Shapes ----------------------------------------------------------------------------
  var withCells = function(text, list, kind) {
    var a = text.split('');
    list.forEach(function(p) { if (inside(p.c, p.r)) a[index(p.c, p.r)] = String(kind); });
    return a.join('');
  };
  var lineCells = function(a, b) {
    var out = [], dc = Math.abs(b.c - a.c), dr = Math.abs(b.r - a.r);
    var sc = a.c < b.c ? 1 : -1, sr = a.r < b.r ? 1 : -1, err = dc - dr, c = a.c, r = a.r;
    for (;;) {
      out.push({c: c, r: r});
      if (c === b.c && r === b.r) break;
      var e2 = 2 * err;
      if (e2 > -dr) { err -= dr; c += sc; }
      if (e2 < dc) { err += dc; r += sr; }
    }
    return out;
  };
  var rectCells = function(a, b, filled) {
    var out = [];
    var c0 = Math.min(a.c, b.c), c1 = Math.max(a.c, b.c), r0 = Math.min(a.r, b.r), r1 = Math.max(a.r, b.r);
    for (var c = c0; c <= c1; ++c)
      for (var r = r0; r <= r1; ++r)
        if (filled || c === c0 || c === c1 || r === r0 || r === r1) out.push({c: c, r: r});
    return out;
  };
  // The cells joined to (c, r) through sides that hold its code.
  var fillCells = function(text, from) {
    var code = at(text, from.c, from.r), seen = {}, out = [], queue = [from];
    while (queue.length) {
      var p = queue.pop();
      if (!inside(p.c, p.r) || seen[index(p.c, p.r)] || at(text, p.c, p.r) !== code) continue;
      seen[index(p.c, p.r)] = true;
      out.push(p);
      queue.push({c: p.c - 1, r: p.r}, {c: p.c + 1, r: p.r}, {c: p.c, r: p.r - 1}, {c: p.c, r: p.r + 1});
    }
    return out;
  };

  // A shape being drawn: its first cell and, with the pointer, the stage before it began.
  var drawing = null;  // {from, to, by: 'pointer'|'keys', before}
  var shapeOf = function(d) {
    if (st.tool === 'line') return lineCells(d.from, d.to);
    return rectCells(d.from, d.to, st.filled || d.filled);
  };
  var apply = function(p, shift) {
    if (st.tool === 'paint') return change(withCells(cells(), [p], st.kind));
    if (st.tool === 'fill') return change(withCells(cells(), fillCells(cells(), p), st.kind));
    if (!drawing) {
      drawing = {from: p, to: p, by: 'keys', filled: !!shift};
      return draw();
    }
    var shape = shapeOf(drawing);
    drawing = null;
    change(withCells(cells(), shape, st.kind));
  };

  // --- Pictures --------------------------------------------------------------------------
  var pictures = {};
  var picture = function(file) {
    if (file in pictures) return pictures[file];
    pictures[file] = null;
    var text = call('boppler_picture', ['string'], [file]);
    var m = /^(\d+) (\d+)\n([0-9a-f]*)$/.exec(text);
    if (!m) return null;
    var w = Number(m[1]), h = Number(m[2]), hex = m[3];
    var off = document.createElement('canvas');
    off.width = w;
    off.height = h;
    var c2 = off.getContext('2d', {willReadFrequently: true}), img = c2.createImageData(w, h);
    for (var i = 0; i < w * h; ++i) {
      for (var k = 0; k < 3; ++k) img.data[i * 4 + k] = parseInt(hex.substr(i * 6 + k * 2, 2), 16);
      img.data[i * 4 + 3] = 255;
    }
    c2.putImageData(img, 0, 0);
    return (pictures[file] = off);
  };
  var wallFile = function() { return st.wall === 1 ? 'block.bpl' : 'block' + st.wall + '.bpl'; };
  var FALLBACK = {1: '#888', 2: '#ff0', 3: '#888', 4: '#ff0'};
  var drawPicture = function(file, kind, x, y) {
    var p = picture(file);
    if (p) ctx.drawImage(p, x, y, CELL, CELL);
    else {
      ctx.fillStyle = FALLBACK[kind];
      if (kind === 2 || kind === 4) ctx.fillRect(x + CELL * 0.4, y + CELL * 0.4, CELL * 0.2, CELL * 0.2);
      else ctx.fillRect(x, y, CELL, CELL);
    }
  };
  // A cell as the game draws it; the hidden kinds, which it never draws, as their picture
  // faded behind a dashed frame.
  var drawCell = function(kind, c, r, alpha) {
    var x = (c - 1) * CELL, y = (r - 1) * CELL;
    if (kind === 0) return;
    ctx.globalAlpha = alpha * (kind >= 3 ? 0.4 : 1);
    drawPicture(kind === 1 || kind === 3 ? wallFile() : 'dot.bpl', kind, x, y);
    ctx.globalAlpha = alpha;
    if (kind >= 3) {
      ctx.setLineDash([3, 3]);
      ctx.strokeStyle = kind === 3 ? '#f0f' : '#0ff';
      ctx.lineWidth = 2;
      ctx.strokeRect(x + 2, y + 2, CELL - 4, CELL - 4);
      ctx.setLineDash([]);
    }
    ctx.globalAlpha = 1;
  };
  var drawStart = function(p, file, colour) {
    var x = (p.c - 1) * CELL, y = (p.r - 1) * CELL;
    if (at(cells(), p.c, p.r) === 0) {
      var pic = picture(file);
      if (pic) ctx.drawImage(pic, x, y, CELL, CELL);
    }
    ctx.strokeStyle = colour;
    ctx.lineWidth = 2;
    ctx.strokeRect(x + 1, y + 1, CELL - 2, CELL - 2);
  };
  var draw = function() {
    ctx.imageSmoothingEnabled = false;
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    var text = cells();
    for (var c = 1; c <= COLUMNS; ++c)
      for (var r = 1; r <= ROWS; ++r) drawCell(at(text, c, r), c, r, 1);
    drawStart(PLAYER, 'alien.bpl', '#3f3');
    drawStart(CHASER, 'enemy.bpl', '#f33');
    if (drawing) {
      shapeOf(drawing).forEach(function(p) {
        ctx.fillStyle = 'rgba(0, 0, 0, 0.7)';
        ctx.fillRect((p.c - 1) * CELL, (p.r - 1) * CELL, CELL, CELL);
        drawCell(st.kind, p.c, p.r, 0.8);
        if (st.kind === 0) {
          ctx.strokeStyle = '#fff';
          ctx.strokeRect((p.c - 1) * CELL + 3, (p.r - 1) * CELL + 3, CELL - 6, CELL - 6);
        }
      });
    }
    if (document.activeElement === canvas) {
      ctx.strokeStyle = '#ffd54a';
      ctx.lineWidth = 2;
      ctx.strokeRect((st.cursor.c - 1) * CELL, (st.cursor.r - 1) * CELL, CELL, CELL);
    }
    var here = at(text, st.cursor.c, st.cursor.r);
    $('where').textContent = 'Column ' + st.cursor.c + ', row ' + st.cursor.r + ': ' + KINDS[here] +
      (drawing ? ' (drawing from column ' + drawing.from.c + ', row ' + drawing.from.r + ')' : '');
  };

  // --- The checker -----------------------------------------------------------------------
  var problems = [];
  var solvedText = null;  // the stage the search last answered for
  var check = function() {
    var list = $('warnings');
    list.textContent = '';
    // The search's answer holds for the stage it searched, not for one drawn since.
    if (solvedText !== null && module && solvedText !== S.fileText(cells())) $('solve').hidden = true;
    if (!module) return;
    var name = 'level' + st.slot + '.bpl';
    problems = call('boppler_check_stage', ['string', 'string'], [name, S.fileText(cells())])
      .split('\n').filter(Boolean).map(function(line) { return line.split('\t').slice(1).join('\t'); });
    if (!problems.length) {
      var ok = document.createElement('li');
      ok.className = 'ok';
      ok.textContent = 'Nothing wrong with ' + name + '.';
      list.appendChild(ok);
    }
    problems.forEach(function(p) {
      var li = document.createElement('li');
      li.textContent = p;
      list.appendChild(li);
    });
  };

  // --- The controls ----------------------------------------------------------------------
  var showControls = function() {
    document.querySelectorAll('#kinds button').forEach(function(b) {
      b.setAttribute('aria-pressed', String(Number(b.dataset.kind) === st.kind));
    });
    document.querySelectorAll('#shapes button').forEach(function(b) {
      b.setAttribute('aria-pressed', String(b.dataset.tool === st.tool));
    });
    $('filled').setAttribute('aria-pressed', String(!!st.filled));
    $('undo').disabled = !st.undo.length;
    $('redo').disabled = !st.redo.length;
    $('slot').value = String(st.slot);
    $('wall').value = String(st.wall);
    ['name', 'author', 'version', 'description'].forEach(function(k) {
      if (document.activeElement !== $('pack-' + k)) $('pack-' + k).value = st.pack[k] || '';
    });
  };
  var changed = function() {
    keep();
    showControls();
    check();
    draw();
  };
  for (var w = 1; w <= 10; ++w) {
    var o = document.createElement('option');
    o.value = String(w);
    o.textContent = 'Wall ' + w;
    $('wall').appendChild(o);
  }
  var setKind = function(k) { st.kind = k; drawing = drawing && drawing.by === 'keys' ? drawing : null; changed(); };
  var setTool = function(t) { st.tool = t; drawing = null; changed(); };
  var setWall = function(w) { st.wall = ((w - 1 + 10) % 10) + 1; changed(); };
  document.querySelectorAll('#kinds button').forEach(function(b) {
    b.addEventListener('click', function() { setKind(Number(b.dataset.kind)); });
  });
  document.querySelectorAll('#shapes button').forEach(function(b) {
    b.addEventListener('click', function() { setTool(b.dataset.tool); });
  });
  $('filled').addEventListener('click', function() { st.filled = !st.filled; changed(); });
  $('undo').addEventListener('click', undo);
  $('redo').addEventListener('click', redo);
  $('new').addEventListener('click', function() { change(S.walledIn()); });
  $('slot').addEventListener('change', function() { st.slot = Number($('slot').value); drawing = null; changed(); });
  $('wall').addEventListener('change', function() { setWall(Number($('wall').value)); });
  ['name', 'author', 'version', 'description'].forEach(function(k) {
    $('pack-' + k).addEventListener('input', function() { st.pack[k] = $('pack-' + k).value; keep(); });
  });
  // A control used with the pointer hands the keys back to the maze.
  $('tools').addEventListener('click', function(e) {
    if (e.detail !== 0 && e.target.closest('button')) canvas.focus({preventScroll: true});
  });

  // --- Files -----------------------------------------------------------------------------
  var saved = null;  // the last file handed to the browser, for the test hook
  var download = function(name, data, type) {
    saved = {name: name, data: data};
    var url = URL.createObjectURL(new Blob([data], {type: type}));
    var a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function() { URL.revokeObjectURL(url); }, 10000);
  };
  $('save').addEventListener('click', function() {
    download('level' + st.slot + '.bpl', S.fileText(cells()), 'text/plain');
  });
  // A stage file read as the game reads it, into the stage it names (levelN.bpl) or the
  // one on show.
  var openText = function(name, text) {
    var m = /level([0-8])\.bpl$/i.exec(name || '');
    var slot = m ? Number(m[1]) : st.slot;
    var read = call('boppler_read_stage', ['string'], [text]);
    var nl = read.indexOf('\n');
    var counts = read.slice(0, nl).split(' ').map(Number);
    change(read.slice(nl + 1), slot);
    var notes = [];
    if (counts[0] < S.CELLS) notes.push(name + ' holds only ' + counts[0] + ' numbers: the rest is open floor here');
    if (counts[1]) notes.push(counts[1] + ' numbers of ' + name + ' are no cell code: open floor here, as in the game');
    notes.forEach(function(n) {
      var li = document.createElement('li');
      li.textContent = n;
      $('warnings').appendChild(li);
    });
  };
  $('open').addEventListener('change', function() {
    var file = $('open').files[0];
    if (!file) return;
    // (A stage file is some 1.3 kB; the text goes over on the module's stack.)
    if (file.size > 256 << 10) return alert(file.name + ' is too large to be a stage file.');
    file.text().then(function(text) {
      openText(file.name, text);
      $('open').value = '';
    });
  });
  var linkTo = function(cellsText) {
    return location.href.split('#')[0].split('?')[0] + '#stage=' + S.pack(cellsText) + '&level=' + st.slot;
  };
  $('link').addEventListener('click', function() {
    var link = linkTo(cells());
    $('linkline').hidden = false;
    $('linktext').value = link;
    $('linktext').select();
    if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(link).catch(function() {});
  });

  // A pack: pack.ini and the nine stage files in one zip, stored as they are.
  var crcTable = null;
  var crc32 = function(bytes) {
    if (!crcTable) {
      crcTable = [];
      for (var n = 0; n < 256; ++n) {
        var c = n;
        for (var k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        crcTable.push(c >>> 0);
      }
    }
    var crc = 0xffffffff;
    for (var i = 0; i < bytes.length; ++i) crc = crcTable[(crc ^ bytes[i]) & 255] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
  };
  var zip = function(files) {
    var enc = new TextEncoder(), parts = [], central = [], offset = 0;
    var u16 = function(v) { return [v & 255, (v >>> 8) & 255]; };
    var u32 = function(v) { return [v & 255, (v >>> 8) & 255, (v >>> 16) & 255, (v >>> 24) & 255]; };
    // 1 January 2026, 00:00, in DOS form: a pack made twice is the same file.
    var time = 0, date = ((2026 - 1980) << 9) | (1 << 5) | 1;
    files.forEach(function(f) {
      var name = enc.encode(f.name), data = enc.encode(f.text), crc = crc32(data);
      var common = [].concat(u16(20), u16(0), u16(0), u16(time), u16(date), u32(crc), u32(data.length), u32(data.length),
                             u16(name.length), u16(0));
      var local = [].concat(u32(0x04034b50), common);
      parts.push(new Uint8Array(local), name, data);
      central.push(new Uint8Array([].concat(u32(0x02014b50), u16(20), common, u16(0), u16(0), u16(0), u32(0), u32(offset))), name);
      offset += local.length + name.length + data.length;
    });
    var size = central.reduce(function(n, p) { return n + p.length; }, 0);
    var end = new Uint8Array([].concat(u32(0x06054b50), u16(0), u16(0), u16(files.length), u16(files.length), u32(size), u32(offset), u16(0)));
    return new Blob(parts.concat(central, [end]), {type: 'application/zip'});
  };
  var iniValue = function(v) { return String(v || '').replace(/[\r\n]+/g, ' ').trim(); };
  $('pack').addEventListener('click', function() {
    var names = [];
    for (var i = 0; i < 9; ++i) names.push('level' + i + '.bpl');
    // The game knows a pack by a name of letters, digits and '-' (at most 32): the name typed,
    // made into one; the words as typed lead the description.
    var slug = iniValue(st.pack.name).toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '').slice(0, 32)
      .replace(/-$/, '') || 'pack';
    var title = iniValue(st.pack.name), about = iniValue(st.pack.description);
    var description = title && title !== slug ? (about ? title + ': ' + about : title) : about;
    var ini = '; A BOPPLER stage pack, made with the stage editor\r\n[pack]\r\n' +
      'name = ' + slug + '\r\nauthor = ' + iniValue(st.pack.author) + '\r\n' +
      'version = ' + iniValue(st.pack.version) + '\r\ndescription = ' + description.slice(0, 200) + '\r\n' +
      'stages = ' + names.join(' ') + '\r\n';
    var files = [{name: 'pack.ini', text: ini}].concat(names.map(function(n, i) { return {name: n, text: S.fileText(st.stages[i])}; }));
    saved = {name: slug + '.zip', files: files};
    var url = URL.createObjectURL(zip(files));
    var a = document.createElement('a');
    a.href = url;
    a.download = slug + '.zip';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function() { URL.revokeObjectURL(url); }, 10000);
  });

  // Play: the game page with this stage in its fragment (stage.js hands it to the game);
  // its link back brings the stage again, and everything else is kept here.
  $('play').addEventListener('click', function() {
    keep();
    location.href = 'index.html' + (testMode ? '?test' : '') + '#play=' + S.pack(cells());
  });

  // Can it be cleared?: the par search of `bopasset solve` on this stage (web_editor.cpp),
  // in the page's own thread. Its beam is kept narrow enough that the search answers in
  // a few seconds; the button says it is searching, and the words are shown before the
  // search holds the page. A stage that can be cleared offers its par run as a recording.
  var SOLVE_BEAM = 100;
  var solving = false, parUrl = null;
  $('clear').addEventListener('click', function() {
    if (!module || solving) return;
    solving = true;
    var button = $('clear'), words = $('solve-words'), run = $('solve-run');
    button.disabled = true;
    button.setAttribute('aria-busy', 'true');
    $('solve').hidden = false;
    run.hidden = true;
    words.textContent = 'Searching…';
    var text = S.fileText(cells());
    solvedText = text;
    requestAnimationFrame(function() {
      setTimeout(function() {
        var answer = call('boppler_solve_stage', ['string', 'number'], [text, SOLVE_BEAM]).split('\n');
        var said = answer[1] || '';
        if (answer[0] === 'yes') words.textContent = 'Yes: ' + said.split(';')[0];
        else if (answer[0] === 'no') words.textContent = 'No: ' + said;
        else words.textContent = 'The search failed: ' + said;
        if (parUrl) URL.revokeObjectURL(parUrl);
        parUrl = null;
        if (answer[0] === 'yes') {
          parUrl = URL.createObjectURL(new Blob([answer.slice(2).join('\n')], {type: 'text/plain'}));
          run.href = parUrl;
          run.download = 'level' + st.slot + '-par.keys';
          run.hidden = false;
        }
        button.disabled = false;
        button.removeAttribute('aria-busy');
        solving = false;
      }, 0);
    });
  });

  // --- The pointer, touch included ---------------------------------------------------------
  var cellAt = function(e) {
    var r = canvas.getBoundingClientRect();
    var c = Math.floor((e.clientX - r.left) / r.width * COLUMNS) + 1, row = Math.floor((e.clientY - r.top) / r.height * ROWS) + 1;
    return {c: Math.max(1, Math.min(COLUMNS, c)), r: Math.max(1, Math.min(ROWS, row))};
  };
  var stroke = null;  // painting: the cells so far and the last one
  var pointer = null;  // the one pointer that draws; a second finger meanwhile is ignored
  canvas.addEventListener('pointerdown', function(e) {
    if (!module || e.button > 0 || pointer !== null) return;
    e.preventDefault();
    pointer = e.pointerId;
    canvas.focus({preventScroll: true});
    try { canvas.setPointerCapture(e.pointerId); } catch (err) {}
    var p = cellAt(e);
    st.cursor = p;
    if (st.tool === 'paint') {
      stroke = {before: cells(), last: p, cells: [p]};
      st.stages[st.slot] = withCells(stroke.before, stroke.cells, st.kind);
      draw();
    } else if (st.tool === 'fill') {
      apply(p);
    } else {
      drawing = {from: p, to: p, by: 'pointer', filled: e.shiftKey};
      draw();
    }
  });
  canvas.addEventListener('pointermove', function(e) {
    if (e.pointerId !== pointer || (!stroke && !(drawing && drawing.by === 'pointer'))) return;
    var p = cellAt(e);
    st.cursor = p;
    if (stroke) {
      stroke.cells = stroke.cells.concat(lineCells(stroke.last, p));
      stroke.last = p;
      st.stages[st.slot] = withCells(stroke.before, stroke.cells, st.kind);
    } else {
      drawing.to = p;
    }
    draw();
  });
  var pointerEnd = function(e) {
    if (e.pointerId !== pointer) return;
    pointer = null;
    if (stroke) {
      var after = cells();
      st.stages[st.slot] = stroke.before;
      stroke = null;
      change(after);
      draw();
    } else if (drawing && drawing.by === 'pointer') {
      if (e.type !== 'pointercancel') drawing.to = cellAt(e);
      var shape = shapeOf(drawing);
      drawing = null;
      if (e.type === 'pointercancel') draw();
      else change(withCells(cells(), shape, st.kind));
    }
  };
  canvas.addEventListener('pointerup', pointerEnd);
  canvas.addEventListener('pointercancel', pointerEnd);
  canvas.addEventListener('lostpointercapture', pointerEnd);
  canvas.addEventListener('focus', function() { draw(); });
  canvas.addEventListener('blur', function() { draw(); });

  // --- Keys ----------------------------------------------------------------------------------
  var MOVES = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};
  var TOOLS = {p: 'paint', r: 'rect', l: 'line', f: 'fill'};
  var onKey = function(e) {
    // Nothing reaches the game's key handlers, which have no game to play here.
    e.stopImmediatePropagation();
    if (e.type !== 'keydown' || !module) return;
    var t = e.target, k = e.key;
    var ctrl = e.ctrlKey || e.metaKey;
    if (ctrl && (k === 'z' || k === 'Z')) {
      if (t && /^(INPUT|SELECT|TEXTAREA)$/.test(t.tagName) && t.type !== 'file') return;
      e.preventDefault();
      return e.shiftKey ? redo() : undo();
    }
    if (ctrl && (k === 'y' || k === 'Y')) {
      e.preventDefault();
      return redo();
    }
    if (t !== canvas || ctrl || e.altKey) return;
    if (MOVES[k]) {
      var by = e.shiftKey ? 4 : 1;
      st.cursor = {c: Math.max(1, Math.min(COLUMNS, st.cursor.c + MOVES[k][0] * by)),
                   r: Math.max(1, Math.min(ROWS, st.cursor.r + MOVES[k][1] * by))};
      if (drawing && drawing.by === 'keys') drawing.to = st.cursor;
      keep();
      draw();
    } else if (k === ' ' || k === 'Enter') {
      apply(st.cursor, e.shiftKey);
    } else if (k === 'Escape') {
      drawing = null;
      draw();
    } else if (/^[0-4]$/.test(k)) {
      setKind(Number(k));
    } else if (TOOLS[k.toLowerCase()]) {
      setTool(TOOLS[k.toLowerCase()]);
    } else if (k === 'u' || k === 'U') {
      undo();
    } else if (k === 'y' || k === 'Y') {
      redo();
    } else if (k === 'o' || k === 'O') {
      st.filled = !st.filled;
      changed();
    } else if (k === 'w' || k === 'W') {
      setWall(st.wall + (k === 'W' ? -1 : 1));
    } else {
      return;
    }
    e.preventDefault();
  };
  addEventListener('keydown', onKey, true);
  addEventListener('keyup', onKey, true);

  // --- Start ---------------------------------------------------------------------------------
  // A stage in the fragment (a link, or the way back from Play) comes in as a change of
  // its stage, so that undo gets back what was there; the fragment then goes, so that a
  // reload does not bring it again.
  var fromFragment = function() {
    var given = S.fromFragment(location.hash, '#stage=');
    if (!given) return;
    var level = /[#&]level=([0-8])\b/.exec(location.hash);
    change(given, level ? Number(level[1]) : st.slot);
    try { history.replaceState(null, '', location.href.split('#')[0]); } catch (e) {}
  };
  var ready = function() {
    if (!st.stages) {
      // Nothing kept: the game's own nine stages to start from.
      st.stages = [];
      for (var i = 0; i < 9; ++i) {
        var read = call('boppler_read_stage', ['string'], [call('boppler_data_file', ['string'], ['level' + i + '.bpl'])]);
        st.stages.push(read.slice(read.indexOf('\n') + 1));
      }
    }
    fromFragment();
    addEventListener('hashchange', fromFragment);
    document.body.classList.add('ready');
    changed();
    if (!storageOk) cannotKeep();
    canvas.focus({preventScroll: true});
  };

  // The test's view of the editor: what is drawn, what the checker says, what was saved.
  window.bopplerEditor = {
    ready: function() { return !!module && !!st.stages; },
    cells: function() { return st.stages ? cells() : null; },
    slot: function() { return st.slot; },
    problems: function() { return problems.slice(); },
    saved: function() { return saved; },
    undoDepth: function() { return st.undo.length; },
    cellBox: function(c, r) {
      var b = canvas.getBoundingClientRect();
      return {x: b.left + (c - 0.5) * b.width / COLUMNS, y: b.top + (r - 0.5) * b.height / ROWS};
    },
  };
})();
