// SPDX-License-Identifier: GPL-2.0-or-later
// The service worker: keeps one build's files (the list and the hash are written in by
// cmake/web-stamp.cmake) so that the page plays with no network. The pages themselves are
// asked of the network first, so that a new build is found at once, and comes from here when
// there is none; every other file carries the build's hash and is the same for ever.
'use strict';
var BUILD = '@BUILD@';
var CACHE = 'boppler-' + BUILD;
var FILES = [@FILES@];
// The pages, asked for without the hash: the game and the stage editor beside it.
var PAGES = ['index.html', 'editor.html'];

self.addEventListener('install', function(event) {
  event.waitUntil(caches.open(CACHE).then(function(cache) {
    return cache.addAll(PAGES.concat(FILES.map(function(name) { return name + '?v=' + BUILD; })));
  }).then(function() { return self.skipWaiting(); }));
});

// Older builds' files go once this one is in charge.
self.addEventListener('activate', function(event) {
  event.waitUntil(caches.keys().then(function(names) {
    return Promise.all(names.filter(function(name) {
      return name.indexOf('boppler-') === 0 && name !== CACHE;
    }).map(function(name) { return caches.delete(name); }));
  }).then(function() { return self.clients.claim(); }));
});

self.addEventListener('fetch', function(event) {
  var request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  if (request.mode === 'navigate') {
    event.respondWith(fetch(request).catch(function() {
      var name = new URL(request.url).pathname.split('/').pop();
      var page = PAGES.indexOf(name) >= 0 ? name : 'index.html';
      return caches.open(CACHE).then(function(cache) { return cache.match(page); }).then(function(kept) {
        return kept || Response.error();
      });
    }));
    return;
  }
  event.respondWith(caches.match(request).then(function(kept) { return kept || fetch(request); }));
});
