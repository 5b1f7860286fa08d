// The reference page's service worker: keeps the page and answers from what it kept.
'use strict';
self.addEventListener('install', function (event) {
  event.waitUntil(caches.open('reference').then(function (cache) { return cache.addAll(['./', './?sw', 'reference.js', 'reference.css']); }));
});
self.addEventListener('activate', function (event) { event.waitUntil(self.clients.claim()); });
self.addEventListener('fetch', function (event) {
  event.respondWith(caches.match(event.request).then(function (kept) { return kept || fetch(event.request); }));
});
