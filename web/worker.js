// Identifies the files the page sends and answers with their records, in the order sent.
// Runs in a Web Worker because only a worker can read a File synchronously (FileReaderSync),
// which is how identification gets the rare slice beyond what vyfi.identifyFile reads ahead.
// Several files are read ahead at once (a file read costs the browser a round trip, more than
// identifying it does), and the records go back a handful at a time.
"use strict";
importScripts("vyfi.js");

const READ_AHEAD = 16;   // files whose first and last bytes are being read at once
const POST_EVERY = 40;   // records per message, at most (and at least every 50 ms)

function failed(file, path, e) {
    return { path: path, size: file.size, id: null, name: null, mime: null, puid: null, basis: null,
             error: { code: -1, message: String((e && e.message) || e) }, notes: [] };
}

self.onmessage = async function (event) {
    const { batch, files } = event.data;
    try {
        await vyfi.ready;
    } catch (e) {
        self.postMessage({ batch: batch, fatal: "the WebAssembly module did not load: " + e });
        return;
    }
    const done = new Array(files.length);
    let posted = 0;
    let outbox = [];
    let last = performance.now();
    function flush(force) {
        while (posted < files.length && done[posted]) outbox.push(done[posted++]);
        const now = performance.now();
        if (outbox.length && (force || outbox.length >= POST_EVERY || now - last > 50)) {
            self.postMessage({ batch: batch, records: outbox });
            outbox = [];
            last = now;
        }
    }
    let next = 0;
    async function lane() {
        while (next < files.length) {
            const k = next++;
            const { file, path } = files[k];
            try {
                done[k] = await vyfi.identifyFile(file, path);
            } catch (e) {
                done[k] = failed(file, path, e);
            }
            flush(false);
        }
    }
    await Promise.all(Array.from({ length: Math.min(READ_AHEAD, files.length) }, lane));
    flush(true);
    self.postMessage({ batch: batch, done: files.length });
};
