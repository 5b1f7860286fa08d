// The service worker that keeps the game for offline play. The build writes in the site's files,
// each under a name that carries a hash of its content, and the version, a hash of that list: a
// new build is a new worker, which fills a cache of its own beside the old one, waits while a
// page of the old version is open, takes over at the next launch and deletes the old caches.
// The service's API (/v1/...) never passes through a cache: the game keeps its unsent saves in
// the page's own storage and sends them when the network is back.
'use strict';

const VERSION = '@CANDYWORKS_SITE_VERSION@';
const CACHE = 'candyworks-' + VERSION;
const FILES = [@CANDYWORKS_PRECACHE@];
const PAGE = new URL('./', self.registration.scope).href;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll([PAGE, ...FILES])));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('candyworks-') && name !== CACHE)
                                      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin || url.pathname.startsWith('/v1/')) return;
  const path = url.origin + url.pathname;
  if (request.mode === 'navigate' && (path === PAGE || path === PAGE + 'index.html')) {
    // The page of this version, whatever the address's query; the network only if the cache lost it.
    event.respondWith(caches.match(PAGE, { cacheName: CACHE }).then((kept) => kept || fetch(request)));
    return;
  }
  event.respondWith(caches.match(request, { cacheName: CACHE }).then((kept) => kept || fetch(request)));
});
