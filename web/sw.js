// SPDX-License-Identifier: GPL-2.0-or-later
// The service worker: keeps one build's files (the list and the hash are written in by
// cmake/web-stamp.cmake) so that the page plays with no network. The page itself is asked
// of the network first, so that a new build is found at once, and comes from here when
// there is none; every other file carries the build's hash and is the same for ever.
'use strict';
var BUILD = '@BUILD@';
var CACHE = 'boppler-' + BUILD;
var FILES = [@FILES@];

self.addEventListener('install', function(event) {
  event.waitUntil(caches.open(CACHE).then(function(cache) {
    return cache.addAll(['index.html'].concat(FILES.map(function(name) { return name + '?v=' + BUILD; })));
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
      return caches.open(CACHE).then(function(cache) { return cache.match('index.html'); }).then(function(page) {
        return page || Response.error();
      });
    }));
    return;
  }
  event.respondWith(caches.match(request).then(function(kept) { return kept || fetch(request); }));
});
