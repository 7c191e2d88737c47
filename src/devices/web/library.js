// SPDX-License-Identifier: GPL-2.0-or-later
// The browser device's functions that need emscripten's runtime: the game's sleep, and the
// sync that makes a written file durable in IndexedDB.
mergeInto(LibraryManager.library, {
  // The game sleeps only inside its waits. The page may end a sleep early (a closing tab),
  // so the game sees the quit request at once and saves the best score on the way out.
  boppler_sleep__deps: ['$Asyncify'],
  boppler_sleep: function(ms) {
    return Asyncify.handleSleep(function(wakeUp) {
      var done = false;
      var wake = function() {
        if (done) return;
        done = true;
        clearTimeout(timer);
        Module.boppler.wakeGame = null;
        wakeUp();
      };
      // A timeout counts whole milliseconds, dropping the rest: rounded down, the game would
      // wake just short of its moment and have to sleep again.
      var timer = setTimeout(wake, Math.ceil(ms));
      Module.boppler.wakeGame = wake;
    });
  },

  // Called when the file service locks a file (".NAME.lock" beside NAME) to merge into it.
  // Every page of this site may save NAME, so the lock is the browser's, by NAME's path:
  // held until the file service lets go, after the new copy is stored. Then another page
  // may have saved NAME since this one read the save folder, and its copy reaches this
  // page only through IndexedDB, so it is brought in first. Without Web Locks (a page not
  // served securely) only the bringing in is done; while the page goes away, neither.
  boppler_refresh_for_lock__deps: ['$Asyncify', '$FS', '$IDBFS'],
  boppler_refresh_for_lock: function(fd) {
    var stream = FS.getStream(fd);
    var found = stream && /^(.*)\/\.([^\/]+)\.lock$/.exec(stream.path);
    var page = Module.boppler;
    if (!found || !stream.node.mount.type.syncfs || page.hiding) return;
    var target = found[1] + '/' + found[2];
    var mountpoint = stream.node.mount.mountpoint;
    var refresh = function(done) {
      IDBFS.getDB(mountpoint, function(error, db) {
        if (error) return done();
        try {
          var store = db.transaction([IDBFS.DB_STORE_NAME], 'readonly').objectStore(IDBFS.DB_STORE_NAME);
          IDBFS.loadRemoteEntry(store, target, function(error, entry) {
            if (error || !entry) return done();
            var local = null;
            try { local = FS.stat(target).mtime.getTime(); } catch (e) {}
            if (local === entry.timestamp.getTime()) return done();
            IDBFS.storeLocalEntry(target, entry, done);
          });
        } catch (e) {
          done();
        }
      });
    };
    Asyncify.handleSleep(function(wakeUp) {
      var woken = false;
      var done = function() {
        if (woken) return;
        woken = true;
        page.lockWaiting = false;
        wakeUp(0);
      };
      var locks = typeof navigator !== 'undefined' && navigator.locks;
      if (!locks || !locks.request) return refresh(done);
      page.lockWaiting = true;
      locks.request(page.lockName(target), function() {
        return new Promise(function(release) {
          page.heldLocks[fd] = release;
          page.lockWaiting = false;
          refresh(done);
        });
      }).catch(function() { refresh(done); });
    });
  },

  boppler_release_lock: function(fd) {
    var held = Module.boppler.heldLocks;
    var release = held[fd];
    delete held[fd];
    if (release) release();
  },

  // fsync: the file service calls it before it replaces a file and on the folder after,
  // so the best score reaches IndexedDB (in one transaction, which is atomic) before the
  // game goes on. Storage that is full or may not be used is the page's notice, never the
  // game's failure: the file stays in the save folder in memory, and play goes on.
  fd_sync__deps: ['$SYSCALLS', '$Asyncify'],
  fd_sync__sig: 'ii',
  fd_sync: function(fd) {
    var stream;
    try {
      stream = SYSCALLS.getStreamFromFD(fd);
    } catch (e) {
      return e.errno || {{{ cDefine('EBADF') }}};
    }
    var mount = stream.node.mount;
    if (!mount.type.syncfs) return 0;
    var page = Module.boppler;
    if (page.hiding) {
      // The page is going away: no waiting now. Queue the store and hope it lands.
      page.storeNow(mount);
      return 0;
    }
    return Asyncify.handleSleep(function(wakeUp) {
      var stored = function(error) {
        if (error) page.storageFailed(error);
        wakeUp(0);
      };
      if (page.testStorageFailure) return stored({name: page.testStorageFailure});
      try {
        mount.type.syncfs(mount, false, stored);
      } catch (e) {
        stored(e);
      }
    });
  },
});
