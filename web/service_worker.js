// The page's service worker. The build makes service_worker.js of this file
// (web/service_worker.cmake): the cache's name carries the hash of the files it caches, so that a
// new build is a new worker with a cache of its own. After one visit the page starts from that
// cache, with no network: its files are the build's as a whole, never some of one build's and
// some of another's.
'use strict';

const CacheName = '@LUMIVARD_CACHE_NAME@';
const CachePrefix = '@LUMIVARD_CACHE_PREFIX@';
const CachedFiles = [@LUMIVARD_CACHED_FILES@];

self.addEventListener('install', (event) => {
  // From the server itself, never from the browser's HTTP cache, which may hold an older build's.
  event.waitUntil(caches.open(CacheName).then((cache) =>
    cache.addAll(CachedFiles.map((name) => new Request(name, { cache: 'reload' })))));
});

// A new build's worker waits while a page of the old build may still be fetching its files; a
// page that has all it needs tells it to take over.
self.addEventListener('message', (event) => {
  if (event.data === 'take-over') {
    self.skipWaiting();
  }
});

// The worker that takes over lets the caches of the builds before it go.
self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(names
    .filter((name) => name.startsWith(CachePrefix) && name !== CacheName)
    .map((name) => caches.delete(name)))));
});

// The page's own files come from the cache, whatever their address asks of the page
// (?model=...); the page's folder itself is index.html. Anything else goes to the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) {
    return;
  }
  const folder = new URL(self.registration.scope).pathname;
  const name = url.pathname === folder ? 'index.html' : url.pathname.slice(folder.length);
  if (!url.pathname.startsWith(folder) || !CachedFiles.includes(name)) {
    return;
  }
  event.respondWith(caches.match(name, { cacheName: CacheName, ignoreSearch: true })
    .then((response) => response || fetch(request)));
});
